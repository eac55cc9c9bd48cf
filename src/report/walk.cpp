#include "report/walk.h"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <utility>
#include <vector>

namespace report {
namespace {

using certcheck::CertificateRecord;
using certcheck::RecordStatus;
using certcheck::Scope;

struct Walk {
  OperandRecords& out;
  // The directories from the operand down to the one being walked.
  std::vector<FileIdentity> ancestors;
};

// A record about the directory the walk started from is about the operand.
void unreadable(Walk& walk, const std::string& shown, const std::string& reason,
                bool root = false) {
  walk.out.problem(root ? Scope::operand : Scope::file, shown,
                   RecordStatus::unreadable, "cannot open: " + reason);
}

// The names a walk reads, by extension, in any case.
constexpr std::string_view kExtensions[] = {"pem", "crt", "cer", "cert", "der",
                                            "p7b", "p7c", "p12", "pfx"};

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

void walk_entries(Walk& walk, Directory& dir, std::string& shown, bool root);

void visit_subdirectory(Walk& walk, Directory& dir, const DirEntry& e,
                        std::string& shown) {
  std::string reason;
  DirectoryPtr sub = open_subdirectory(dir, e.name, reason);
  if (!sub) {
    unreadable(walk, shown, reason);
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
  walk_entries(walk, *sub, shown, false);
  walk.ancestors.pop_back();
}

// A walked file that gave no record is named with the reason, unless it
// holds PEM blocks of other kinds: keys and requests sit beside
// certificates, and are no problem.
void read_walked_file(Walk& walk, Directory& dir, const DirEntry& e,
                      const std::string& shown) {
  std::string text;
  std::string reason;
  if (!read_entry_file(dir, e.name, text, reason)) {
    walk.out.problem(Scope::file, shown, RecordStatus::unreadable, reason);
    return;
  }
  const certcheck::FileRecords got = walk.out.file(shown, text);
  if (got.records == 0 && !got.pem_blocks) {
    walk.out.problem(Scope::file, shown, RecordStatus::no_certificate,
                     std::string(got.no_certificate));
  }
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
    ++walk.out.matching_files;
    unreadable(walk, shown, reason);
    return;
  }
  if (type != EntryType::regular) {
    return;
  }
  ++walk.out.matching_files;
  read_walked_file(walk, dir, e, shown);
}

// shown is the directory's path as the records show it; each entry's name is
// appended to it and taken off again, so one string serves the whole walk
// and a deep tree costs no copy of its path per level.
void walk_entries(Walk& walk, Directory& dir, std::string& shown, bool root) {
  std::vector<DirEntry> entries;
  std::string reason;
  if (!read_entries(dir, entries, reason)) {
    unreadable(walk, shown, reason, root);
    return;
  }
  std::sort(
      entries.begin(), entries.end(),
      [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  for (const DirEntry& e : entries) {
    if (walk.out.stopped) {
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
        unreadable(walk, shown, e.error);
        break;
      default:
        visit_file(walk, dir, e, shown);
        break;
    }
    shown.resize(dir_length);
  }
}

}  // namespace

void OperandRecords::problem(Scope scope, const std::string& path,
                             RecordStatus status, std::string error) {
  if (stopped) {
    return;
  }
  CertificateRecord r;
  r.scope = scope;
  r.path = std::make_shared<const std::string>(path);
  r.status = status;
  r.error = std::move(error);
  ++records;
  stopped = !emit(std::move(r));
}

certcheck::FileRecords OperandRecords::file(const std::string& path,
                                            std::string_view bytes) {
  ++files_read;
  const certcheck::FileRecords got =
      read(path, bytes, [this](CertificateRecord&& r) {
        stopped = !emit(std::move(r));
        return !stopped;
      });
  records += got.records;
  return got;
}

void walk_directory(OperandRecords& out, Directory& root,
                    const std::string& path) {
  Walk walk{out, {identity(root)}};
  std::string shown = path;
  walk_entries(walk, root, shown, true);
}

std::string no_matching_file() {
  std::string text = "no";
  for (size_t i = 0; i < std::size(kExtensions); ++i) {
    text += i == 0 ? " ." : i + 1 == std::size(kExtensions) ? " or ." : ", .";
    text += kExtensions[i];
  }
  return text + " file";
}

}  // namespace report
