#include "cli/console_codepage.h"

namespace cli {

// Terminals here take the program's bytes as they are.
void use_utf8_console() {}

}  // namespace cli
