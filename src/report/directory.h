// Reading directories for the walk: the part that differs between platforms.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "support/file_open.h"

namespace report {

// Directories are told apart as files are.
using FileIdentity = support::FileIdentity;

// An entry's own type; a link is not looked through.
enum class EntryType { directory, regular, link, other, unknown };

struct DirEntry {
  std::string name;  // as the file system spells it; UTF-8 on Windows
  EntryType type = EntryType::unknown;
  std::string error;  // for unknown: the system's reason
};

// An open directory. On POSIX it holds a descriptor, and only a bounded
// number of them are open at once, whatever the depth of the walk.
struct Directory;
struct DirectoryClose {
  void operator()(Directory* dir) const;
};
using DirectoryPtr = std::unique_ptr<Directory, DirectoryClose>;

// open_directory opens the directory at path, following links. Returns null
// when it cannot: with not_a_directory set when path names something else or
// nothing, else with the system's reason.
DirectoryPtr open_directory(const std::string& path, bool& not_a_directory,
                            std::string& reason);

// open_subdirectory opens the entry name of parent, which must be a
// directory itself and not a link to one. The child is closed before its
// parent. Returns null with the system's reason.
DirectoryPtr open_subdirectory(Directory& parent, const std::string& name,
                               std::string& reason);

// identity returns the directory's identity.
FileIdentity identity(const Directory& dir);

// read_entries returns every entry but "." and "..", in no order, with its
// own type. Returns false with the system's reason when the directory cannot
// be read.
[[nodiscard]] bool read_entries(Directory& dir, std::vector<DirEntry>& entries,
                                std::string& reason);

// target_type gives the type of what the link entry name leads to. Returns
// false with the system's reason when that cannot be examined (a dangling
// link, a loop).
[[nodiscard]] bool target_type(Directory& dir, const std::string& name,
                               EntryType& type, std::string& reason);

// open_entry_file opens the regular file entry name (links followed) as
// support::open_regular_file opens a file, with its reasons. The caller owns
// the stream.
support::FilePtr open_entry_file(Directory& dir, const std::string& name,
                                 std::string& reason);

// append_entry turns shown, the path shown for a directory, into the path
// shown for its entry name. What shown held before stays its beginning.
void append_entry(std::string& shown, const std::string& name);

}  // namespace report
