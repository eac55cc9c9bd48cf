// The judgement of a presented chain as a TLS client would reach it: trust,
// name, order, a missing issuer, and the earliest expiry on the path built.
#pragma once

#include <openssl/x509_vfy.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "certcheck/certificate_list.h"
#include "certcheck/certificate_record.h"

namespace certcheck {

// Worst first: a chain takes the first status that applies.
enum class ChainStatus {
  untrusted,      // no path to an anchor
  incomplete,     // an issuer was neither sent nor among the anchors
  name_mismatch,  // the leaf does not carry the name asked for
  key_mismatch,   // the caller's key is not the leaf's
  revoked,        // the leaf, by its issuer's word
  expired,        // a certificate on the path, or a stapled response
  not_yet_valid,  // a certificate on the path
  expiring,       // the earliest notAfter on the path is within the window
  valid,
};

// chain_status_name returns the status as the report spells it
// ("name-mismatch").
std::string_view chain_status_name(ChainStatus status);

// The anchors a chain is judged against, all borrowed. count is how many
// the store holds; zero means none at all, a verdict of its own.
struct TrustAnchors {
  X509_STORE* store = nullptr;
  std::size_t count = 0;
};

// What the leaf is checked for: a TLS server's certificate, as every client
// checks it; a TLS client's; or nothing, for a root judged as itself.
enum class ChainPurpose { any, tls_server, tls_client };

// The security level every client of a Debian system runs at; the run
// passes the system's own.
constexpr int kClientSecurityLevel = 2;

// What is judged. Nothing here is taken over.
struct ChainRequest {
  std::vector<X509*> presented;  // leaf first, in the order sent
  TrustAnchors anchors;
  JudgingTime at;                   // the run's one clock reading and window
  std::optional<std::string> name;  // a host name, or an IP literal
  ChainPurpose purpose = ChainPurpose::tls_server;
  // Keys and signatures weaker than this level allows are refused
  // (X509_VERIFY_PARAM_set_auth_level); 0 refuses none.
  int security_level = kClientSecurityLevel;
  // Strict X.509 checking (X509_V_FLAG_X509_STRICT), as browsers check.
  bool strict = true;
  std::optional<bool> key_matches_leaf;  // empty: no key to compare
  // An endpoint's stapled OCSP response (DER), and whether the handshake
  // asked for one: judged against the issuer on the path (ocsp_staple.h).
  std::optional<std::string> stapled_ocsp;
  bool staple_asked = false;
  // Issuers that were not sent but fetched from a caIssuers URL, or kept
  // beside the chain (a Secret's ca.crt): offered to the path as
  // intermediates, never counted as presented.
  std::vector<X509*> fetched;
  // The block each presented certificate's record has, for the notes and
  // the limit; empty: 1, 2, ... in the order sent.
  std::vector<std::size_t> blocks;
};

// One problem on the way, in words a person can act on.
struct ChainProblem {
  ChainStatus status = ChainStatus::untrusted;  // what it makes the chain
  int code = X509_V_OK;      // X509_V_ERR_*; X509_V_OK for the judgement's own
  std::optional<int> depth;  // on the path, the leaf at 0
  std::optional<std::string> subject;  // of the certificate at depth
  std::string text;  // "certificate has expired at depth 1 (CN=...)"
};

// One certificate of the built path.
struct PathStep {
  std::optional<std::size_t> sent;  // index in presented; empty: the store's
  std::string subject;
};

// A value that cannot be had is empty.
struct ChainJudgement {
  ChainStatus status = ChainStatus::untrusted;
  // Worst first, then from the leaf up: the first one sets the status.
  std::vector<ChainProblem> problems;
  std::vector<PathStep> path;  // leaf first, as far as it was built
  bool anchored = false;       // the path ends at a trust anchor
  // The earliest notAfter on the path, anchor included, and what sets it:
  // "block 2, CN=Example Intermediate" or "anchor, CN=Example Root".
  std::optional<DateText> not_after;
  std::optional<long> days_left;
  std::string limited_by;
  std::optional<std::string> subject;  // the leaf's
  std::optional<std::string> issuer;   // the anchor's, when anchored
  // The depth on the path of what sets the earliest expiry, the leaf at 0.
  std::optional<std::size_t> limit_depth;
  // What does not fail: "sent out of order", "root sent", "sent but not
  // used: block 3, CN=Old Root, expired 2021-09-30", "sent twice: block 2".
  std::vector<std::string> notes;
  std::vector<bool> on_path;  // per presented certificate
  bool leaf_revoked = false;  // a stapled response says so
};

// judge_chain verifies the presented chain as a client does: at
// request.at.now, trusted-first, with the request's purpose and security
// level, strict X.509 checking and a callback that names every problem and
// goes on. A stapled response's next update within the window makes the
// chain expiring. The path is the one
// OpenSSL built; the notes compare it with the order sent, and then give a
// stapled OCSP response's status. An empty presented chain is untrusted.
ChainJudgement judge_chain(const ChainRequest& request);

// key_fits returns true when the private key is the one whose public half
// the certificate carries (EVP_PKEY_eq): RSA, EC, Ed25519 alike. For a
// ChainRequest's key_matches_leaf; nothing of the key is kept.
bool key_fits(const EVP_PKEY* key, const X509* cert);

// borrowed_chain returns the list's certificates as a presented chain; the
// list keeps them.
std::vector<X509*> borrowed_chain(const CertificateList& list);

}  // namespace certcheck
