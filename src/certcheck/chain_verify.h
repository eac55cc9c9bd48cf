// Chain verification of a certificate against the certificates of a CA file.
#pragma once

#include <openssl/x509_vfy.h>

#include <string>

#include "certcheck/certificate_list.h"

namespace certcheck {

// verify_callback lets the fixed set of tolerated verification errors pass
// and keeps OpenSSL's verdict for every other one.
int verify_callback(int ok, X509_STORE_CTX* ctx);

// verify_certificate returns true when X509_verify_cert accepts the
// certificate, with the CA list's certificates both as trusted certificates
// and as the untrusted chain. error_text may be null; otherwise it is emptied
// and, on false, holds the one-line message. Nothing passed in is taken over.
[[nodiscard]] bool verify_certificate(X509* certificate,
                                      const CertificateList& ca_list,
                                      std::string* error_text);

}  // namespace certcheck
