#include "certcheck/console.h"

#include <cstdio>

namespace certcheck {

void write_line(Stream stream, std::initializer_list<std::string_view> pieces) {
  // The streams stay in text mode: on Windows '\n' becomes CR LF, as a
  // console program's lines should.
  std::FILE* file = stream == Stream::out ? stdout : stderr;
  for (std::string_view piece : pieces) {
    std::fwrite(piece.data(), 1, piece.size(), file);
  }
  std::fputc('\n', file);
  std::fflush(file);
}

}  // namespace certcheck
