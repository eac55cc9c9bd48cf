#include "report/duration.h"

namespace report {

bool parse_duration(std::string_view text, bool percent_allowed,
                    Threshold& out) {
  const size_t digits = text.find_first_not_of("0123456789");
  const std::string_view number = text.substr(0, digits);
  const std::string_view unit =
      digits == std::string_view::npos ? "" : text.substr(digits);
  // Twelve digits hold any span taken; more would overflow.
  if (number.empty() || number.size() > 12 || unit.size() > 1) {
    return false;
  }
  std::int64_t n = 0;
  for (const char ch : number) {
    n = n * 10 + (ch - '0');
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
