// Finding PEM blocks and parsing the certificates in them. Nothing here prints.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "certcheck/openssl_ptr.h"

namespace certcheck {

// The certificates of one PEM text, in the order their blocks stand in it.
// The list owns them. A list that exists is never empty.
using CertificateList = std::vector<X509Ptr>;

// for_each_certificate_block calls visit, in text order, with each block that
// runs from a "-----BEGIN CERTIFICATE-----" marker through the first
// "-----END CERTIFICATE-----" marker after it, and the byte offset of its
// BEGIN marker. It returns the offset of a last BEGIN marker that has no END
// marker after it, or std::string_view::npos when there is none.
size_t for_each_certificate_block(
    std::string_view text,
    const std::function<void(std::string_view block, size_t offset)>& visit);

// load_pem_certificates parses every "-----BEGIN CERTIFICATE-----" block of
// the text. A block that does not parse is skipped. Returns no list when no
// block gave a certificate; the caller owns the list.
std::optional<CertificateList> load_pem_certificates(std::string_view text);

// load_pem_certificate returns the first certificate that OpenSSL's PEM reader
// finds in the text (either label it accepts), or null. The caller owns it.
X509Ptr load_pem_certificate(std::string_view text);

// free_certificate_list releases every certificate of the list and the list.
inline void free_certificate_list(std::optional<CertificateList>& list) {
  list.reset();
}

}  // namespace certcheck
