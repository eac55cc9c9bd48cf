// Certificates kept in binary form: a DER certificate and PKCS#7, and the
// parse of a PKCS#12 file (see pkcs12_reader.h). Nothing here prints; every
// handle returned is the caller's.
#pragma once

#include <climits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "certcheck/certificate_list.h"
#include "certcheck/openssl_ptr.h"

namespace certcheck {

// parse_der decodes the whole of bytes with d2i, or returns null. d2i takes a
// long length and moves its own pointer on; the bytes stay put.
template <typename T>
OpenSslPtr<T> parse_der(std::string_view bytes,
                        T* (*d2i)(T**, const unsigned char**, long)) {
  if (bytes.empty() || bytes.size() > static_cast<size_t>(INT_MAX)) {
    return nullptr;
  }
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  return OpenSslPtr<T>(d2i(nullptr, &p, static_cast<long>(bytes.size())));
}

// der_certificate, der_pkcs7 and der_pkcs12 parse the bytes as that DER
// structure, or return null.
X509Ptr der_certificate(std::string_view bytes);
Pkcs7Ptr der_pkcs7(std::string_view bytes);
Pkcs12Ptr der_pkcs12(std::string_view bytes);

// pkcs7_certificates returns the certificates that the PKCS#7 SignedData
// carries, in its order: empty for any other content type.
CertificateList pkcs7_certificates(const PKCS7* p7);

// pkcs7_crls returns the DER of each CRL that the PKCS#7 SignedData carries,
// in its order: empty for any other content type, and without a CRL that
// does not encode.
std::vector<std::string> pkcs7_crls(const PKCS7* p7);

}  // namespace certcheck
