// --fetch-issuers: an incomplete chain's missing issuer fetched from the
// caIssuers URL of the certificate that names it, and the path built again
// with what came. The verdict stays incomplete, as clients that do not
// fetch still fail; a note says what the fetch showed.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "certcheck/chain_judgement.h"
#include "tls/http_get.h"

namespace tls {

// The GET the fetch uses: http_get, or a test's stand-in.
using FetchUrl =
    std::function<HttpReply(const std::string& url, std::chrono::milliseconds)>;

// fetch_missing_issuers adds to judgement's notes, for each distinct
// caIssuers URL of a sent certificate whose issuer was not sent (at most
// four): "the issuer at URL completes the path to CN=Root", "the issuer at
// URL does not complete the path: ...", "could not fetch URL: HTTP 404", or
// "could not read what URL gave: ...". A fetched issuer that is a root the
// anchors do not hold makes the chain untrusted: "the issuer CN=X, fetched
// from URL, is a root that is not trusted". Each fetch has deadline.
// Nothing is fetched for a chain that misses no issuer.
void fetch_missing_issuers(const certcheck::ChainRequest& request,
                           certcheck::ChainJudgement& judgement,
                           std::chrono::milliseconds deadline);
void fetch_missing_issuers(const certcheck::ChainRequest& request,
                           certcheck::ChainJudgement& judgement,
                           std::chrono::milliseconds deadline,
                           const FetchUrl& fetch);

}  // namespace tls
