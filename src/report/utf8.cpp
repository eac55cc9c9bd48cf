/*
 * Escapes text for terminals and repairs UTF-8, one sequence at a time. utf8_sequence decodes the
 * sequence at the front of a view; printable and valid_utf8 advance by its length, or by one byte
 * when it returns 0. printable escapes controls, reordering characters and bad bytes, and
 * valid_utf8 replaces each bad byte.
 */
#include "report/utf8.h"

#include "certcheck/hex.h"

namespace report {
namespace {

// Characters a terminal acts on rather than shows: the C1 controls, among
// them the 8-bit CSI, and the controls that reorder text on screen.
bool acts_on_terminal(char32_t cp) {
  return (cp >= 0x80 && cp <= 0x9F) || cp == 0x200E || cp == 0x200F ||
         (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

void append_escaped(std::string& out, std::string_view bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    out += "\\x";
    // Each byte gets its own "\x", so a three-byte character becomes three escapes.
    certcheck::append_hex(out, bytes.substr(i, 1));
  }
}

}  // namespace

size_t utf8_sequence(std::string_view s, char32_t& cp) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(0);
  size_t length = 0;
  char32_t min = 0;
  // C0 and C1 are left out because every sequence they start is overlong.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    min = 0x10000;
  } else {
    return 0;
  }
  // The mask keeps the lead's payload bits. For length 2 it is 0x1F, so C3 A9 gives 0x03, then
  // (0x03 << 6) | 0x29 = 0xE9.
  cp = lead & (0x7Fu >> length);
  if (s.size() < length) {
    return 0;
  }
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) {
      return 0;
    }
    cp = (cp << 6) | (byte(i) & 0x3Fu);
  }
  const bool surrogate = cp >= 0xD800 && cp <= 0xDFFF;
  // E0 80 80 decodes to 0, which is below min, so it is rejected.
  return cp < min || cp > 0x10FFFF || surrogate ? 0 : length;
}

std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const char ch = text[i];
    const auto byte = static_cast<unsigned char>(ch);
    if (ch == '\n' || ch == '\t') {
      out += ch == '\n' ? "\\n" : "\\t";
      ++i;
      continue;
    }
    if (byte >= 0x20 && byte < 0x7F) {
      out += ch;
      ++i;
      continue;
    }
    char32_t cp = 0;
    // ASCII controls and DEL never reach the decoder; n stays 0, so they are escaped.
    const size_t n = byte < 0x80 ? 0 : utf8_sequence(text.substr(i), cp);
    if (n == 0) {
      append_escaped(out, text.substr(i, 1));
      ++i;
    } else {
      if (acts_on_terminal(cp)) {
        append_escaped(out, text.substr(i, n));
      } else {
        out.append(text, i, n);
      }
      i += n;
    }
  }
  return out;
}

std::string valid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    const size_t n = static_cast<unsigned char>(text[i]) < 0x80
                         ? 1
                         : utf8_sequence(text.substr(i), cp);
    if (n == 0) {
      // Only the bad byte is skipped, so the next byte can still start a sequence.
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(text, i, n);
      i += n;
    }
  }
  return out;
}

}  // namespace report
