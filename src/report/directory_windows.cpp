/*
 * Implements the walk's directory interface on Windows with std::filesystem. Each open directory
 * is kept as its whole path plus a volume-and-index identity instead of a handle, so closing one
 * only frees the object. Identities come from opening the path for its attributes alone. Entries
 * are listed by the library's iterator, with reparse points forced to links so the walk never
 * follows them. File opening and shown paths both go through UTF-8.
 */
#include <windows.h>

#include <filesystem>
#include <system_error>

#include "report/directory.h"
#include "report/platform.h"

namespace report {

namespace fs = std::filesystem;

// Windows keeps std::filesystem and whole paths.
struct Directory {
  // This is the full path, built from the parent's, because nothing stays open between calls.
  fs::path path;
  FileIdentity id;
};

namespace {

// Turns a Win32 error code into the system category's message text.
std::string system_reason(DWORD error) {
  return std::error_code(static_cast<int>(error), std::system_category())
      .message();
}

bool identity_of(const fs::path& path, FileIdentity& id, std::string& reason,
                 bool* is_directory = nullptr) {
  // FILE_FLAG_BACKUP_SEMANTICS opens a directory; no access is asked for,
  // only its attributes.
  HANDLE handle = CreateFileW(
      path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    reason = system_reason(GetLastError());
    // Only open_directory asks for this, so it can tell a path that is not a directory from one it
    // could not open.
    if (is_directory != nullptr) {
      // What cannot be opened may still be told a directory or not.
      const DWORD attributes = GetFileAttributesW(path.c_str());
      *is_directory = attributes != INVALID_FILE_ATTRIBUTES &&
                      (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    }
    return false;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  const bool ok = GetFileInformationByHandle(handle, &info) != 0;
  if (!ok) {
    reason = system_reason(GetLastError());
  }
  if (is_directory != nullptr) {
    *is_directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  }
  CloseHandle(handle);
  // The index is the high half shifted above the low half: high 1 and low 2 give 4294967298.
  id = {info.dwVolumeSerialNumber,
        (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
  return ok;
}

DirectoryPtr opened(const fs::path& path, std::string& reason) {
  // dir owns the object from here on, so an early return frees it through DirectoryClose.
  DirectoryPtr dir(new Directory{path, {}});
  if (!identity_of(path, dir->id, reason)) {
    return nullptr;
  }
  return dir;
}

EntryType type_of(const fs::file_status& status) {
  switch (status.type()) {
    case fs::file_type::directory:
      return EntryType::directory;
    case fs::file_type::regular:
      return EntryType::regular;
    case fs::file_type::symlink:
      return EntryType::link;
    default:
      return EntryType::other;
  }
}

}  // namespace

void DirectoryClose::operator()(Directory* dir) const { delete dir; }

DirectoryPtr open_directory(const std::string& path, bool& not_a_directory,
                            std::string& reason) {
  DirectoryPtr dir(new Directory{path_from_utf8(path), {}});
  bool is_directory = false;
  const bool ok = identity_of(dir->path, dir->id, reason, &is_directory);
  // This is set on every outcome: true whenever the attributes did not show a directory, whether
  // or not the open worked.
  not_a_directory = !is_directory;
  if (!ok || !is_directory) {
    return nullptr;
  }
  return dir;
}

DirectoryPtr open_subdirectory(Directory& parent, const std::string& name,
                               std::string& reason) {
  // No link check is made here; read_entries already marks reparse points as links, so only
  // entries typed as directories should reach this.
  return opened(parent.path / path_from_utf8(name), reason);
}

FileIdentity identity(const Directory& dir) { return dir.id; }

bool read_entries(Directory& dir, std::vector<DirEntry>& entries,
                  std::string& reason) {
  entries.clear();
  std::error_code ec;
  fs::directory_iterator it(dir.path, ec);
  // The loop stops at the first iteration error. The entries read so far stay in the vector, but
  // the call still returns false.
  for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    DirEntry entry{
        utf8_from_path(it->path().filename()), EntryType::unknown, {}};
    std::error_code type_ec;
    const fs::file_status status = it->symlink_status(type_ec);
    // The attributes belong to the entry itself rather than its target, so a junction shows its
    // reparse bit.
    const DWORD attributes = GetFileAttributesW(it->path().c_str());
    if (type_ec) {
      entry.error = type_ec.message();
    } else if (attributes != INVALID_FILE_ATTRIBUTES &&
               (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      // A symbolic link or a junction, which the library may not call a
      // link: either way it is not walked through.
      entry.type = EntryType::link;
    } else {
      entry.type = type_of(status);
    }
    entries.push_back(std::move(entry));
  }
  if (ec) {
    reason = ec.message();
    return false;
  }
  return true;
}

bool target_type(Directory& dir, const std::string& name, EntryType& type,
                 std::string& reason) {
  std::error_code ec;
  // Unlike the entry listing, fs::status follows links, so this gives the target's type; a
  // dangling link sets ec.
  const fs::file_status status =
      fs::status(dir.path / path_from_utf8(name), ec);
  if (ec) {
    reason = ec.message();
    return false;
  }
  type = type_of(status);
  return true;
}

support::FilePtr open_entry_file(Directory& dir, const std::string& name,
                                 std::string& reason) {
  // The path goes through UTF-8 because support::open_regular_file takes a narrow string.
  const std::string path = utf8_from_path(dir.path / path_from_utf8(name));
  return support::open_regular_file(path.c_str(), reason);
}

// The library's join adds a separator where one is needed, after what was
// there, which stays as it was.
void append_entry(std::string& shown, const std::string& name) {
  shown = utf8_from_path(path_from_utf8(shown) / path_from_utf8(name));
}

}  // namespace report
