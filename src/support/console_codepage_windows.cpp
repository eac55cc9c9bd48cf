/*
 * Switches the console's output code page to UTF-8 when standard output or error is a console, and
 * puts the earlier page back at exit.
 */
#include <windows.h>

#include <cstdlib>

#include "support/console_codepage.h"

namespace support {
namespace {

UINT saved_code_page = 0;

void restore_code_page() { SetConsoleOutputCP(saved_code_page); }

bool is_console(DWORD which) {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

}  // namespace

void use_utf8_console() {
  if (!is_console(STD_OUTPUT_HANDLE) && !is_console(STD_ERROR_HANDLE)) {
    return;
  }
  saved_code_page = GetConsoleOutputCP();
  // A restore is registered only when the page really changed.
  if (saved_code_page != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) {
    std::atexit(restore_code_page);
  }
}

}  // namespace support
