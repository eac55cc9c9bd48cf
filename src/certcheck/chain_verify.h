// Chain verification of a certificate against the certificates of a CA file.
#pragma once

#include <openssl/x509_vfy.h>

#include "certcheck/certificate_list.h"

namespace certcheck {

// verify_callback lets the fixed set of tolerated verification errors pass
// and keeps OpenSSL's verdict for every other one.
int verify_callback(int ok, X509_STORE_CTX* ctx);

// The step of verify_certificate that could not be taken.
enum class VerifyStep { none, store_new, ctx_new, chain_new, ctx_init };

// What verify_certificate found. When a step failed, X509_verify_cert never
// ran and the other fields keep their defaults. Otherwise error and
// error_depth are the context's after the run: for a refused chain, the
// error and the depth of the certificate it belongs to; for one that
// verified, the last error the callback let pass (or X509_V_OK) and the
// depth where the check ended.
struct VerifyResult {
  VerifyStep failed_step = VerifyStep::none;
  int verify_return = 0;  // X509_verify_cert's return value
  int error = X509_V_OK;  // X509_STORE_CTX_get_error
  int error_depth = 0;    // X509_STORE_CTX_get_error_depth
};

// verified returns true when X509_verify_cert ran and accepted the chain.
bool verified(const VerifyResult& result);

// verify_certificate runs X509_verify_cert on the certificate, with the CA
// list's certificates both as trusted certificates and as the untrusted
// chain, and says how it went. Nothing passed in is taken over.
[[nodiscard]] VerifyResult verify_certificate(X509* certificate,
                                              const CertificateList& ca_list);

}  // namespace certcheck
