/*
 * Turns UTF-16 bytes into UTF-8: each 16-bit unit is read in the byte order asked, surrogate pairs
 * are joined into one code point, and append_utf8 encodes each code point.
 */
#include "certcheck/utf16.h"

#include <cstddef>

namespace certcheck {
namespace {

// The code point's range picks 1 to 4 bytes; U+20AC gives E2 82 AC.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

bool utf16_to_utf8(std::string_view bytes, bool big_endian, std::string& out) {
  out.clear();
  if (bytes.size() % 2 != 0) {
    return false;
  }
  // Little-endian takes the second byte as the high one: 41 00 reads as 0x0041.
  const auto unit = [&](size_t i) {
    const auto hi = static_cast<unsigned char>(bytes[big_endian ? i : i + 1]);
    const auto lo = static_cast<unsigned char>(bytes[big_endian ? i + 1 : i]);
    return static_cast<char32_t>((hi << 8) | lo);
  };
  // PEM is ASCII: one byte of UTF-8 for each unit, nearly always.
  out.reserve(bytes.size() / 2);
  for (size_t i = 0; i < bytes.size(); i += 2) {
    char32_t cp = unit(i);
    // A low surrogate with no high one before it fails the whole text.
    if (cp >= 0xDC00 && cp <= 0xDFFF) {
      out.clear();
      return false;
    }
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      // A high surrogate in the last unit reads as 0, which fails the range check below.
      const char32_t low = i + 2 < bytes.size() ? unit(i + 2) : 0;
      if (low < 0xDC00 || low > 0xDFFF) {
        out.clear();
        return false;
      }
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600; the extra step of 2 skips the low
      // unit.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
      i += 2;
    }
    append_utf8(out, cp);
  }
  return true;
}

}  // namespace certcheck
