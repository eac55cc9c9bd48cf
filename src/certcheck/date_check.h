// The date-validity check of a PEM file.
#pragma once

#include <openssl/x509.h>

namespace certcheck {

// certificate_in_date returns true when the certificate's notBefore is at or
// before the current second and its notAfter after it. A time that is not in
// the fixed UTCTime or GeneralizedTime form cannot be compared and fails.
[[nodiscard]] bool certificate_in_date(const X509* cert);

// validate_pem_file returns true when the file holds at least one certificate
// block that parses and every parsed certificate is in date. On false it has
// written one line to standard error. It writes nothing on success.
[[nodiscard]] bool validate_pem_file(const char* path);

}  // namespace certcheck
