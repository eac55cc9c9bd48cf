// Reading UTF-8 byte by byte, for the writers that must not pass on bytes
// that are not UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace report {

// utf8_sequence returns the length of the valid UTF-8 sequence at the front
// of s, with its code point, or 0 when the first byte starts none (a stray
// continuation byte, an overlong form, a surrogate, past U+10FFFF or cut
// short).
size_t utf8_sequence(std::string_view s, char32_t& cp);

// printable returns the text with nothing that a terminal would act on and
// on one line: line feeds and tabs as \n and \t, the other control bytes,
// the C1 controls, the characters that reorder text on screen and bytes
// that are not UTF-8 as \xNN, byte by byte.
std::string printable(std::string_view text);

// valid_utf8 returns the text with each byte that starts no valid sequence
// replaced by U+FFFD.
std::string valid_utf8(std::string_view text);

}  // namespace report
