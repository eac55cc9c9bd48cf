// Opening a file by its name in an open directory, on POSIX systems only.
#pragma once

#include <string>

#include "support/file_open.h"

namespace support {

// open_regular_file_at is open_regular_file for the file name in the
// directory open as dir_fd (AT_FDCWD: the working directory). Links are
// followed. The caller owns the stream.
FilePtr open_regular_file_at(int dir_fd, const char* name, std::string& reason);

}  // namespace support
