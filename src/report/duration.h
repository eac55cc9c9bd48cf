// The numbers of the command line: spans (--days, -w, -c) and counts.
#pragma once

#include <cstdint>
#include <string_view>

#include "report/options.h"

namespace report {

// The longest span taken: a hundred years, far past any certificate's life.
constexpr std::int64_t kMaxDurationSeconds = std::int64_t{36500} * 86400;

// parse_count reads decimal digits alone, at least one, as a number of at
// most max (leading zeros allowed; no sign, blank or base prefix). Returns
// false when the text is not that.
[[nodiscard]] bool parse_count(std::string_view text, std::int64_t max,
                               std::int64_t& out);

// parse_duration reads decimal digits followed by d, h, m or s, or by
// nothing for days (30, 30d, 12h, 45m, 90s), at most kMaxDurationSeconds;
// with percent allowed, also a whole percentage of at most 100 (20%).
// Returns false when the text is none of these.
[[nodiscard]] bool parse_duration(std::string_view text, bool percent_allowed,
                                  Threshold& out);

}  // namespace report
