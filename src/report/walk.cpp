#include "report/walk.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "certcheck/file_reader.h"
#include "report/platform.h"

namespace report {
namespace {

namespace fs = std::filesystem;
using certcheck::CertificateRecord;
using certcheck::RecordStatus;

struct Walk {
  const Judging& judging;
  const EmitRecord& emit;
  size_t records = 0;
  size_t files_read = 0;
  size_t matching_files = 0;
};

void emit_file_record(Walk& walk, const std::string& path, RecordStatus status,
                      std::string error) {
  CertificateRecord r;
  r.path = path;
  r.status = status;
  r.error = std::move(error);
  ++walk.records;
  walk.emit(std::move(r));
}

void report_text(Walk& walk, const std::string& path, const std::string& text) {
  ++walk.files_read;
  walk.records += certcheck::for_each_record(
      path, text, walk.judging.now, walk.judging.window_seconds, walk.emit);
}

void report_file(Walk& walk, const std::string& path) {
  std::string text;
  std::string reason;
  if (!certcheck::read_file(path.c_str(), text, reason)) {
    emit_file_record(walk, path, RecordStatus::unreadable, reason);
    return;
  }
  report_text(walk, path, text);
}

bool has_certificate_extension(const std::string& name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) {
    return false;
  }
  std::string ext = name.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return ext == "pem" || ext == "crt" || ext == "cer" || ext == "cert";
}

struct Entry {
  std::string name;  // UTF-8, the sort key
  fs::path path;
  bool is_directory = false;  // a real directory, not a link to one
};

void walk_directory(Walk& walk, const fs::path& dir, const std::string& shown);

void visit_entry(Walk& walk, const Entry& e, const std::string& shown) {
  if (e.is_directory) {
    walk_directory(walk, e.path, shown);
    return;
  }
  if (!has_certificate_extension(e.name)) {
    return;
  }
  // Links to files are followed; one whose target cannot be examined (a
  // dangling link, a loop) is reported, and a link to a directory is not
  // followed, so a walk cannot go round in circles.
  std::error_code ec;
  const fs::file_status target = fs::status(e.path, ec);
  if (ec) {
    ++walk.matching_files;
    emit_file_record(walk, shown, RecordStatus::unreadable,
                     "cannot open: " + ec.message());
    return;
  }
  // FIFOs, sockets and devices are passed over without being opened.
  if (!fs::is_regular_file(target)) {
    return;
  }
  ++walk.matching_files;
  report_file(walk, shown);
}

void walk_directory(Walk& walk, const fs::path& dir, const std::string& shown) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  std::vector<Entry> entries;
  for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    const bool real_dir =
        it->symlink_status(type_ec).type() == fs::file_type::directory;
    entries.push_back(
        {utf8_from_path(it->path().filename()), it->path(), real_dir});
  }
  if (ec) {
    emit_file_record(walk, shown, RecordStatus::unreadable,
                     "cannot open: " + ec.message());
    return;
  }
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.name < b.name; });
  for (const Entry& e : entries) {
    visit_entry(walk, e,
                utf8_from_path(path_from_utf8(shown) / e.path.filename()));
  }
}

}  // namespace

size_t report_operand(const std::string& operand, const Judging& judging,
                      const EmitRecord& emit) {
  Walk walk{judging, emit};
  std::error_code ec;
  if (operand == "-") {
    std::string text;
    std::string reason;
    if (certcheck::read_standard_input(text, reason)) {
      report_text(walk, operand, text);
    } else {
      emit_file_record(walk, operand, RecordStatus::unreadable, reason);
    }
  } else if (const fs::path path = path_from_utf8(operand);
             fs::is_directory(fs::status(path, ec))) {
    walk_directory(walk, path, operand);
  } else {
    // The reader tells a missing file, a FIFO or a device from a file.
    report_file(walk, operand);
  }
  if (walk.records == 0) {
    const bool empty_dir = walk.files_read == 0 && walk.matching_files == 0;
    emit_file_record(walk, operand, RecordStatus::no_certificate,
                     empty_dir ? "no .pem, .crt, .cer or .cert file"
                               : "no certificate block");
  }
  return walk.files_read;
}

}  // namespace report
