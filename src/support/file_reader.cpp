/*
 * Reads a named file, an open file or standard input whole into one string, and refuses 2 GiB or
 * more. A named file is opened, sized by seeking to its end, then read with one fread. Standard
 * input may not seek, so it is read in 64 KiB chunks until a short one.
 */
#include "support/file_reader.h"

#include <cstdint>
#include <cstdio>

#include "support/file_open.h"

namespace support {
namespace {

constexpr std::uint64_t kTooLarge = std::uint64_t{1} << 31;

// Every failure leaves text empty, never half read.
bool fail(std::string& text, std::string& reason, const char* why) {
  text.clear();
  reason = why;
  return false;
}

}  // namespace

void cut_at_nul(std::string& text) {
  const size_t nul = text.find('\0');
  if (nul != std::string::npos) {
    text.resize(nul);
  }
}

bool read_file(const char* path, std::string& text, std::string& reason) {
  text.clear();
  FilePtr file = open_regular_file(path, reason);
  if (!file) {
    return false;
  }
  return read_open_file(file.get(), text, reason);
}

bool read_open_file(std::FILE* file, std::string& text, std::string& reason) {
  text.clear();
  if (!seek_file(file, 0, SEEK_END)) {
    return fail(text, reason, "read failed");
  }
  const std::int64_t end = tell_file(file);
  if (end < 0) {
    return fail(text, reason, "read failed");
  }
  if (static_cast<std::uint64_t>(end) >= kTooLarge) {
    return fail(text, reason, "2 GiB or larger");
  }
  if (!seek_file(file, 0, SEEK_SET)) {
    return fail(text, reason, "read failed");
  }
  const auto size = static_cast<size_t>(end);
  text.resize(size);
  // A file that shrank after its size was taken reads short and fails here, instead of keeping the
  // zero padding from resize.
  if (std::fread(text.data(), 1, size, file) != size) {
    return fail(text, reason, "read failed");
  }
  return true;
}

bool read_standard_input(std::string& text, std::string& reason) {
  text.clear();
  use_binary_standard_input();
  char chunk[1 << 16];
  for (;;) {
    const size_t n = std::fread(chunk, 1, sizeof chunk, stdin);
    text.append(chunk, n);
    if (text.size() >= kTooLarge) {
      return fail(text, reason, "2 GiB or larger");
    }
    // A short chunk means end of input or an error; ferror below tells which.
    if (n < sizeof chunk) {
      break;
    }
  }
  if (std::ferror(stdin) != 0) {
    return fail(text, reason, "read failed");
  }
  return true;
}

}  // namespace support
