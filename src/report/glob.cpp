#include "report/glob.h"

#include <cstddef>

namespace report {
namespace {

// Matches text[t] against the set that starts at pattern[p], the "[".
// Returns the position after the set's "]", or p itself when the "[" opens
// no set and stands for itself. matched tells whether text[t] is a member.
size_t bracket(std::string_view pattern, size_t p, char c, bool& matched) {
  size_t i = p + 1;
  const bool negated =
      i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^');
  if (negated) {
    ++i;
  }
  bool member = false;
  for (bool first = true; i < pattern.size(); first = false) {
    if (pattern[i] == ']' && !first) {
      matched = member != negated && c != '/';
      return i + 1;
    }
    if (pattern[i] == '/') {
      break;
    }
    if (pattern[i] == '\\' && i + 1 < pattern.size()) {
      ++i;
    }
    char low = pattern[i];
    char high = low;
    if (i + 2 < pattern.size() && pattern[i + 1] == '-' &&
        pattern[i + 2] != ']') {
      i += 2;
      if (pattern[i] == '\\' && i + 1 < pattern.size()) {
        ++i;
      }
      high = pattern[i];
    }
    const auto u = static_cast<unsigned char>(c);
    member = member || (u >= static_cast<unsigned char>(low) &&
                        u <= static_cast<unsigned char>(high));
    ++i;
  }
  matched = c == '[';
  return p;
}

// Matches one character or set at pattern[p] against text[t]. Returns the
// pattern's next position, or npos when it does not match.
size_t step(std::string_view pattern, size_t p, char c) {
  if (pattern[p] == '?') {
    return c != '/' ? p + 1 : std::string_view::npos;
  }
  if (pattern[p] == '[') {
    bool matched = false;
    const size_t next = bracket(pattern, p, c, matched);
    return matched ? (next == p ? p + 1 : next) : std::string_view::npos;
  }
  if (pattern[p] == '\\' && ++p == pattern.size()) {
    return std::string_view::npos;  // nothing to take as it is
  }
  return pattern[p] == c ? p + 1 : std::string_view::npos;
}

}  // namespace

// One pass with a way back to the last "*": when what follows it fails, the
// "*" takes one more character and the rest is tried again. A "*" never
// takes a "/", so a failure past one is final for it.
bool glob_match(std::string_view pattern, std::string_view text) {
  size_t p = 0;
  size_t t = 0;
  size_t star = std::string_view::npos;
  size_t star_t = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = ++p;
      star_t = t;
      continue;
    }
    const size_t next =
        p < pattern.size() ? step(pattern, p, text[t]) : std::string_view::npos;
    if (next != std::string_view::npos) {
      p = next;
      ++t;
      continue;
    }
    if (star == std::string_view::npos || text[star_t] == '/') {
      return false;
    }
    p = star;
    t = ++star_t;
  }
  while (p < pattern.size() && pattern[p] == '*') {
    ++p;
  }
  return p == pattern.size();
}

}  // namespace report
