#include "certcheck/chain_candidates.h"

#include <openssl/err.h>

#include <algorithm>
#include <optional>
#include <string>

#include "certcheck/certificate_record.h"
#include "certcheck/chain_notes.h"
#include "certcheck/openssl_ptr.h"

namespace certcheck {
namespace {

bool issuer_missing(int code) {
  return code == X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY ||
         code == X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT;
}

bool same(const X509* a, const X509* b) { return X509_cmp(a, b) == 0; }

// Why candidate, whose subject is cert's issuer name, was not taken as its
// issuer: X509_check_issued's reason, else the key or signature, else a
// loop in the path.
std::string refusal(X509* candidate, X509* cert,
                    const std::vector<X509*>& path) {
  const int why = X509_check_issued(candidate, cert);
  std::string text;
  if (why == X509_V_ERR_UNSPECIFIED) {
    // What X509_check_issued answers for extensions it cannot decode.
    text = "its extensions cannot be parsed";
  } else if (why != X509_V_OK) {
    text = X509_verify_cert_error_string(why);
  } else if (EVP_PKEY* key = X509_get0_pubkey(candidate); key == nullptr) {
    text = "its public key cannot be read";
  } else if (X509_verify(cert, key) != 1) {
    text = "the signature does not verify with its key";
  } else if (std::any_of(path.begin(), path.end(),
                         [&](const X509* p) { return same(p, candidate); })) {
    text = "it is already on the path, so the path would loop";
  } else {
    text = "the verification did not take it";
  }
  ERR_clear_error();
  return text;
}

// The first of certs that carries name, or null.
X509* named(const std::vector<X509*>& certs, const X509_NAME* name,
            size_t& index) {
  for (index = 0; index < certs.size(); ++index) {
    if (X509_NAME_cmp(X509_get_subject_name(certs[index]), name) == 0) {
      return certs[index];
    }
  }
  return nullptr;
}

std::optional<std::string> passed_over(const Raised& r,
                                       const ChainRequest& request,
                                       X509_STORE_CTX* ctx,
                                       const std::vector<X509*>& path) {
  const X509_NAME* name = X509_get_issuer_name(r.cert);
  const std::string issuer = shown_name(name);
  size_t at = 0;
  if (X509* sent = named(request.presented, name, at)) {
    return issuer + " was sent (" + block_text(request.blocks, at) +
           ") but not used: " + refusal(sent, r.cert, path);
  }
  // Fetched from a caIssuers URL, or kept beside the chain (a Secret's
  // ca.crt): either way offered, not sent.
  if (X509* offered = named(request.fetched, name, at)) {
    return issuer +
           " was offered but not used: " + refusal(offered, r.cert, path);
  }
  const X509StackPtr anchors(
      ctx != nullptr ? X509_STORE_CTX_get1_certs(ctx, name) : nullptr);
  ERR_clear_error();
  if (anchors && sk_X509_num(anchors.get()) > 0) {
    return issuer + " is among the anchors but not used: " +
           refusal(sk_X509_value(anchors.get(), 0), r.cert, path);
  }
  return std::nullopt;
}

}  // namespace

std::string shown_name(const X509_NAME* name) {
  const std::string text = name_text(name).value_or("");
  return text.empty() ? "(empty name)" : text;
}

void note_passed_over(RaisedList& raised, const ChainRequest& request,
                      X509_STORE_CTX* ctx, const std::vector<X509*>& path) {
  for (Raised& r : raised) {
    if (r.cert != nullptr && issuer_missing(r.code)) {
      r.passed_over = passed_over(r, request, ctx, path);
    }
  }
}

}  // namespace certcheck
