/*
 * Describes filesystem entries without following links, so a test can compare a tree before and
 * after a run. describe turns one lstat result into a line, and describe_tree applies it to
 * everything under a directory and sorts the results so their order does not depend on the
 * iteration.
 */
#include "support/file_tree.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace test_pki {

std::string describe(const std::string& path) {
  struct stat st {};
  // lstat describes a link itself, and a missing path gives "".
  if (lstat(path.c_str(), &st) != 0) {
    return "";
  }
  const std::string owner = std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid);
  const std::string device = std::to_string(major(st.st_rdev)) + "," + std::to_string(minor(st.st_rdev));
  switch (st.st_mode & S_IFMT) {
    case S_IFLNK: {
      char target[4096];
      const ssize_t n = readlink(path.c_str(), target, sizeof target);
      // readlink adds no NUL, so the length it returns bounds the target, and a failure gives an
      // empty target.
      return "link -> " + std::string(target, n > 0 ? static_cast<size_t>(n) : 0);
    }
    case S_IFREG: {
      char mode[8];
      // The mode includes the setuid, setgid and sticky bits as four octal digits, as in "file
      // 0644 1000:1000".
      std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
      return std::string("file ") + mode + " " + owner;
    }
    case S_IFDIR:
      return "directory";
    case S_IFCHR:
      return "character device " + device;
    case S_IFBLK:
      return "block device " + device;
    case S_IFIFO:
      return "fifo";
    case S_IFSOCK:
      return "socket";
    default:
      return "other";
  }
}

std::vector<std::string> describe_tree(const std::string& dir) {
  namespace fs = std::filesystem;
  std::vector<std::string> lines;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string p = e.path().string();
    lines.push_back(e.path().lexically_relative(dir).string() + ": " + describe(p));
  }
  // Sorting makes the result independent of the order in which the directory is read.
  std::sort(lines.begin(), lines.end());
  return lines;
}

}  // namespace test_pki
