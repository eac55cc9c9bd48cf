/*
 * Appends each byte of bytes as two hex digits to the end of out, keeping whatever out already
 * holds.
 */
#include "certcheck/hex.h"

namespace certcheck {

void append_hex(std::string& out, std::string_view bytes, HexCase letters,
                char separator) {
  const char* digits =
      letters == HexCase::upper ? "0123456789ABCDEF" : "0123456789abcdef";
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0 && separator != '\0') {
      out += separator;
    }
    const auto byte = static_cast<unsigned char>(bytes[i]);
    // The high four bits come first, so byte 0xA7 appends 'A' then '7'.
    out += digits[byte >> 4];
    out += digits[byte & 0xF];
  }
}

}  // namespace certcheck
