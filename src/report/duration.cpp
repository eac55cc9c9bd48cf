/*
 * Parses command-line numbers, checking for overflow before each multiplication. parse_duration
 * splits the leading digits from a unit of at most one character and reads the digits through
 * parse_count. It then scales the number to seconds or keeps it as a percentage.
 */
#include "report/duration.h"

#include <algorithm>

namespace report {

bool parse_count(std::string_view text, std::int64_t max, std::int64_t& out) {
  if (text.empty() || text.find_first_not_of("0123456789") != text.npos) {
    return false;
  }
  std::int64_t n = 0;
  for (const char ch : text) {
    // The check comes before the multiplication: with max 100, n 10 and digit 1, (100-1)/10 is 9,
    // so 101 is refused without overflowing.
    if (n > (max - (ch - '0')) / 10) {
      return false;
    }
    n = n * 10 + (ch - '0');
  }
  out = n;
  return true;
}

bool parse_duration(std::string_view text, bool percent_allowed,
                    Threshold& out) {
  const size_t digits =
      std::min(text.find_first_not_of("0123456789"), text.size());
  const std::string_view unit = text.substr(digits);
  std::int64_t n = 0;
  if (unit.size() > 1 ||
      !parse_count(text.substr(0, digits), kMaxDurationSeconds, n)) {
    return false;
  }
  if (unit == "%") {
    out = {true, n};
    return percent_allowed && n <= 100;
  }
  std::int64_t scale = 0;
  switch (unit.empty() ? 'd' : unit[0]) {
    case 'd':
      scale = 86400;
      break;
    case 'h':
      scale = 3600;
      break;
    case 'm':
      scale = 60;
      break;
    case 's':
      scale = 1;
      break;
    default:
      return false;
  }
  if (n > kMaxDurationSeconds / scale) {
    return false;
  }
  out = {false, n * scale};
  return true;
}

}  // namespace report
