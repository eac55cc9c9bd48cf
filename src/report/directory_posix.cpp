#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "report/directory.h"
#include "support/file_open_posix.h"

namespace report {

// Each directory keeps its descriptor while fewer than kOpenLevels
// directories below it are open. Deeper down, an ancestor's descriptor is
// closed, and taken back through ".." of its child when the walk returns to
// it, so a tree of any depth needs a bounded number of descriptors.
constexpr int kOpenLevels = 16;

struct Directory {
  int fd = -1;  // -1 while closed to save descriptors
  Directory* parent = nullptr;
  std::string name;  // in the parent
  FileIdentity id;
};

namespace {

std::string system_reason(int error) { return std::strerror(error); }

FileIdentity identity_of(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev),
          static_cast<std::uint64_t>(st.st_ino)};
}

// Opens the directory name in dir_fd, never through a link, and checks that
// it is the one expected when expected is given.
int open_dir_at(int dir_fd, const char* name, const FileIdentity* expected,
                FileIdentity& id, std::string& reason) {
  const int fd =
      openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    reason = system_reason(errno);
    return -1;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    reason = system_reason(errno);
    close(fd);
    return -1;
  }
  id = identity_of(st);
  if (expected != nullptr && !(id == *expected)) {
    reason = "moved during the walk";
    close(fd);
    return -1;
  }
  return fd;
}

// Gives back the descriptor of a directory whose own was closed: from the
// nearest open ancestor, one name at a time.
bool reopen(Directory& dir, std::string& reason) {
  if (dir.fd >= 0) {
    return true;
  }
  if (dir.parent == nullptr || !reopen(*dir.parent, reason)) {
    if (reason.empty()) {
      reason = "cannot return to the directory";
    }
    return false;
  }
  FileIdentity id;
  dir.fd = open_dir_at(dir.parent->fd, dir.name.c_str(), &dir.id, id, reason);
  return dir.fd >= 0;
}

EntryType type_of(mode_t mode) {
  if (S_ISDIR(mode)) {
    return EntryType::directory;
  }
  if (S_ISREG(mode)) {
    return EntryType::regular;
  }
  return S_ISLNK(mode) ? EntryType::link : EntryType::other;
}

}  // namespace

void DirectoryClose::operator()(Directory* dir) const {
  Directory* parent = dir->parent;
  if (parent != nullptr && parent->fd < 0 && dir->fd >= 0) {
    // The walk returns to the parent next: ".." of this directory is it,
    // unless something moved, which the identity check tells.
    FileIdentity id;
    std::string ignored;
    parent->fd = open_dir_at(dir->fd, "..", &parent->id, id, ignored);
  }
  if (dir->fd >= 0) {
    close(dir->fd);
  }
  delete dir;
}

DirectoryPtr open_directory(const std::string& path, bool& not_a_directory,
                            std::string& reason) {
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    not_a_directory = errno == ENOTDIR || errno == ENOENT;
    reason = system_reason(errno);
    return nullptr;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    reason = system_reason(errno);
    close(fd);
    return nullptr;
  }
  DirectoryPtr dir(new Directory);
  dir->fd = fd;
  dir->id = identity_of(st);
  return dir;
}

DirectoryPtr open_subdirectory(Directory& parent, const std::string& name,
                               std::string& reason) {
  if (!reopen(parent, reason)) {
    return nullptr;
  }
  DirectoryPtr dir(new Directory);
  dir->parent = &parent;
  dir->name = name;
  dir->fd = open_dir_at(parent.fd, name.c_str(), nullptr, dir->id, reason);
  if (dir->fd < 0) {
    return nullptr;
  }
  // The root of the walk keeps its descriptor, so a lost way back can
  // always be found again from there.
  Directory* old = dir.get();
  for (int i = 0; i < kOpenLevels && old != nullptr; ++i) {
    old = old->parent;
  }
  if (old != nullptr && old->parent != nullptr && old->fd >= 0) {
    close(old->fd);
    old->fd = -1;
  }
  return dir;
}

FileIdentity identity(const Directory& dir) { return dir.id; }

bool read_entries(Directory& dir, std::vector<DirEntry>& entries,
                  std::string& reason) {
  entries.clear();
  if (!reopen(dir, reason)) {
    return false;
  }
  // fdopendir takes the descriptor it is given, so it gets a copy of its own.
  const int copy = fcntl(dir.fd, F_DUPFD_CLOEXEC, 0);
  DIR* stream = copy >= 0 ? fdopendir(copy) : nullptr;
  if (stream == nullptr) {
    reason = system_reason(errno);
    if (copy >= 0) {
      close(copy);
    }
    return false;
  }
  rewinddir(stream);
  errno = 0;
  int error = 0;
  for (const dirent* e; (e = readdir(stream)) != nullptr; errno = 0) {
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") {
      continue;
    }
    DirEntry entry{std::string(name), EntryType::unknown, {}};
    struct stat st {};
    // d_type saves a system call where the file system fills it in.
    if (e->d_type == DT_DIR || e->d_type == DT_REG || e->d_type == DT_LNK) {
      entry.type = e->d_type == DT_DIR   ? EntryType::directory
                   : e->d_type == DT_REG ? EntryType::regular
                                         : EntryType::link;
    } else if (e->d_type != DT_UNKNOWN) {
      entry.type = EntryType::other;
    } else if (fstatat(dir.fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      entry.type = type_of(st.st_mode);
    } else {
      entry.error = system_reason(errno);
    }
    entries.push_back(std::move(entry));
  }
  error = errno;
  closedir(stream);
  if (error != 0) {
    reason = system_reason(error);
    return false;
  }
  return true;
}

bool target_type(Directory& dir, const std::string& name, EntryType& type,
                 std::string& reason) {
  if (!reopen(dir, reason)) {
    return false;
  }
  struct stat st {};
  if (fstatat(dir.fd, name.c_str(), &st, 0) != 0) {
    reason = system_reason(errno);
    return false;
  }
  type = type_of(st.st_mode);
  return true;
}

support::FilePtr open_entry_file(Directory& dir, const std::string& name,
                                 std::string& reason) {
  std::string why;
  if (!reopen(dir, why)) {
    reason = "cannot open: " + why;
    return nullptr;
  }
  return support::open_regular_file_at(dir.fd, name.c_str(), reason);
}

void append_entry(std::string& shown, const std::string& name) {
  if (shown.empty() || shown.back() != '/') {
    shown += '/';
  }
  shown += name;
}

}  // namespace report
