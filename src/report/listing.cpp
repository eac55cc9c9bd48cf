/*
 * Prints each record's line at once, or, when sorting, keeps the line with its shared path and
 * expiry until finish sorts and prints them, then the closing line. Quiet drops valid records
 * before any line is built.
 */
#include "report/listing.h"

#include <algorithm>
#include <limits>
#include <string_view>
#include <utility>

namespace report {

using certcheck::RecordStatus;

bool Listing::take(certcheck::CertificateRecord&& r) {
  if (quiet_ && r.status == RecordStatus::valid) {
    return !sink_.failed();
  }
  if (!sort_) {
    return print(*r.path, style_.line(r));
  }
  // No notAfter counts as the largest value, so it compares after every real date.
  const std::int64_t expiry =
      r.not_after_seconds.value_or(std::numeric_limits<std::int64_t>::max());
  LineWithoutPath line = style_.line(r);
  kept_.push_back({std::move(r.path), std::move(line), expiry});
  return !sink_.failed();
}

std::optional<int> Listing::finish(const Tally& tally,
                                   const std::string& closing) {
  // Soonest notAfter first; records without one keep their order after all
  // the others.
  std::stable_sort(
      kept_.begin(), kept_.end(),
      [](const Kept& a, const Kept& b) { return a.expiry < b.expiry; });
  for (const Kept& k : kept_) {
    if (!print(*k.path, k.line)) {
      return std::nullopt;
    }
  }
  // A write that failed during take while sorting is caught here as well; the status comes from
  // the tally alone, not from the lines printed.
  if (sink_.failed() || (!closing.empty() && !sink_.write({closing}))) {
    return std::nullopt;
  }
  return tally.all_valid() ? 0 : 1;
}

bool Listing::print(const std::string& path, const LineWithoutPath& line) {
  const std::string shown = style_.path(path);
  const std::string_view text = line.text;
  return sink_.write(
      {text.substr(0, line.path_at), shown, text.substr(line.path_at)});
}

}  // namespace report
