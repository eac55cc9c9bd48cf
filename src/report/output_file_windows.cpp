#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include "report/output_file.h"
#include "report/platform.h"

namespace report {
namespace {

bool failed(OutputFile& out, std::string& reason, const std::string& what) {
  reason = what;
  abandon_output(out);
  return false;
}

std::string system_message(DWORD code) {
  char text[256] = {};
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                 nullptr, code, 0, text, sizeof text, nullptr);
  std::string s = text;
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' ||
                        s.back() == ' ' || s.back() == '.')) {
    s.pop_back();
  }
  return s;
}

}  // namespace

bool begin_output(const std::string& path, OutputFile& out,
                  std::string& reason) {
  const std::string name = split_output_path(path, "/\\", out);
  const std::string dir = out.dir.empty() ? "." : out.dir;
  std::random_device random;
  for (int attempt = 0; attempt < 16 && out.fd < 0; ++attempt) {
    const std::string temp =
        out.dir + "." + name + "." + std::to_string(random());
    int fd = -1;
    const errno_t e = _wsopen_s(&fd, path_from_utf8(temp).c_str(),
                                _O_CREAT | _O_EXCL | _O_WRONLY | _O_TEXT,
                                _SH_DENYNO, _S_IREAD | _S_IWRITE);
    if (e == 0) {
      out.fd = fd;
      out.temp = temp;
    } else if (e != EEXIST) {
      reason =
          "cannot create a temporary file in " + dir + ": " + std::strerror(e);
      return false;
    }
  }
  if (out.fd < 0) {
    reason = "cannot create a temporary file in " + dir;
    return false;
  }
  std::fflush(stdout);
  if (_dup2(out.fd, 1) != 0) {
    return failed(out, reason, "cannot redirect standard output");
  }
  return true;
}

bool commit_output(OutputFile& out, std::string& reason) {
  if (_commit(out.fd) != 0) {
    return failed(out, reason, std::string("fsync: ") + std::strerror(errno));
  }
  const int fd = out.fd;
  out.fd = -1;
  if (_close(fd) != 0) {
    return failed(out, reason, std::string("close: ") + std::strerror(errno));
  }
  if (!MoveFileExW(path_from_utf8(out.temp).c_str(),
                   path_from_utf8(out.path).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return failed(out, reason, "rename: " + system_message(GetLastError()));
  }
  out.temp.clear();
  return true;
}

void abandon_output(OutputFile& out) {
  if (out.fd >= 0) {
    _close(out.fd);
    out.fd = -1;
  }
  if (!out.temp.empty()) {
    _wunlink(path_from_utf8(out.temp).c_str());
    out.temp.clear();
  }
}

}  // namespace report
