#include "report/epoch.h"

namespace report {
namespace {

// Days from 1970-01-01 to the civil date, for any year of the calendar
// (the proleptic Gregorian one); no time_t or gmtime is involved, so the
// year 9999 is the same on every platform.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

std::int64_t digits(const std::string& s, size_t at, size_t n) {
  std::int64_t v = 0;
  for (size_t i = at; i < at + n; ++i) {
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

}  // namespace

std::optional<std::int64_t> epoch_seconds(
    const std::optional<std::string>& date) {
  // The records write exactly this form, so its fields stand where they are.
  if (!date || date->size() != 20) {
    return std::nullopt;
  }
  const std::string& s = *date;
  const std::int64_t days =
      days_from_civil(digits(s, 0, 4), static_cast<unsigned>(digits(s, 5, 2)),
                      static_cast<unsigned>(digits(s, 8, 2)));
  return days * 86400 + digits(s, 11, 2) * 3600 + digits(s, 14, 2) * 60 +
         digits(s, 17, 2);
}

}  // namespace report
