// Bytes as hexadecimal digits, the one encoder of every form.
#pragma once

#include <string>
#include <string_view>

namespace certcheck {

enum class HexCase { upper, lower };

// append_hex appends two digits for each byte of bytes, with separator
// between bytes unless it is '\0'.
void append_hex(std::string& out, std::string_view bytes,
                HexCase letters = HexCase::upper, char separator = '\0');

}  // namespace certcheck
