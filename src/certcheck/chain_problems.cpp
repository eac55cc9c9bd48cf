#include "certcheck/chain_problems.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "certcheck/certificate_record.h"
#include "certcheck/chain_candidates.h"
#include "certcheck/chain_names.h"
#include "certcheck/key_words.h"

namespace certcheck {
namespace {

ChainStatus status_of(int code) {
  switch (code) {
    // An issuer neither sent nor in the store: clients that do not fetch
    // issuers fail.
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
      return ChainStatus::incomplete;
    case X509_V_ERR_CERT_HAS_EXPIRED:
      return ChainStatus::expired;
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return ChainStatus::not_yet_valid;
    // Anything else a client refuses: an unknown self-signed root, a bad
    // signature, a CA flag, a purpose, an unreadable date.
    default:
      return ChainStatus::untrusted;
  }
}

bool issuer_missing(int code) {
  return status_of(code) == ChainStatus::incomplete;
}

// The key or signature a security level refuses, in words: "RSA key of
// 1024 bits", "EC key on P-192 (192 bits)", "SHA1 signature"; empty for
// any other error.
std::optional<std::string> too_weak(int code, X509* cert) {
  if (cert == nullptr) {
    return std::nullopt;
  }
  if (code == X509_V_ERR_EE_KEY_TOO_SMALL ||
      code == X509_V_ERR_CA_KEY_TOO_SMALL) {
    return key_words(X509_get0_pubkey(cert));
  }
  int digest = NID_undef;
  if (code == X509_V_ERR_CA_MD_TOO_WEAK &&
      X509_get_signature_info(cert, &digest, nullptr, nullptr, nullptr) == 1) {
    return std::string(digest_words(digest)) + " signature";
  }
  return std::nullopt;
}

// Errors that only say again that the path reaches no anchor.
bool trust_error(int code) {
  return issuer_missing(code) ||
         code == X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE ||
         code == X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT ||
         code == X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN;
}

// "... at depth 0 (CN=leaf): the issuer CN=ca was not sent (caIssuers URL)"
ChainProblem problem_of(const Raised& r, int security_level) {
  ChainProblem p{status_of(r.code), r.code, r.depth, std::nullopt,
                 X509_verify_cert_error_string(r.code)};
  if (const auto weak = too_weak(r.code, r.cert)) {
    p.text = *weak;
  }
  p.text += " at depth " + std::to_string(r.depth);
  if (r.cert != nullptr) {
    p.subject = subject_of(r.cert);
    p.text += " (" + shown_name(X509_get_subject_name(r.cert)) + ")";
  }
  if (too_weak(r.code, r.cert)) {
    p.text += ": refused at security level " + std::to_string(security_level);
  } else if (r.passed_over) {
    // A certificate by the issuer's name was there: no fetch mends it.
    p.status = ChainStatus::untrusted;
    p.text += ": the issuer " + *r.passed_over;
  } else if (r.cert != nullptr && issuer_missing(r.code)) {
    p.text += ": the issuer " + shown_name(X509_get_issuer_name(r.cert)) +
              (r.code == X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY
                   ? " was not sent"
                   : " is not among the anchors");
    if (const auto url = ca_issuers_url(r.cert)) {
      p.text += " (caIssuers " + *url + ")";
    }
  }
  return p;
}

// A follow-on error: a leaf whose issuer is missing cannot have its
// signature checked either.
bool follows_on(const Raised& r, const RaisedList& raised) {
  return r.code == X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE &&
         std::any_of(raised.begin(), raised.end(), [&](const Raised& e) {
           return issuer_missing(e.code) && e.depth == r.depth;
         });
}

}  // namespace

int judging_callback(int ok, X509_STORE_CTX* ctx) {
  if (ok == 0) {
    auto* raised = static_cast<RaisedList*>(X509_STORE_CTX_get_app_data(ctx));
    const Raised r{X509_STORE_CTX_get_error(ctx),
                   X509_STORE_CTX_get_error_depth(ctx),
                   X509_STORE_CTX_get_current_cert(ctx), std::nullopt};
    const bool seen =
        std::any_of(raised->begin(), raised->end(), [&](const Raised& e) {
          return e.code == r.code && e.depth == r.depth;
        });
    if (!seen) {
      raised->push_back(r);
    }
  }
  return 1;
}

std::string subject_of(const X509* cert) {
  return name_text(X509_get_subject_name(cert)).value_or("");
}

std::vector<ChainProblem> verify_problems(const RaisedList& raised,
                                          bool no_anchors, int security_level) {
  std::vector<ChainProblem> problems;
  if (no_anchors) {
    problems.push_back({ChainStatus::untrusted, X509_V_OK, std::nullopt,
                        std::nullopt, "no trust anchors (give --ca)"});
  }
  for (const Raised& r : raised) {
    if (!follows_on(r, raised) && !(no_anchors && trust_error(r.code))) {
      problems.push_back(problem_of(r, security_level));
    }
  }
  return problems;
}

void add_leaf_problems(const ChainRequest& request, X509* leaf,
                       std::vector<ChainProblem>& problems) {
  const std::string subject = subject_of(leaf);
  if (request.name && !name_fits(leaf, *request.name)) {
    const bool ip = X509_check_ip_asc(leaf, request.name->c_str(), 0) != -2;
    problems.push_back(
        {ChainStatus::name_mismatch,
         ip ? X509_V_ERR_IP_ADDRESS_MISMATCH : X509_V_ERR_HOSTNAME_MISMATCH, 0,
         subject, name_problem_text(leaf, *request.name)});
  }
  if (request.key_matches_leaf == false) {
    problems.push_back(
        {ChainStatus::key_mismatch, X509_V_OK, 0, subject,
         "the private key does not match the leaf (" + subject + ")"});
  }
}

void order_problems(std::vector<ChainProblem>& problems) {
  std::stable_sort(problems.begin(), problems.end(),
                   [](const ChainProblem& a, const ChainProblem& b) {
                     return std::make_pair(a.status, a.depth.value_or(-1)) <
                            std::make_pair(b.status, b.depth.value_or(-1));
                   });
}

}  // namespace certcheck
