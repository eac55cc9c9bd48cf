#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "report/output_file.h"

namespace report {
namespace {

constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The temporary file's name for the signal handler, which may not allocate.
char g_temp[PATH_MAX];
volatile sig_atomic_t g_temp_set = 0;

// Removes the temporary file, then dies of the same signal by its default
// action, so a parent sees the signal (a shell's status 128 plus its number).
void remove_temp_and_stop(int sig) {
  if (g_temp_set != 0) {
    (void)unlink(g_temp);
  }
  (void)signal(sig, SIG_DFL);
  // Delivered once the handler returns, the signal being blocked until then.
  (void)raise(sig);
}

// A signal that was ignored when the program started (nohup) stays ignored.
void catch_stop_signals() {
  struct sigaction action {};
  action.sa_handler = remove_temp_and_stop;
  sigemptyset(&action.sa_mask);
  for (const int sig : kStopSignals) {
    sigaddset(&action.sa_mask, sig);
  }
  for (const int sig : kStopSignals) {
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler != SIG_IGN) {
      (void)sigaction(sig, &action, nullptr);
    }
  }
}

// make_temp creates the temporary file from pattern with the stop signals
// blocked, so no signal falls between its creation and the handler knowing
// its name. Returns the descriptor, or -1 with errno.
int make_temp(std::vector<char>& pattern) {
  sigset_t stops;
  sigset_t before;
  sigemptyset(&stops);
  for (const int sig : kStopSignals) {
    sigaddset(&stops, sig);
  }
  (void)sigprocmask(SIG_BLOCK, &stops, &before);
  const int fd = mkstemp(pattern.data());
  const int error = errno;
  if (fd >= 0 && pattern.size() <= sizeof g_temp) {
    std::memcpy(g_temp, pattern.data(), pattern.size());
    g_temp_set = 1;
    catch_stop_signals();
  }
  (void)sigprocmask(SIG_SETMASK, &before, nullptr);
  errno = error;
  return fd;
}

bool failed(OutputFile& out, std::string& reason, const char* what) {
  reason = std::string(what) + ": " + std::strerror(errno);
  abandon_output(out);
  return false;
}

std::string dir_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// follow_links sets target to path with the links of its last component
// followed one by one, a relative one from its own directory: the file they
// lead to, or the missing name the last one points at. False on a loop.
bool follow_links(const std::string& path, std::string& target,
                  std::string& reason) {
  target = path;
  for (int depth = 0; depth < 40; ++depth) {
    struct stat st {};
    if (lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      return true;
    }
    char link[PATH_MAX];
    const ssize_t n = readlink(target.c_str(), link, sizeof link);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof link) {
      reason = std::string("cannot read a symbolic link: ") +
               std::strerror(n < 0 ? errno : ENAMETOOLONG);
      return false;
    }
    std::string next = link[0] == '/' ? std::string() : dir_of(target);
    next.append(link, static_cast<size_t>(n));
    target = std::move(next);
  }
  reason = std::strerror(ELOOP);
  return false;
}

// settle_target finds the file that path names: a regular file (old filled
// in, exists set) or nothing. stat follows the links itself, /proc's too,
// and opens nothing, so a FIFO cannot block the run.
bool settle_target(const std::string& path, std::string& target,
                   struct stat& old, bool& exists, std::string& reason) {
  exists = stat(path.c_str(), &old) == 0;
  if (!exists) {
    if (errno == ELOOP) {
      reason = std::strerror(ELOOP);
      return false;
    }
    return follow_links(path, target, reason);
  }
  if (!S_ISREG(old.st_mode)) {
    reason = "not a regular file";
    return false;
  }
  if (!follow_links(path, target, reason)) {
    return false;
  }
  // A /proc link to a deleted file names no path that leads back to it.
  struct stat named {};
  if (lstat(target.c_str(), &named) != 0 || named.st_dev != old.st_dev ||
      named.st_ino != old.st_ino) {
    reason = "its links lead to no name to replace";
    return false;
  }
  return true;
}

// keep_owner gives the temporary file the old file's owner and group, when
// it has not got them already. fchmod follows at the commit, as chown may
// clear the set-group-ID bit.
bool keep_owner(OutputFile& out, const struct stat& old, std::string& reason) {
  struct stat mine {};
  if (fstat(out.fd, &mine) != 0) {
    return failed(out, reason, "fstat");
  }
  if ((mine.st_uid == old.st_uid && mine.st_gid == old.st_gid) ||
      fchown(out.fd, old.st_uid, old.st_gid) == 0) {
    return true;
  }
  reason = "cannot keep its owner and group (" + std::to_string(old.st_uid) +
           ":" + std::to_string(old.st_gid) + ")";
  abandon_output(out);
  return false;
}

}  // namespace

bool begin_output(const std::string& path, OutputFile& out,
                  std::string& reason) {
  std::string target;
  struct stat old {};
  bool exists = false;
  if (!settle_target(path, target, old, exists, reason)) {
    return false;
  }
  const std::string name = split_output_path(path, target, "/", out);
  // A leading dot and no .prom at the end: a textfile collector reading the
  // directory meanwhile passes the temporary file over.
  const std::string pattern = out.dir + "." + name + ".XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  const int fd = make_temp(buffer);
  if (fd < 0) {
    reason = "cannot create a temporary file in " +
             (out.dir.empty() ? "." : out.dir) + ": " + std::strerror(errno);
    return false;
  }
  out.temp = buffer.data();
  out.fd = fd;
  if (exists) {
    out.mode = old.st_mode & 07777;
    if (!keep_owner(out, old, reason)) {
      return false;
    }
  }
  std::fflush(stdout);
  if (dup2(fd, STDOUT_FILENO) < 0) {
    return failed(out, reason, "cannot redirect standard output");
  }
  return true;
}

bool commit_output(OutputFile& out, std::string& reason) {
  if (fsync(out.fd) != 0) {
    return failed(out, reason, "fsync");
  }
  if (fchmod(out.fd, static_cast<mode_t>(out.mode)) != 0) {
    return failed(out, reason, "chmod");
  }
  const int fd = out.fd;
  out.fd = -1;
  if (close(fd) != 0) {
    return failed(out, reason, "close");
  }
  if (std::rename(out.temp.c_str(), out.target.c_str()) != 0) {
    return failed(out, reason, "rename");
  }
  // A signal from here on finds the name gone; unlink then does nothing.
  g_temp_set = 0;
  out.temp.clear();
  // The rename itself reaches the disk with the directory.
  const std::string dir = out.dir.empty() ? "." : out.dir;
  const int dir_fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd >= 0) {
    (void)fsync(dir_fd);
    close(dir_fd);
  }
  return true;
}

void abandon_output(OutputFile& out) {
  if (out.fd >= 0) {
    close(out.fd);
    out.fd = -1;
  }
  if (!out.temp.empty()) {
    (void)unlink(out.temp.c_str());
    g_temp_set = 0;
    out.temp.clear();
  }
}

}  // namespace report
