// The first field in which two certificate records differ, for the tests
// and the fuzz target that hold two ways of reading a certificate to one
// answer. Header only, so the fuzz target needs no test library.
#pragma once

#include <string>

#include "certcheck/certificate_record.h"

namespace test_pki {

// differing_field names the first certificate field that differs between
// a and b ("subject", "sha256", ...), or is empty when all agree. Where a
// record was found (path, block, line, format) is not compared.
inline std::string differing_field(const certcheck::CertificateRecord& a,
                                   const certcheck::CertificateRecord& b) {
  struct Field {
    const char* name;
    bool same;
  };
  const Field fields[] = {
      {"scope", a.scope == b.scope},
      {"status", a.status == b.status},
      {"days_left", a.days_left == b.days_left},
      {"not_before", a.not_before == b.not_before},
      {"not_after", a.not_after == b.not_after},
      {"not_before_seconds", a.not_before_seconds == b.not_before_seconds},
      {"not_after_seconds", a.not_after_seconds == b.not_after_seconds},
      {"subject", a.subject == b.subject},
      {"issuer", a.issuer == b.issuer},
      {"serial", a.serial == b.serial},
      {"sha256", a.sha256 == b.sha256},
      {"self_signed", a.self_signed == b.self_signed},
      {"ca", a.ca == b.ca},
      {"dns_names", a.dns_names == b.dns_names},
      {"ip_addresses", a.ip_addresses == b.ip_addresses},
      {"error", a.error == b.error},
  };
  for (const Field& f : fields) {
    if (!f.same) {
      return f.name;
    }
  }
  return {};
}

}  // namespace test_pki
