// Reading a whole file, or standard input, as one text.
#pragma once

#include <cstdio>
#include <string>

namespace support {

// read_file returns true with every byte of the regular file in text. On false,
// text is empty and reason holds one of "cannot open: <system message>", "not a
// regular file", "2 GiB or larger" or "read failed".
[[nodiscard]] bool read_file(const char* path, std::string& text,
                             std::string& reason);

// read_open_file reads the open regular file from its start, with the rules
// and reasons of read_file ("cannot open" aside). The caller keeps the file.
[[nodiscard]] bool read_open_file(std::FILE* file, std::string& text,
                                  std::string& reason);

// read_standard_input reads standard input to its end, in binary mode, with
// the rules and reasons of read_file ("cannot open" aside).
[[nodiscard]] bool read_standard_input(std::string& text, std::string& reason);

// cut_at_nul ends the text at its first NUL byte, where a file's text ends.
void cut_at_nul(std::string& text);

}  // namespace support
