// A file's text as zarncertutil reads it: the reader's reasons are not its
// concern, only whether there is text.
#pragma once

#include <string>

namespace cli {

// read_file_contents returns the bytes of the file up to its first NUL byte.
// A file that cannot be opened, is not a regular file, is 2 GiB or larger or
// reads short gives the empty string.
std::string read_file_contents(const char* path);

}  // namespace cli
