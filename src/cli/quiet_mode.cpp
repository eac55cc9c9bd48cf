#include "cli/quiet_mode.h"

#include <string_view>

namespace cli {

int scan_quiet_options(int argc, char** argv, bool& quiet_mode) {
  // An exact, case-sensitive match: "--qu" or "--QUIET" is an operation word.
  int i = 1;
  while (i < argc && std::string_view(argv[i]) == "--quiet") {
    quiet_mode = true;
    ++i;
  }
  return i;
}

}  // namespace cli
