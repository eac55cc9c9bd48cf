/*
 * Tells whether another user can reach a path and, when a program cannot be reached, copies it to
 * a directory others may enter. closed_ancestor reads each directory's search bit for others;
 * program_for_others applies it to the program and to its copy, and program_for_others_in checks
 * the row's directory before asking for the program. The copy directory is made by the first call
 * that needs it and shared by every later call.
 */
#include "support/other_user.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace test_pki {
namespace fs = std::filesystem;

std::vector<std::string> as_nobody_prefix(const std::string& groups) {
  return {"setpriv", "--reuid=65534", "--regid=65534", groups};
}

std::string closed_ancestor(const std::string& path) {
  std::error_code ec;
  fs::path p = fs::absolute(path, ec);
  // A file is judged by the directories above it, so for /srv/x/file the walk checks /srv/x, /srv
  // and /. If absolute fails, p stays empty, the loop never runs and "" is returned.
  if (!fs::is_directory(p, ec)) {
    p = p.parent_path();
  }
  std::string closed;
  // Walked up to the root, so the answer is the one nearest the top.
  for (; !p.empty(); p = p.parent_path()) {
    struct stat st {};
    if (stat(p.c_str(), &st) == 0 && (st.st_mode & S_IXOTH) == 0) {
      closed = p.string();
    }
    // parent_path of "/" is "/" again, so the walk has to stop here.
    if (p == p.root_path()) {
      break;
    }
  }
  return closed;
}

namespace {

// The copies' directory, removed at exit so no run leaves a program behind.
struct CopyDir {
  std::string dir;
  ~CopyDir() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

}  // namespace

std::string program_for_others(const std::string& exe) {
  if (closed_ancestor(exe).empty()) {
    return exe;
  }
  // A function-local static is made on first use, shared by later calls and destroyed at normal
  // exit along with its files.
  static CopyDir copies;
  if (copies.dir.empty()) {
    std::string name =
        (fs::temp_directory_path() / "zcu-program-XXXXXX").string();
    if (mkdtemp(name.data()) == nullptr) {
      return "";
    }
    copies.dir = name;
    std::error_code ec;
    // mkdtemp makes the directory 0700. These permissions open it to others, and any failure shows
    // up in the check on the copy below.
    fs::permissions(copies.dir,
                    fs::perms::owner_all | fs::perms::group_read |
                        fs::perms::group_exec | fs::perms::others_read |
                        fs::perms::others_exec,
                    ec);
  }
  const fs::path copy = fs::path(copies.dir) / fs::path(exe).filename();
  std::error_code ec;
  // A copy already made in this process is reused as is.
  if (!fs::exists(copy, ec) && !fs::copy_file(exe, copy, ec)) {
    return "";
  }
  if (!closed_ancestor(copy.string()).empty()) {
    return "";  // the temporary directory itself is closed to others
  }
  return copy.string();
}

ProgramForOthers program_for_others_in(const std::string& exe,
                                       const std::string& dir) {
  const std::string closed = closed_ancestor(dir);
  if (!closed.empty()) {
    return {"", "another user cannot enter " + closed +
                    ", which holds the row's files"};
  }
  std::string copy = program_for_others(exe);
  if (copy.empty()) {
    return {"", "another user cannot reach " + exe +
                    " and no copy could be made in the temporary directory"};
  }
  return {copy, ""};
}

}  // namespace test_pki
