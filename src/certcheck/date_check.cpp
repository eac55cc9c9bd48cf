#include "certcheck/date_check.h"

#include <ctime>

#include "certcheck/console.h"
#include "certcheck/pem_loader.h"

namespace certcheck {

DateStatus judge_dates(const X509* cert, std::time_t now,
                       std::time_t window_seconds, KnownDates* known_dates) {
  // X509_cmp_time gives -1 for a time at or before the one it is given, 1 for
  // a later one and 0 for one it cannot read.
  const int before = X509_cmp_time(X509_get0_notBefore(cert), &now);
  const int after = X509_cmp_time(X509_get0_notAfter(cert), &now);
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
    if (X509_cmp_time(X509_get0_notAfter(cert), &last) == -1) {
      return DateStatus::expiring;
    }
  }
  return DateStatus::valid;
}

bool certificate_in_date(const X509* cert) {
  // A fresh clock reading for each certificate.
  const DateStatus status = judge_dates(cert, std::time(nullptr), 0);
  return status == DateStatus::valid || status == DateStatus::expiring;
}

bool validate_pem_file(const char* path) {
  std::optional<CertificateList> list =
      load_pem_certificates(read_file_contents(path));
  if (!list) {
    write_line(Stream::err, {"pem file [", path, "] failed to load"});
    return false;
  }
  for (const X509Ptr& cert : *list) {
    if (!certificate_in_date(cert.get())) {
      write_line(Stream::err, {"pem file [", path, "] fails date validity"});
      return false;
    }
  }
  return true;
}

}  // namespace certcheck
