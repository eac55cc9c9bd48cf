/*
 * Converts between UTF-8 text and wide-character paths, and reports whether standard output is a
 * console that can show colour. Each conversion first asks the Win32 function for the length, with
 * no buffer, then fills a string of exactly that size. A failed or empty conversion returns 0, so
 * it gives an empty result.
 */
#include <windows.h>

#include "report/platform.h"

namespace report {

std::filesystem::path path_from_utf8(const std::string& text) {
  const int size = MultiByteToWideChar(
      CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(size > 0 ? size : 0), L'\0');
  if (size > 0) {
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                        wide.data(), size);
  }
  return wide;
}

// Without WC_ERR_INVALID_CHARS an unpaired surrogate becomes U+FFFD;
// path::string() would throw instead.
std::string utf8_from_path(const std::filesystem::path& path) {
  const std::wstring& wide = path.native();
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(),
                                       static_cast<int>(wide.size()), nullptr,
                                       0, nullptr, nullptr);
  std::string text(static_cast<size_t>(size > 0 ? size : 0), '\0');
  if (size > 0) {
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                        text.data(), size, nullptr, nullptr);
  }
  return text;
}

bool stdout_takes_colour() {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (GetConsoleMode(out, &mode) == 0) {
    return false;
  }
  // Colour is on when virtual-terminal processing is already set. Otherwise SetConsoleMode tries
  // to turn it on, and colour is on only if that succeeds.
  return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
         SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

bool stdout_is_terminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

}  // namespace report
