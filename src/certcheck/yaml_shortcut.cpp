#include "certcheck/yaml_shortcut.h"

#include <algorithm>
#include <array>
#include <limits>

namespace certcheck {
namespace {

constexpr std::array<bool, 256> kBase64 = [] {
  std::array<bool, 256> in{};
  for (const char c :
       std::string_view("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                        "0123456789+/=")) {
    in[static_cast<unsigned char>(c)] = true;
  }
  return in;
}();

bool base64_byte(char c) { return kBase64[static_cast<unsigned char>(c)]; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_alnum(unsigned long c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
         (c >= 'a' && c <= 'z');
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

// A double-quoted escape that gives a letter or a digit, or joins two
// lines with nothing between, could make a token longer or make one. (A
// NUL byte, too, changes what the parser makes of the byte after it.)
bool joining_escape(std::string_view text, size_t backslash) {
  if (backslash + 1 >= text.size()) {
    return false;
  }
  const char kind = text[backslash + 1];
  if (kind == '\n' || kind == '\r') {
    return true;
  }
  const size_t digits = kind == 'x' ? 2 : kind == 'u' ? 4 : kind == 'U' ? 8 : 0;
  if (digits == 0 || backslash + 2 + digits > text.size()) {
    return false;
  }
  unsigned long code = 0;
  for (size_t i = 0; i < digits; ++i) {
    const int v = hex_value(text[backslash + 2 + i]);
    if (v < 0) {
      return false;
    }
    code = code * 16 + static_cast<unsigned long>(v);
  }
  return is_alnum(code);
}

// The parser reads UTF-16 and UTF-32 too, told by the first bytes; a run's
// bytes are not characters there.
bool utf8(std::string_view text) {
  const std::string_view head = text.substr(0, 4);
  return head.find('\0') == std::string_view::npos &&
         head.substr(0, 2) != "\xFE\xFF" && head.substr(0, 2) != "\xFF\xFE";
}

// A prefix of letters found nowhere in the text. Its one capital is its
// first letter, so it cannot start inside a token either.
std::string free_prefix(std::string_view text) {
  for (unsigned k = 0; k < 32; ++k) {
    std::string prefix = "Zcu";
    prefix += static_cast<char>('a' + k / 26 % 26);
    prefix += static_cast<char>('a' + k % 26);
    if (text.find(prefix) == std::string_view::npos) {
      return prefix;
    }
  }
  return {};
}

}  // namespace

Base64Shortcut set_aside_base64(std::string_view text, size_t minimum) {
  Base64Shortcut out;
  out.original = text;
  // A plain "null" is a null node, not a scalar: no run that short.
  minimum = minimum == 0 ? 0 : std::max<size_t>(minimum, 5);
  if (text.size() >= std::numeric_limits<std::uint32_t>::max() || !utf8(text) ||
      minimum == 0) {
    return out;
  }
  // Where runs are, first: most texts this is given have some.
  bool marked = false;  // the word so far has a '&', '*' or '!'
  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (!base64_byte(c)) {
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
        marked = false;
      } else if (c == '&' || c == '*' || c == '!') {
        marked = true;
      } else if (c == '\0' || (c == '\\' && joining_escape(text, i))) {
        out.runs.clear();
        return out;
      }
      ++i;
      continue;
    }
    size_t end = i + 1;
    while (end < text.size() && base64_byte(text[end])) {
      ++end;
    }
    const bool after_ascii =
        i == 0 ||
        (static_cast<unsigned char>(text[i - 1]) < 0x80 && text[i - 1] != '\\');
    if (end - i >= minimum && after_ascii && !marked) {
      Base64Shortcut::Run run;
      run.at = static_cast<std::uint32_t>(i);
      run.size = static_cast<std::uint32_t>(end - i);
      out.runs.push_back(run);
    }
    i = end;
  }
  if (out.runs.empty()) {
    return out;
  }
  out.prefix = free_prefix(text);
  if (out.prefix.empty()) {
    out.runs.clear();
    return out;
  }
  out.text.reserve(text.size() / 8);
  size_t from = 0;
  for (size_t index = 0; index < out.runs.size(); ++index) {
    Base64Shortcut::Run& run = out.runs[index];
    out.text.append(text.substr(from, run.at - from));
    run.token_at = static_cast<std::uint32_t>(out.text.size());
    out.text += out.prefix;
    out.text += std::to_string(index);
    from = run.at + run.size;
  }
  out.text.append(text.substr(from));
  return out;
}

bool Base64Shortcut::holds_token(std::string_view value) const {
  return active() && value.find(prefix) != std::string_view::npos;
}

void Base64Shortcut::restore(std::string_view value, std::string& out) const {
  if (!active()) {
    out.append(value);
    return;
  }
  size_t from = 0;
  for (size_t at = value.find(prefix); at != std::string_view::npos;
       at = value.find(prefix, from)) {
    size_t end = at + prefix.size();
    size_t index = 0;
    while (end < value.size() && is_digit(value[end]) && index < runs.size()) {
      index = index * 10 + static_cast<size_t>(value[end] - '0');
      ++end;
    }
    if (end == at + prefix.size() || index >= runs.size()) {
      // Not a token the text was given; none is made otherwise.
      out.append(value.substr(from, end - from));
      from = end;
      continue;
    }
    out.append(value.substr(from, at - from));
    out.append(original.substr(runs[index].at, runs[index].size));
    from = end;
  }
  out.append(value.substr(from));
}

size_t Base64Shortcut::original_offset(size_t offset) const {
  const auto after =
      std::upper_bound(runs.begin(), runs.end(), offset,
                       [](size_t o, const Run& r) { return o < r.token_at; });
  if (after == runs.begin()) {
    return offset;
  }
  const Run& run = *(after - 1);
  const size_t index = static_cast<size_t>(after - runs.begin()) - 1;
  const size_t token_end =
      run.token_at + prefix.size() + std::to_string(index).size();
  if (offset < token_end) {
    return run.at;
  }
  return run.at + run.size + (offset - token_end);
}

}  // namespace certcheck
