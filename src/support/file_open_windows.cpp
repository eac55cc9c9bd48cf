#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstring>

#include "support/file_open.h"

namespace support {

// fopen does not block on Windows: its named pipes and devices have names of
// their own, and a directory does not open.
FilePtr open_regular_file(const char* path, std::string& reason) {
  FilePtr file(std::fopen(path, "rb"));
  if (!file) {
    reason = std::string("cannot open: ") + std::strerror(errno);
    return nullptr;
  }
  struct _stat64 st {};
  if (_fstat64(_fileno(file.get()), &st) != 0 || (st.st_mode & _S_IFREG) == 0) {
    reason = "not a regular file";
    return nullptr;
  }
  return file;
}

// The C runtime's fseek and ftell take a 32-bit long even in 64-bit builds.
bool seek_file(std::FILE* file, std::int64_t offset, int origin) {
  return _fseeki64(file, offset, origin) == 0;
}

std::int64_t tell_file(std::FILE* file) { return _ftelli64(file); }

bool file_identity(std::FILE* file, FileIdentity& id) {
  const auto handle =
      reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));  // NOLINT
  BY_HANDLE_FILE_INFORMATION info{};
  if (handle == INVALID_HANDLE_VALUE ||
      GetFileInformationByHandle(handle, &info) == 0) {
    return false;
  }
  id = {info.dwVolumeSerialNumber,
        (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
  return true;
}

void use_binary_standard_input() { (void)_setmode(_fileno(stdin), _O_BINARY); }

}  // namespace support
