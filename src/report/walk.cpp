#include "report/walk.h"

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "report/directory.h"
#include "report/platform.h"
#include "support/file_reader.h"

namespace report {
namespace {

namespace fs = std::filesystem;
using certcheck::CertificateRecord;
using certcheck::RecordStatus;
using certcheck::Scope;

struct Walk {
  const Judging& judging;
  const certcheck::EmitRecord& emit;
  size_t records = 0;
  size_t files_read = 0;
  size_t matching_files = 0;
  bool stopped = false;  // emit asked for no more records
  // The directories from the operand down to the one being walked.
  std::vector<FileIdentity> ancestors;
};

void emit_file_record(Walk& walk, const std::string& path, RecordStatus status,
                      std::string error, Scope scope = Scope::file) {
  if (walk.stopped) {
    return;
  }
  CertificateRecord r;
  r.scope = scope;
  r.path = std::make_shared<const std::string>(path);
  r.status = status;
  r.error = std::move(error);
  ++walk.records;
  walk.stopped = !walk.emit(std::move(r));
}

// A walked file that gave no record is named with the reason, unless it
// holds PEM blocks of other kinds: keys and requests sit beside
// certificates, and are no problem.
void report_bytes(Walk& walk, const std::string& path, const std::string& bytes,
                  bool walked) {
  ++walk.files_read;
  const certcheck::FileRecords got = certcheck::for_each_file_record(
      std::make_shared<const std::string>(path), bytes, walk.judging.at,
      walk.judging.access, [&](CertificateRecord&& r) {
        walk.stopped = !walk.emit(std::move(r));
        return !walk.stopped;
      });
  walk.records += got.records;
  if (walked && got.records == 0 && !got.pem_blocks) {
    emit_file_record(walk, path, RecordStatus::no_certificate,
                     std::string(got.no_certificate));
  }
}

void report_read(Walk& walk, const std::string& path, bool read,
                 const std::string& bytes, const std::string& reason,
                 bool walked) {
  if (read) {
    report_bytes(walk, path, bytes, walked);
  } else {
    emit_file_record(walk, path, RecordStatus::unreadable, reason);
  }
}

// The names a walk reads, by extension, in any case.
constexpr std::string_view kExtensions[] = {"pem", "crt", "cer", "cert", "der",
                                            "p7b", "p7c", "p12", "pfx"};

// "no .pem, .crt, ... or .pfx file", for a walk that found none.
std::string no_matching_file() {
  std::string text = "no";
  for (size_t i = 0; i < std::size(kExtensions); ++i) {
    text += i == 0 ? " ." : i + 1 == std::size(kExtensions) ? " or ." : ", .";
    text += kExtensions[i];
  }
  return text + " file";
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
  return std::find(std::begin(kExtensions), std::end(kExtensions), ext) !=
         std::end(kExtensions);
}

void walk_directory(Walk& walk, Directory& dir, std::string& shown);

void visit_subdirectory(Walk& walk, Directory& dir, const DirEntry& e,
                        std::string& shown) {
  std::string reason;
  DirectoryPtr sub = open_subdirectory(dir, e.name, reason);
  if (!sub) {
    emit_file_record(walk, shown, RecordStatus::unreadable,
                     "cannot open: " + reason);
    return;
  }
  // A directory already on the way down is a link that the platform did not
  // show as one (Wine shows none); like any link to a directory, it is not
  // followed.
  const FileIdentity id = identity(*sub);
  if (std::find(walk.ancestors.begin(), walk.ancestors.end(), id) !=
      walk.ancestors.end()) {
    return;
  }
  walk.ancestors.push_back(id);
  walk_directory(walk, *sub, shown);
  walk.ancestors.pop_back();
}

// Links to files are followed; one whose target cannot be examined (a
// dangling link, a loop) is reported, and a link to a directory is not
// followed, so a walk cannot go round in circles. FIFOs, sockets and
// devices are passed over without being opened.
void visit_file(Walk& walk, Directory& dir, const DirEntry& e,
                const std::string& shown) {
  if (!has_certificate_extension(e.name)) {
    return;
  }
  EntryType type = e.type;
  std::string reason;
  if (type == EntryType::link && !target_type(dir, e.name, type, reason)) {
    ++walk.matching_files;
    emit_file_record(walk, shown, RecordStatus::unreadable,
                     "cannot open: " + reason);
    return;
  }
  if (type != EntryType::regular) {
    return;
  }
  ++walk.matching_files;
  std::string text;
  const bool read = read_entry_file(dir, e.name, text, reason);
  report_read(walk, shown, read, text, reason, true);
}

// shown is the directory's path as the records show it; each entry's name is
// appended to it and taken off again, so one string serves the whole walk
// and a deep tree costs no copy of its path per level.
void walk_directory(Walk& walk, Directory& dir, std::string& shown) {
  std::vector<DirEntry> entries;
  std::string reason;
  if (!read_entries(dir, entries, reason)) {
    emit_file_record(walk, shown, RecordStatus::unreadable,
                     "cannot open: " + reason);
    return;
  }
  std::sort(
      entries.begin(), entries.end(),
      [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  for (const DirEntry& e : entries) {
    if (walk.stopped) {
      return;
    }
    const size_t dir_length = shown.size();
    append_entry(shown, e.name);
    switch (e.type) {
      case EntryType::directory:
        visit_subdirectory(walk, dir, e, shown);
        break;
      case EntryType::unknown:
        // Its type could not be read, so it may be a directory: say so
        // rather than pass over what may lie beneath.
        emit_file_record(walk, shown, RecordStatus::unreadable,
                         "cannot open: " + e.error);
        break;
      default:
        visit_file(walk, dir, e, shown);
        break;
    }
    shown.resize(dir_length);
  }
}

void walk_operand_directory(Walk& walk, const std::string& operand) {
  std::string reason;
  DirectoryPtr dir = open_directory(operand, reason);
  if (!dir) {
    emit_file_record(walk, operand, RecordStatus::unreadable,
                     "cannot open: " + reason);
    return;
  }
  walk.ancestors.push_back(identity(*dir));
  std::string shown = operand;
  walk_directory(walk, *dir, shown);
}

}  // namespace

size_t report_operand(const std::string& operand, const Judging& judging,
                      const certcheck::EmitRecord& emit) {
  Walk walk{judging, emit, 0, 0, 0, false, {}};
  std::error_code ec;
  std::string text;
  std::string reason;
  if (operand == "-") {
    const bool read = support::read_standard_input(text, reason);
    report_read(walk, operand, read, text, reason, false);
  } else if (fs::is_directory(fs::status(path_from_utf8(operand), ec))) {
    walk_operand_directory(walk, operand);
  } else {
    // The reader tells a missing file, a FIFO or a device from a file.
    const bool read = support::read_file(operand.c_str(), text, reason);
    report_read(walk, operand, read, text, reason, false);
  }
  if (walk.records == 0) {
    const bool empty_dir = walk.files_read == 0 && walk.matching_files == 0;
    emit_file_record(walk, operand, RecordStatus::no_certificate,
                     empty_dir ? no_matching_file() : "no certificate block");
  }
  return walk.files_read;
}

}  // namespace report
