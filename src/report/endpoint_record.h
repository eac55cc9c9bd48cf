// What every form asks of an endpoint's record.
#pragma once

#include <string>

#include "certcheck/certificate_record.h"

namespace report {

// is_endpoint_record is true for a record of a live endpoint: a certificate
// a server presented, or a probe that gave no chain.
inline bool is_endpoint_record(const certcheck::CertificateRecord& r) {
  return r.scope == certcheck::Scope::endpoint ||
         r.format == certcheck::Format::tls;
}

// address_of returns the address the record's probe connected to, or null
// for a file's record and for a target whose name gave no address: an empty
// address is shown as none.
inline const std::string* address_of(const certcheck::CertificateRecord& r) {
  return r.address && !r.address->empty() ? &*r.address : nullptr;
}

}  // namespace report
