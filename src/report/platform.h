// What the report needs of the platform: paths in UTF-8 and a colour test.
#pragma once

#include <filesystem>
#include <string>

namespace report {

// path_from_utf8 and utf8_from_path convert between the program's UTF-8
// strings and file-system paths. On Windows a name that is not valid UTF-16
// gets replacement characters rather than an exception.
std::filesystem::path path_from_utf8(const std::string& text);
std::string utf8_from_path(const std::filesystem::path& path);

// stdout_takes_colour returns true when standard output is a terminal that
// shows ANSI colours (on Windows, a console that virtual-terminal mode could
// be switched on for).
bool stdout_takes_colour();

// stdout_is_terminal returns true when standard output is a terminal or a
// console.
bool stdout_is_terminal();

}  // namespace report
