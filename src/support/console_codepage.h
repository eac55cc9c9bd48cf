#pragma once

namespace support {

// use_utf8_console switches a Windows console's output code page to UTF-8 for
// the run, so file names read right on screen, and restores it at exit.
// Elsewhere, and when no stream is a console, it does nothing.
void use_utf8_console();

}  // namespace support
