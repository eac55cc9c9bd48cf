// The leaf's names and a certificate's issuer location, for the chain
// judgement's problems.
#pragma once

#include <openssl/x509.h>

#include <optional>
#include <string>

namespace certcheck {

// name_fits returns true when the leaf carries the name: an IP literal is
// matched against its IP addresses (X509_check_ip_asc), anything else as a
// host name by RFC 6125 (X509_check_host), a wildcard only as a whole label.
bool name_fits(X509* leaf, const std::string& name);

// name_problem_text returns the sentence for a leaf without the name:
// "name www.example.test not in the certificate (DNS:other.example.test)",
// or "address ..." for an IP literal. The names listed are the DNS and IP
// entries of the subjectAltName, or the subject when it has none.
std::string name_problem_text(X509* leaf, const std::string& name);

// ca_issuers_url returns the first caIssuers URI of the certificate's
// Authority Information Access, or empty when it has none.
std::optional<std::string> ca_issuers_url(X509* cert);

}  // namespace certcheck
