#include "certcheck/date_check.h"

#include <ctime>

namespace certcheck {

DateStatus judge_dates(const X509* cert, std::time_t now,
                       std::time_t window_seconds, KnownDates* known_dates) {
  return judge_dates(X509_get0_notBefore(cert), X509_get0_notAfter(cert), now,
                     window_seconds, known_dates);
}

DateStatus judge_dates(const ASN1_TIME* not_before, const ASN1_TIME* not_after,
                       std::time_t now, std::time_t window_seconds,
                       KnownDates* known_dates) {
  // X509_cmp_time gives -1 for a time at or before the one it is given, 1 for
  // a later one and 0 for one it cannot read.
  const int before = X509_cmp_time(not_before, &now);
  const int after = X509_cmp_time(not_after, &now);
  if (known_dates != nullptr) {
    *known_dates = {before != 0, after != 0};
  }
  if (before == 0 || after == 0) {
    return DateStatus::bad_time;
  }
  if (before == 1) {
    return DateStatus::not_yet_valid;
  }
  if (after == -1) {
    return DateStatus::expired;
  }
  if (window_seconds > 0) {
    // "Less than the window away" is "at or before the window's last second".
    std::time_t last = now + window_seconds - 1;
    if (X509_cmp_time(not_after, &last) == -1) {
      return DateStatus::expiring;
    }
  }
  return DateStatus::valid;
}

bool certificate_in_date(const X509* cert) {
  // validate reads the clock afresh for each certificate, so each one is
  // judged at the moment it is looked at, however long a large bundle takes.
  // The report instead reads it once per run, so that the days left, the
  // statuses and the order of one report all refer to the same moment.
  const DateStatus status = judge_dates(cert, std::time(nullptr), 0);
  return status == DateStatus::valid || status == DateStatus::expiring;
}

}  // namespace certcheck
