#include "support/console_codepage.h"

namespace support {

// Terminals here take the program's bytes as they are.
void use_utf8_console() {}

}  // namespace support
