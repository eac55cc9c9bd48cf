/*
 * Finds the sent certificates whose issuer was not sent, fetches each one's caIssuers URL, reads
 * the body as DER or PKCS#7, and judges the chain again with what came, adding a note per URL.
 * Only a fetched self-signed root that issued the certificate, when the rebuilt path reaches no
 * anchor, changes the judgement: its problem is added, the problems reordered and the status taken
 * from the first. FetchUrl lets the GET be replaced; the three-argument overload passes http_get.
 */
#include "tls/issuer_fetch.h"

#include <openssl/x509_vfy.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "certcheck/certificate_list.h"
#include "certcheck/certificate_record.h"
#include "certcheck/chain_candidates.h"
#include "certcheck/chain_names.h"
#include "certcheck/chain_problems.h"
#include "certcheck/containers.h"

namespace tls {
namespace {

using certcheck::ChainJudgement;
using certcheck::ChainRequest;

// A chain with more missing issuers than this is not one a fetch mends.
constexpr size_t kMaxFetches = 4;

// cert is taken from request.presented and is not freed here.
struct Missing {
  X509* cert = nullptr;  // sent, its issuer not
  std::string url;
};

// The sent certificates whose issuer was not sent, each with its caIssuers
// URL, once per URL.
std::vector<Missing> missing_issuers(const ChainRequest& request,
                                     const ChainJudgement& judgement) {
  std::vector<Missing> out;
  // Only an incomplete chain's missing-local-issuer problems count, and only at a depth within the
  // built path; that depth's sent index then maps back to the certificate as presented.
  for (const certcheck::ChainProblem& p : judgement.problems) {
    // One passed over (untrusted) was sent: no fetch mends it.
    if (p.code != X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY ||
        p.status != certcheck::ChainStatus::incomplete || !p.depth ||
        static_cast<size_t>(*p.depth) >= judgement.path.size()) {
      continue;
    }
    const auto& sent = judgement.path[static_cast<size_t>(*p.depth)].sent;
    if (!sent || *sent >= request.presented.size()) {
      continue;
    }
    X509* cert = request.presented[*sent];
    const std::optional<std::string> url = certcheck::ca_issuers_url(cert);
    // A certificate without a caIssuers URL is skipped, a URL already listed is not fetched twice,
    // and once four are listed every later one is dropped.
    if (url && out.size() < kMaxFetches &&
        std::none_of(out.begin(), out.end(),
                     [&](const Missing& m) { return m.url == *url; })) {
      out.push_back({cert, *url});
    }
  }
  return out;
}

// The certificates of a body: one DER certificate, or PKCS#7 in DER.
certcheck::CertificateList certificates_of(const std::string& body) {
  certcheck::CertificateList certs;
  // A single DER certificate is tried first; only if that fails is the body read as PKCS#7, and a
  // body that is neither gives an empty list.
  if (certcheck::X509Ptr cert = certcheck::der_certificate(body)) {
    certs.push_back(std::move(cert));
  } else if (const certcheck::Pkcs7Ptr p7 = certcheck::der_pkcs7(body)) {
    certs = certcheck::pkcs7_certificates(p7.get());
  }
  return certs;
}

std::string subject_text(const X509_NAME* name) {
  // A name that cannot be turned into text gives an empty string, so the note is still written.
  return certcheck::name_text(name).value_or("");
}

// A fetched issuer that is a self-signed root the anchors do not hold: the
// chain is untrusted, not incomplete, now that the issuer is known.
std::optional<certcheck::ChainProblem> untrusted_root(
    const Missing& m, const certcheck::CertificateList& certs,
    const ChainJudgement& rebuilt) {
  for (const certcheck::X509Ptr& c : certs) {
    // Nothing is refused when the rebuilt path reached an anchor; otherwise the first fetched
    // certificate that issued m.cert and is self-signed gives the problem, which has no depth.
    if (rebuilt.anchored || X509_check_issued(c.get(), m.cert) != X509_V_OK ||
        X509_self_signed(c.get(), 0) != 1) {
      continue;
    }
    const X509_NAME* name = X509_get_subject_name(c.get());
    return certcheck::ChainProblem{
        certcheck::ChainStatus::untrusted, X509_V_ERR_CERT_UNTRUSTED,
        std::nullopt, subject_text(name),
        "the issuer " + certcheck::shown_name(name) + ", fetched from " +
            m.url + ", is a root that is not trusted"};
  }
  return std::nullopt;
}

// What the fetched certificates make of the path.
std::string verdict(const ChainRequest& request, const Missing& m,
                    const certcheck::CertificateList& certs,
                    std::optional<certcheck::ChainProblem>& refusal) {
  const std::string at = "the issuer at " + m.url;
  // When nothing fetched issued the certificate, the note lists what came instead and the chain is
  // not judged again.
  const bool issues =
      std::any_of(certs.begin(), certs.end(), [&](const certcheck::X509Ptr& c) {
        return X509_check_issued(c.get(), m.cert) == X509_V_OK;
      });
  if (!issues) {
    std::string held;
    for (const certcheck::X509Ptr& c : certs) {
      held += (held.empty() ? "" : ", ") +
              subject_text(X509_get_subject_name(c.get()));
    }
    return at + " does not complete the path: it holds " + held + ", not " +
           subject_text(X509_get_issuer_name(m.cert));
  }
  // The fetched certificates are added to a copy of the request; fetched holds raw pointers into
  // certs, which outlives the judge_chain call.
  ChainRequest again = request;
  again.stapled_ocsp.reset();  // judged once, with the chain as sent
  again.staple_asked = false;
  for (const certcheck::X509Ptr& c : certs) {
    again.fetched.push_back(c.get());
  }
  const ChainJudgement rebuilt = certcheck::judge_chain(again);
  refusal = untrusted_root(m, certs, rebuilt);
  // Completing the path needs both an anchor and a named issuer; otherwise the rebuilt judgement's
  // first problem is given as the reason.
  if (rebuilt.anchored && rebuilt.issuer) {
    return at + " completes the path to " + *rebuilt.issuer;
  }
  return at + " does not complete the path: " +
         (rebuilt.problems.empty() ? std::string("it reaches no anchor")
                                   : rebuilt.problems.front().text);
}

}  // namespace

void fetch_missing_issuers(const ChainRequest& request,
                           ChainJudgement& judgement,
                           std::chrono::milliseconds deadline,
                           const FetchUrl& fetch) {
  // missing_issuers runs once, before any problem is added, and each URL gets the full deadline,
  // so four URLs may take up to four deadlines in all.
  for (const Missing& m : missing_issuers(request, judgement)) {
    const HttpReply reply = fetch(m.url, deadline);
    if (!reply.ok) {
      // A failed fetch becomes a note only; the problems and status stay as they were.
      judgement.notes.push_back("could not fetch " + m.url + ": " + reply.why);
      continue;
    }
    const certcheck::CertificateList certs = certificates_of(reply.body);
    if (certs.empty()) {
      judgement.notes.push_back("could not read what " + m.url +
                                " gave: neither a DER certificate nor "
                                "PKCS#7 in DER");
      continue;
    }
    std::optional<certcheck::ChainProblem> refusal;
    judgement.notes.push_back(verdict(request, m, certs, refusal));
    if (refusal) {
      judgement.problems.push_back(std::move(*refusal));
      // The status follows whichever problem order_problems puts first once the refusal is added.
      certcheck::order_problems(judgement.problems);
      judgement.status = judgement.problems.front().status;
    }
  }
}

void fetch_missing_issuers(const ChainRequest& request,
                           ChainJudgement& judgement,
                           std::chrono::milliseconds deadline) {
  // http_get matches FetchUrl's signature and is wrapped in the std::function.
  fetch_missing_issuers(request, judgement, deadline, http_get);
}

}  // namespace tls
