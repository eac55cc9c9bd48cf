#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "report/output_file.h"

namespace report {
namespace {

bool failed(OutputFile& out, std::string& reason, const char* what) {
  reason = std::string(what) + ": " + std::strerror(errno);
  abandon_output(out);
  return false;
}

}  // namespace

bool begin_output(const std::string& path, OutputFile& out,
                  std::string& reason) {
  const std::string name = split_output_path(path, "/", out);
  // A leading dot and no .prom at the end: a textfile collector reading the
  // directory meanwhile passes the temporary file over.
  const std::string pattern = out.dir + "." + name + ".XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  const int fd = mkstemp(buffer.data());
  if (fd < 0) {
    reason = "cannot create a temporary file in " +
             (out.dir.empty() ? "." : out.dir) + ": " + std::strerror(errno);
    return false;
  }
  out.temp = buffer.data();
  out.fd = fd;
  struct stat old {};
  if (stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
    out.mode = old.st_mode & 07777;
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
  if (std::rename(out.temp.c_str(), out.path.c_str()) != 0) {
    return failed(out, reason, "rename");
  }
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
    out.temp.clear();
  }
}

}  // namespace report
