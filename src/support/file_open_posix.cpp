#include "support/file_open_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "support/file_open.h"

namespace support {

FilePtr open_regular_file(const char* path, std::string& reason) {
  return open_regular_file_at(AT_FDCWD, path, reason);
}

FilePtr open_regular_file_at(int dir_fd, const char* name,
                             std::string& reason) {
  // O_NONBLOCK: opening a FIFO that has no writer would otherwise wait for
  // one forever, before the file's type could be looked at.
  const int fd = openat(dir_fd, name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    reason = std::string("cannot open: ") + std::strerror(errno);
    return nullptr;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    reason = "not a regular file";
    return nullptr;
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    close(fd);
    reason = std::string("cannot open: ") + std::strerror(errno);
    return nullptr;
  }
  FilePtr file(fdopen(fd, "rb"));
  if (!file) {
    reason = std::string("cannot open: ") + std::strerror(errno);
    close(fd);
  }
  return file;
}

// The build sets _FILE_OFFSET_BITS=64, which widens off_t on 32-bit systems.
static_assert(sizeof(off_t) >= 8, "seek_file needs a 64-bit off_t");

bool seek_file(std::FILE* file, std::int64_t offset, int origin) {
  return fseeko(file, static_cast<off_t>(offset), origin) == 0;
}

std::int64_t tell_file(std::FILE* file) { return ftello(file); }

bool file_identity(std::FILE* file, FileIdentity& id) {
  struct stat st {};
  if (fstat(fileno(file), &st) != 0) {
    return false;
  }
  id = {static_cast<std::uint64_t>(st.st_dev),
        static_cast<std::uint64_t>(st.st_ino)};
  return true;
}

// POSIX streams make no difference between text and binary.
void use_binary_standard_input() {}

}  // namespace support
