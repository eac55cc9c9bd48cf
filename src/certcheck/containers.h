// Certificates kept in binary form: a DER certificate, PKCS#7 and PKCS#12.
// Nothing here prints; every handle returned is the caller's.
#pragma once

#include <string>
#include <string_view>

#include "certcheck/openssl_ptr.h"
#include "certcheck/pem_loader.h"
#include "certcheck/secret.h"

namespace certcheck {

// der_certificate, der_pkcs7 and der_pkcs12 parse the bytes as that DER
// structure, or return null.
X509Ptr der_certificate(std::string_view bytes);
Pkcs7Ptr der_pkcs7(std::string_view bytes);
Pkcs12Ptr der_pkcs12(std::string_view bytes);

// pkcs7_certificates returns the certificates that the PKCS#7 SignedData
// carries, in its order: empty for any other content type.
CertificateList pkcs7_certificates(const PKCS7* p7);

enum class Pkcs12Outcome {
  opened,         // certificates holds every certificate bag
  locked,         // no password tried verifies the file
  undecryptable,  // a password verifies, yet a bag would not decrypt
  unparsable,     // its contents are not PKCS#12 bags
};

struct Pkcs12Certificates {
  Pkcs12Outcome outcome = Pkcs12Outcome::unparsable;
  CertificateList certificates;
};

// pkcs12_certificates opens the file with the empty password, then with no
// password, then with password when it is not null, and returns the
// certificates of every certificate bag, CA bags included, in file order.
// Keys are never decrypted. A bag in a legacy cipher (RC2, as older tools
// and Windows wrote) loads OpenSSL's legacy provider once and is tried
// again.
Pkcs12Certificates pkcs12_certificates(PKCS12* p12, const Secret* password);

}  // namespace certcheck
