#include <unistd.h>

#include "report/platform.h"

namespace report {

// Paths are bytes here; whatever they hold is kept.
std::filesystem::path path_from_utf8(const std::string& text) { return text; }

std::string utf8_from_path(const std::filesystem::path& path) {
  return path.native();
}

bool stdout_takes_colour() { return stdout_is_terminal(); }

bool stdout_is_terminal() { return isatty(STDOUT_FILENO) == 1; }

}  // namespace report
