#include "certcheck/base64.h"

#include <array>
#include <cstdint>

namespace certcheck {
namespace {

// Each byte's sextet, or kNotDigit; a table, as a Secret's value is
// kilobytes of digits.
constexpr std::uint8_t kNotDigit = 0xFF;
constexpr std::array<std::uint8_t, 256> kSextets = [] {
  std::array<std::uint8_t, 256> t{};
  for (auto& v : t) {
    v = kNotDigit;
  }
  const char* const alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::uint8_t i = 0; i < 64; ++i) {
    t[static_cast<unsigned char>(alphabet[i])] = i;
  }
  return t;
}();

int sextet(char c) {
  const std::uint8_t v = kSextets[static_cast<unsigned char>(c)];
  return v == kNotDigit ? -1 : v;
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
  for (size_t i = 0; i < text.size(); ++i) {
    // Four digits at a group's start, as nearly all are, in one step.
    if (digits == 0 && i + 4 <= text.size()) {
      const std::uint32_t a = kSextets[static_cast<unsigned char>(text[i])],
                          b = kSextets[static_cast<unsigned char>(text[i + 1])],
                          c = kSextets[static_cast<unsigned char>(text[i + 2])],
                          d = kSextets[static_cast<unsigned char>(text[i + 3])];
      if (padding == 0 && (a | b | c | d) < 64) {
        const std::uint32_t group = a << 18 | b << 12 | c << 6 | d;
        out += static_cast<char>(group >> 16 & 0xFF);
        out += static_cast<char>(group >> 8 & 0xFF);
        out += static_cast<char>(group & 0xFF);
        i += 3;
        continue;
      }
    }
    const char c = text[i];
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
