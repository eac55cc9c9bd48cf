// The date judgement of a certificate, shared by both programs.
#pragma once

#include <openssl/x509.h>

#include <ctime>

namespace certcheck {

// How a certificate's validity period stands at one moment.
enum class DateStatus { bad_time, not_yet_valid, expired, expiring, valid };

// Which of a certificate's two dates X509_cmp_time could compare.
struct KnownDates {
  bool not_before = false;
  bool not_after = false;
};

// judge_dates decides, in this order: bad_time when notBefore or notAfter
// cannot be compared (X509_cmp_time gives 0), not_yet_valid when notBefore is
// after now, expired when notAfter is at or before now, expiring when
// notAfter is less than window_seconds after now, else valid. It is the one
// judgement of dates for both programs: certificate_in_date accepts exactly
// expiring and valid. known_dates, when given, receives which dates could be
// compared, so a caller need not compare them again.
[[nodiscard]] DateStatus judge_dates(const X509* cert, std::time_t now,
                                     std::time_t window_seconds,
                                     KnownDates* known_dates = nullptr);

// judge_dates on the two dates themselves, for a certificate read without
// an X509; the overload above calls it with the certificate's dates.
[[nodiscard]] DateStatus judge_dates(const ASN1_TIME* not_before,
                                     const ASN1_TIME* not_after,
                                     std::time_t now,
                                     std::time_t window_seconds,
                                     KnownDates* known_dates = nullptr);

// certificate_in_date returns true when the certificate's notBefore is at or
// before the current second and its notAfter after it. A time that is not in
// the fixed UTCTime or GeneralizedTime form cannot be compared and fails.
[[nodiscard]] bool certificate_in_date(const X509* cert);

}  // namespace certcheck
