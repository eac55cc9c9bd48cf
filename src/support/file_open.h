// Opening input for reading, the one place where the platforms differ.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace support {

struct FileClose {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileClose>;

// open_regular_file opens the file for binary reading, or returns null with
// the reason: "cannot open: " and the system's message, or "not a regular
// file". On POSIX systems it never blocks, so a FIFO without a writer is
// refused at once. The caller owns the stream.
FilePtr open_regular_file(const char* path, std::string& reason);

// file_size measures the open file by seeking to its end, then leaves it at
// its start. Returns true with the size in bytes, false when a seek or the
// position fails. The position is 64 bits wide on every platform: a 32-bit
// one would take a file of 4 GiB + N bytes for N bytes long.
[[nodiscard]] bool file_size(std::FILE* file, std::int64_t& size);

// use_binary_standard_input switches standard input to binary mode, so that
// its bytes arrive unchanged on every platform.
void use_binary_standard_input();

}  // namespace support
