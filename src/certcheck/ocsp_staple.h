// The stapled OCSP response of an endpoint, judged with no responder asked:
// its status for the leaf, its signature against the issuer on the path,
// and its dates at the run's clock.
#pragma once

#include <openssl/x509.h>

#include <optional>
#include <string>
#include <vector>

#include "certcheck/certificate_record.h"
#include "certcheck/chain_judgement.h"

namespace certcheck {

struct StapleFindings {
  // "OCSP staple: good, next update 2027-01-02T00:00:00Z", or
  // "must-staple, but no OCSP response was stapled".
  std::vector<std::string> notes;
  // A revoked leaf (revoked), a response past its next update (expired),
  // one that cannot be read, does not verify or does not name the leaf
  // (untrusted).
  std::vector<ChainProblem> problems;
  bool revoked = false;  // the response says the leaf is
  // The response's next update about the leaf, when it gives a readable one.
  std::optional<DateText> next_update;
};

// judge_staple judges response, the DER bytes the server stapled (empty:
// none), for leaf. issuer is the path's second certificate, null when the
// path stops at the leaf; the response must be signed by it or by a
// responder it issued for OCSP signing. asked says the handshake asked for
// a staple, without which a missing one says nothing.
StapleFindings judge_staple(const std::optional<std::string>& response,
                            bool asked, X509* leaf, X509* issuer,
                            const JudgingTime& at);

// must_staple returns true when the certificate's TLS Feature extension
// asks for status_request.
bool must_staple(X509* cert);

}  // namespace certcheck
