#include "certcheck/date_check.h"

#include <ctime>

#include "certcheck/console.h"
#include "certcheck/pem_loader.h"

namespace certcheck {

bool certificate_in_date(const X509* cert) {
  // A fresh clock reading for each certificate; X509_cmp_time gives -1 for a
  // time at or before it, 1 for a later one and 0 for one it cannot read.
  std::time_t now = std::time(nullptr);
  return X509_cmp_time(X509_get0_notBefore(cert), &now) == -1 &&
         X509_cmp_time(X509_get0_notAfter(cert), &now) == 1;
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
