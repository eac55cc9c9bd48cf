#include "certcheck/console_codepage.h"

namespace certcheck {

// Terminals here take the program's bytes as they are.
void use_utf8_console() {}

}  // namespace certcheck
