#include "report/walk.h"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <utility>
#include <vector>

#include "report/entry_names.h"
#include "report/glob.h"
#include "support/file_reader.h"

namespace report {
namespace {

using certcheck::CertificateRecord;
using certcheck::RecordStatus;
using certcheck::Scope;

struct Walk {
  OperandRecords& out;
  // The directories from the operand down to the one being walked.
  std::vector<FileIdentity> ancestors;
  // The entry's path below the operand, "/" between names on every
  // platform, for the patterns that hold a "/".
  std::string below;
};

// A record about the directory the walk started from is about the operand.
void unreadable(Walk& walk, const std::string& shown, const std::string& reason,
                bool root = false) {
  walk.out.problem(root ? Scope::operand : Scope::file, shown,
                   RecordStatus::unreadable, "cannot open: " + reason);
}

// The operator left it out: counted, never opened. Only what the walk would
// look at counts, so a pattern such as "*" does not count every README.
bool excluded(Walk& walk, const DirEntry& e) {
  if (walk.out.run.exclude.empty() ||
      !(e.type == EntryType::directory || e.type == EntryType::unknown ||
        walk_name(e.name) != WalkName::skipped)) {
    return false;
  }
  for (const std::string& pattern : walk.out.run.exclude) {
    const bool by_path = pattern.find('/') != std::string::npos;
    if (glob_match(pattern, by_path ? walk.below : e.name)) {
      ++walk.out.excluded;
      return true;
    }
  }
  return false;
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

// A name that does not say enough by itself is read only when the file's
// first bytes show what the name hoped for; peek reads no more than those.
bool shows_itself(std::FILE* file, WalkName name) {
  if (name != WalkName::kubeconfig_if_it_shows &&
      name != WalkName::store_if_it_shows) {
    return true;
  }
  std::string start(kPeekBytes, '\0');
  start.resize(std::fread(start.data(), 1, start.size(), file));
  return name == WalkName::kubeconfig_if_it_shows
             ? looks_like_kubeconfig(start)
             : looks_like_certificate_store(start);
}

// A file by a certificate's name is read for its certificates alone, so that
// YAML or JSON text in it is named for what it is.
certcheck::ReadAs read_as(WalkName name) {
  return name == WalkName::certificates || name == WalkName::store_if_it_shows
             ? certcheck::ReadAs::certificate_file
             : certcheck::ReadAs::content;
}

// A walked file that gave no record is named with the reason, unless it
// holds PEM blocks of other kinds, or is taken by a manifest's name: keys
// and requests sit beside certificates, and a tree of manifests holds many
// that keep none, as a file by a manifest's name that is something else (a
// git repository's config) does; they are no problem. A *.conf that cannot
// be opened is most likely no kubeconfig, as most *.conf files are not, and
// is passed over like them.
void read_walked_file(Walk& walk, Directory& dir, const DirEntry& e,
                      WalkName name, const std::string& shown) {
  std::string reason;
  const support::FilePtr file = open_entry_file(dir, e.name, reason);
  if (file ? !shows_itself(file.get(), name)
           : name == WalkName::kubeconfig_if_it_shows) {
    return;
  }
  ++walk.out.matching_files;
  certcheck::FileRecords got;
  const FileRead how =
      file ? walk.out.open_file(file.get(), shown, got, reason, read_as(name))
           : FileRead::failed;
  if (how == FileRead::failed) {
    walk.out.problem(Scope::file, shown, RecordStatus::unreadable, reason);
    return;
  }
  const bool manifest =
      name == WalkName::manifests || name == WalkName::kubeconfig_if_it_shows;
  if (how == FileRead::read && got.records == 0 && !got.pem_blocks &&
      !got.keys_only && !manifest) {
    walk.out.problem(Scope::file, shown, RecordStatus::no_certificate,
                     std::string(got.no_certificate));
  }
}

// Links to files are followed; one whose target cannot be examined (a
// dangling link, a loop) is reported, unless only its first bytes could
// have made it one to read, and a link to a directory is not followed, so
// a walk cannot go round in circles. FIFOs, sockets and devices are passed
// over without being opened.
void visit_file(Walk& walk, Directory& dir, const DirEntry& e,
                const std::string& shown) {
  const WalkName name = walk_name(e.name);
  if (name == WalkName::skipped) {
    return;
  }
  EntryType type = e.type;
  std::string reason;
  if (type == EntryType::link && !target_type(dir, e.name, type, reason)) {
    if (name != WalkName::kubeconfig_if_it_shows) {
      ++walk.out.matching_files;
      unreadable(walk, shown, reason);
    }
    return;
  }
  if (type == EntryType::regular) {
    read_walked_file(walk, dir, e, name, shown);
  }
}

// OpenSSL's hashed names come last, so that a file linked by a readable name
// as well is reported under that name, and met again by its hash.
bool walk_before(const DirEntry& a, const DirEntry& b) {
  const bool a_hashed = is_hashed_name(a.name);
  const bool b_hashed = is_hashed_name(b.name);
  return a_hashed != b_hashed ? b_hashed : a.name < b.name;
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
  std::sort(entries.begin(), entries.end(), walk_before);
  for (const DirEntry& e : entries) {
    if (walk.out.stopped) {
      return;
    }
    const size_t dir_length = shown.size();
    const size_t below_length = walk.below.size();
    walk.below += walk.below.empty() ? e.name : "/" + e.name;
    if (excluded(walk, e)) {
      walk.below.resize(below_length);
      continue;
    }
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
    walk.below.resize(below_length);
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
                                            std::string_view bytes,
                                            certcheck::ReadAs read_as) {
  ++files_read;
  const certcheck::FileRecords got =
      read(path, bytes, read_as, [this](CertificateRecord&& r) {
        stopped = !emit(std::move(r));
        return !stopped;
      });
  records += got.records;
  return got;
}

FileRead OperandRecords::open_file(std::FILE* file, const std::string& path,
                                   certcheck::FileRecords& got,
                                   std::string& reason,
                                   certcheck::ReadAs read_as) {
  // A file whose identity cannot be had is read: better twice than never.
  support::FileIdentity id;
  const bool known = support::file_identity(file, id);
  if (known && run.files_read.count(id) != 0) {
    ++seen_twice;
    return FileRead::seen;
  }
  std::string text;
  if (!support::read_open_file(file, text, reason)) {
    return FileRead::failed;
  }
  if (known) {
    run.files_read.insert(id);
  }
  got = this->file(path, text, read_as);
  return FileRead::read;
}

void walk_directory(OperandRecords& out, Directory& root,
                    const std::string& path) {
  Walk walk{out, {identity(root)}, {}};
  std::string shown = path;
  walk_entries(walk, root, shown, true);
}

}  // namespace report
