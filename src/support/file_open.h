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

// seek_file and tell_file are fseek and ftell with a 64-bit position on
// every platform: a 32-bit one would take a file of 4 GiB + N bytes for N
// bytes long. seek_file returns true when the stream moved; tell_file
// returns the position, or -1 on failure.
[[nodiscard]] bool seek_file(std::FILE* file, std::int64_t offset, int origin);
std::int64_t tell_file(std::FILE* file);

// What identifies a file on its file system: device and inode, or volume
// serial and file index.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t index = 0;
  bool operator==(const FileIdentity& other) const {
    return device == other.device && index == other.index;
  }
  bool operator<(const FileIdentity& other) const {
    return device != other.device ? device < other.device : index < other.index;
  }
};

// file_identity gives the identity of the open file, taken from the open
// file itself, so it is that of the bytes then read. Returns false when the
// system does not tell it.
[[nodiscard]] bool file_identity(std::FILE* file, FileIdentity& id);

// use_binary_standard_input switches standard input to binary mode, so that
// its bytes arrive unchanged on every platform.
void use_binary_standard_input();

}  // namespace support
