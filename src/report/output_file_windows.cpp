#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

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

struct CloseHandleFree {
  void operator()(HANDLE h) const { CloseHandle(h); }
};
using HandlePtr = std::unique_ptr<void, CloseHandleFree>;

// final_name returns the path the open file has, links resolved, without the
// \\?\ prefix when a drive letter follows it; "" when there is none.
std::string final_name(HANDLE h) {
  std::vector<wchar_t> name(32768);
  const DWORD n = GetFinalPathNameByHandleW(
      h, name.data(), static_cast<DWORD>(name.size()), FILE_NAME_NORMALIZED);
  if (n == 0 || n >= name.size()) {
    return "";
  }
  std::wstring text(name.data(), n);
  if (text.rfind(L"\\\\?\\", 0) == 0 && text.size() > 5 && text[5] == L':') {
    text.erase(0, 4);
  }
  return utf8_from_path(std::filesystem::path(text));
}

// settle_target finds the file that path names: a regular file, its links
// followed as far as Windows resolves them, or nothing. A directory or a
// device is refused; a name in the device namespace is not even opened.
bool settle_target(const std::string& path, std::string& target,
                   std::string& reason) {
  target = path;
  const std::wstring wide = path_from_utf8(path).wstring();
  if (wide.rfind(L"\\\\.\\", 0) == 0) {
    reason = "not a regular file";
    return false;
  }
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return true;  // nothing there: creating the temporary file says the rest
  }
  // Opened for no access, with its links followed, to learn what it is.
  const HandlePtr h(CreateFileW(
      wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (h.get() == INVALID_HANDLE_VALUE) {
    return true;  // a dangling link, replaced itself as the API allows
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(h.get()) != FILE_TYPE_DISK ||
      !GetFileInformationByHandle(h.get(), &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    reason = "not a regular file";
    return false;
  }
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    const std::string resolved = final_name(h.get());
    target = resolved.empty() ? path : resolved;
  }
  return true;
}

}  // namespace

bool begin_output(const std::string& path, OutputFile& out,
                  std::string& reason) {
  std::string target;
  if (!settle_target(path, target, reason)) {
    return false;
  }
  const std::string name = split_output_path(path, target, "/\\", out);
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
                   path_from_utf8(out.target).c_str(),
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
