// The DNS names and IP addresses of a certificate's subjectAltName, read
// from its extensions as both ways of reading a certificate hold them.
#pragma once

#include <openssl/x509.h>

#include <string>
#include <string_view>
#include <vector>

namespace certcheck {

struct SubjectNames {
  std::vector<std::string> dns;
  std::vector<std::string> ip;
};

// subject_names returns the dNSName and iPAddress entries of the one
// subjectAltName extension, in its order; none when there is no such
// extension, more than one (as X509_get_ext_d2i has it), or its value is
// not a DER SEQUENCE of GeneralNames. The value is walked, not decoded into
// GENERAL_NAMES: a name costs a string, not a tree of allocations. An
// address that is neither 4 nor 16 bytes is left out.
SubjectNames subject_names(const STACK_OF(X509_EXTENSION)* extensions);

// ip_address_text writes 4 bytes as dotted decimal and 16 as RFC 5952 has
// IPv6 (lowercase, the longest run of two or more zero groups as "::", an
// IPv4-mapped address as ::ffff:a.b.c.d); empty for other lengths.
std::string ip_address_text(std::string_view bytes);

}  // namespace certcheck
