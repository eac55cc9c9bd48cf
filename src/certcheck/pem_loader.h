// Finding PEM blocks and parsing the certificates in them. Nothing here prints.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "certcheck/certificate_list.h"
#include "certcheck/openssl_ptr.h"

namespace certcheck {

// The labels a block scan looks for, as in "-----BEGIN <label>-----".
using PemLabels = std::vector<std::string_view>;

// zarncertutil's one label.
inline const PemLabels kCertificateLabel = {"CERTIFICATE"};

// One block of a text with one of the scan's labels: from its BEGIN marker
// through its END marker when complete, else up to the next BEGIN marker or
// the end of the text.
struct PemBlock {
  std::string_view text;
  size_t offset = 0;  // of the BEGIN marker in the whole text
  bool complete = false;
  size_t label = 0;  // index into the scan's labels
};

// for_each_certificate_block calls visit with each block of the text whose
// label is one of labels, in text order, until visit returns false. A block
// runs from a BEGIN marker through the first END marker of its label after
// it; when another BEGIN marker of the labels comes first, the block is cut
// off there and the scan starts again at it. Other blocks are passed over.
void for_each_certificate_block(
    std::string_view text, const PemLabels& labels,
    const std::function<bool(const PemBlock&)>& visit);

// load_pem_certificates parses every complete "-----BEGIN CERTIFICATE-----"
// block of the text, in text order. A block that does not parse is skipped.
// Returns no list when no block gave a certificate, so a list that exists is
// never empty; the caller owns the list.
std::optional<CertificateList> load_pem_certificates(std::string_view text);

// load_pem_certificate returns the first certificate that OpenSSL's PEM reader
// finds in the text (either label it accepts), or null. The caller owns it.
// No pass phrase is ever asked for: a block with encryption headers does not
// parse (pem_block_encrypted tells why).
X509Ptr load_pem_certificate(std::string_view text);

// load_pem_certificate_der returns the DER bytes that load_pem_certificate
// would decode from the text: the same reader, labels and refused pass
// phrase, so the same blocks give bytes. Empty when there are none.
std::optional<std::string> load_pem_certificate_der(std::string_view text);

// load_pem_der is the same for a block of the label (PEM_STRING_X509_CRL
// for a CRL's).
std::optional<std::string> load_pem_der(std::string_view text,
                                        const char* label);

// load_pem_trusted_certificate is load_pem_certificate for a "TRUSTED
// CERTIFICATE" block (or a plain one); the trust settings are dropped.
X509Ptr load_pem_trusted_certificate(std::string_view text);

// load_pem_pkcs7 returns the PKCS#7 structure of a "PKCS7" block, or null.
// The caller owns it.
Pkcs7Ptr load_pem_pkcs7(std::string_view text);

// pem_block_encrypted is true when the headers of the block that starts the
// text declare it encrypted: a Proc-Type header (the name in any case) of
// type 4 and ENCRYPTED, however spaced, whatever DEK-Info says or whether
// it is there. The headers are the "Name: value" lines right after the
// BEGIN line up to a blank line, as RFC 1421 has them, each possibly
// continued on lines that start with a blank; a first line without a colon
// means no headers, and the words anywhere else are not a header.
[[nodiscard]] bool pem_block_encrypted(std::string_view text);

// free_certificate_list releases every certificate of the list and the list.
inline void free_certificate_list(std::optional<CertificateList>& list) {
  list.reset();
}

}  // namespace certcheck
