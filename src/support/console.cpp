#include "support/console.h"

#include <cerrno>
#include <cstdio>

namespace support {
namespace {

// An earlier failure is kept: once bytes are lost, no later line may look as
// though it followed them.
bool failed_before(std::FILE* file) {
  if (std::ferror(file) == 0) {
    return false;
  }
  errno = EIO;
  return true;
}

}  // namespace

bool write_line(Stream stream, std::initializer_list<std::string_view> pieces,
                bool flush) {
  // The streams stay in text mode: on Windows '\n' becomes CR LF, as a
  // console program's lines should.
  std::FILE* file = stream == Stream::out ? stdout : stderr;
  if (failed_before(file)) {
    return false;
  }
  for (std::string_view piece : pieces) {
    if (std::fwrite(piece.data(), 1, piece.size(), file) != piece.size()) {
      return false;
    }
  }
  if (std::fputc('\n', file) == EOF) {
    return false;
  }
  return !flush || std::fflush(file) == 0;
}

bool finish_standard_output() {
  if (failed_before(stdout) || std::fflush(stdout) != 0) {
    return false;
  }
  // fclose reports what only the close itself can, such as a full quota on
  // a network file system.
  return std::fclose(stdout) == 0;
}

}  // namespace support
