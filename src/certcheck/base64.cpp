#include "certcheck/base64.h"

#include <cstdint>

namespace certcheck {
namespace {

int sextet(char c) {
  if (c >= 'A' && c <= 'Z') {
    return c - 'A';
  }
  if (c >= 'a' && c <= 'z') {
    return c - 'a' + 26;
  }
  if (c >= '0' && c <= '9') {
    return c - '0' + 52;
  }
  if (c == '+') {
    return 62;
  }
  return c == '/' ? 63 : -1;
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

}  // namespace

std::optional<std::string> decode_base64(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 4 * 3);
  std::uint32_t bits = 0;
  size_t digits = 0;  // of the group of four being read
  size_t padding = 0;
  for (const char c : text) {
    if (is_space(c)) {
      continue;
    }
    if (c == '=') {
      // Padding fills the third or fourth place of the last group.
      if (digits + padding < 2 || digits + padding >= 4) {
        return std::nullopt;
      }
      ++padding;
      continue;
    }
    const int value = sextet(c);
    if (value < 0 || padding != 0) {
      return std::nullopt;
    }
    bits = bits << 6 | static_cast<std::uint32_t>(value);
    if (++digits == 4) {
      out += static_cast<char>(bits >> 16 & 0xFF);
      out += static_cast<char>(bits >> 8 & 0xFF);
      out += static_cast<char>(bits & 0xFF);
      bits = 0;
      digits = 0;
    }
  }
  if (padding != 0 && digits + padding != 4) {
    return std::nullopt;
  }
  // A last group of two or three digits stands for one or two bytes.
  if (digits == 1) {
    return std::nullopt;
  }
  if (digits >= 2) {
    bits <<= 6 * (4 - digits);
    out += static_cast<char>(bits >> 16 & 0xFF);
    if (digits == 3) {
      out += static_cast<char>(bits >> 8 & 0xFF);
    }
  }
  return out;
}

}  // namespace certcheck
