// The problems the chain judgement names: OpenSSL's verification errors
// with their depth and subject, and the leaf's name and key.
#pragma once

#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <optional>
#include <string>
#include <vector>

#include "certcheck/chain_judgement.h"

namespace certcheck {

// An error the verification raised, the certificate borrowed from the
// context that raised it.
struct Raised {
  int code = X509_V_OK;
  int depth = 0;
  X509* cert = nullptr;
  // For a missing issuer: why a certificate with the issuer's name, sent or
  // an anchor, was not taken (chain_candidates.h). Empty: there was none.
  std::optional<std::string> passed_over;
};
using RaisedList = std::vector<Raised>;

// judging_callback records every error once with its depth in the
// RaisedList that is the context's app data, and returns 1 so that every
// problem is named rather than the first; the verdict is judge_chain's.
int judging_callback(int ok, X509_STORE_CTX* ctx);

// verify_problems words each raised error: "certificate has expired at
// depth 1 (CN=...)", for a missing issuer ": the issuer CN=... was not
// sent" with its caIssuers URL, or, when one by that name was passed over,
// why (untrusted, as no fetch mends it), and for a key or signature too weak
// "RSA key of 1024 bits at depth 1 (CN=...): refused at security level 2".
// A leaf signature that cannot be checked for want of its issuer is left
// out. With no anchors, the one problem "no trust anchors (give --ca)"
// stands for every error that says the path reaches none.
std::vector<ChainProblem> verify_problems(const RaisedList& raised,
                                          bool no_anchors, int security_level);

// add_leaf_problems adds what OpenSSL's verification does not judge here:
// the name asked for and the caller's key verdict.
void add_leaf_problems(const ChainRequest& request, X509* leaf,
                       std::vector<ChainProblem>& problems);

// order_problems sorts them worst first, then from the leaf up, so the
// first is the reason for the status.
void order_problems(std::vector<ChainProblem>& problems);

// subject_of returns the certificate's subject as the records write it.
std::string subject_of(const X509* cert);

}  // namespace certcheck
