#include "certcheck/chain_verify.h"

namespace certcheck {

int verify_callback(int ok, X509_STORE_CTX* ctx) {
  if (ok != 0) {
    return ok;
  }
  switch (X509_STORE_CTX_get_error(ctx)) {
    // Expiry: the date check has judged every certificate of both files a
    // moment before, so one that expires between the two clock readings
    // keeps that verdict. Not yet valid (9) stays fatal: a certificate that
    // passed the date check cannot become it, as the clock only moves on,
    // and one the date check never saw must not slip through.
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CRL_NOT_YET_VALID:
    case X509_V_ERR_CRL_HAS_EXPIRED:
    // Constraints on how a certificate may be used, which this tool does not
    // judge: path length, purpose, critical extensions, CA markings, policy.
    case X509_V_ERR_PATH_LENGTH_EXCEEDED:
    case X509_V_ERR_INVALID_PURPOSE:
    case X509_V_ERR_UNHANDLED_CRITICAL_EXTENSION:
    case X509_V_ERR_INVALID_NON_CA:
    case X509_V_ERR_NO_EXPLICIT_POLICY:
    // The certificate-profile checks, 78 to 93.
    case X509_V_ERR_SIGNATURE_ALGORITHM_INCONSISTENCY:
    case X509_V_ERR_INVALID_CA:
    case X509_V_ERR_PATHLEN_INVALID_FOR_NON_CA:
    case X509_V_ERR_PATHLEN_WITHOUT_KU_KEY_CERT_SIGN:
    case X509_V_ERR_KU_KEY_CERT_SIGN_INVALID_FOR_NON_CA:
    case X509_V_ERR_ISSUER_NAME_EMPTY:
    case X509_V_ERR_SUBJECT_NAME_EMPTY:
    case X509_V_ERR_MISSING_AUTHORITY_KEY_IDENTIFIER:
    case X509_V_ERR_MISSING_SUBJECT_KEY_IDENTIFIER:
    case X509_V_ERR_EMPTY_SUBJECT_ALT_NAME:
    case X509_V_ERR_EMPTY_SUBJECT_SAN_NOT_CRITICAL:
    case X509_V_ERR_CA_BCONS_NOT_CRITICAL:
    case X509_V_ERR_AUTHORITY_KEY_IDENTIFIER_CRITICAL:
    case X509_V_ERR_SUBJECT_KEY_IDENTIFIER_CRITICAL:
    case X509_V_ERR_CA_CERT_MISSING_KEY_USAGE:
    case X509_V_ERR_EXTENSIONS_REQUIRE_VERSION_3:
      return 1;
    default:
      return ok;
  }
}

bool verified(const VerifyResult& result) {
  return result.failed_step == VerifyStep::none && result.verify_return == 1;
}

VerifyResult verify_certificate(X509* certificate,
                                const CertificateList& ca_list) {
  VerifyResult result;
  // Declared in creation order, so every return frees them newest first.
  StorePtr store(X509_STORE_new());
  if (!store) {
    result.failed_step = VerifyStep::store_new;
    return result;
  }
  X509_STORE_set_verify_cb(store.get(), verify_callback);
  for (const X509Ptr& ca : ca_list) {
    // The store takes its own reference. A certificate it refuses is simply
    // absent from the store.
    (void)X509_STORE_add_cert(store.get(), ca.get());
  }
  StoreCtxPtr ctx(X509_STORE_CTX_new());
  if (!ctx) {
    result.failed_step = VerifyStep::ctx_new;
    return result;
  }
  // The chain only borrows the CA list's certificates: freeing it must not
  // free them, and the list outlives the context that uses the chain.
  BorrowedX509Stack chain(sk_X509_new_null());
  if (!chain) {
    result.failed_step = VerifyStep::chain_new;
    return result;
  }
  for (const X509Ptr& ca : ca_list) {
    (void)sk_X509_push(chain.get(), ca.get());
  }
  if (X509_STORE_CTX_init(ctx.get(), store.get(), certificate, chain.get()) !=
      1) {
    result.failed_step = VerifyStep::ctx_init;
    return result;
  }
  result.verify_return = X509_verify_cert(ctx.get());
  result.error = X509_STORE_CTX_get_error(ctx.get());
  result.error_depth = X509_STORE_CTX_get_error_depth(ctx.get());
  return result;
}

}  // namespace certcheck
