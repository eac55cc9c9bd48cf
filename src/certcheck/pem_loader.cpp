#include "certcheck/pem_loader.h"

#include <openssl/pem.h>

#include <climits>

namespace certcheck {
namespace {

constexpr std::string_view kBeginMarker = "-----BEGIN CERTIFICATE-----";
constexpr std::string_view kEndMarker = "-----END CERTIFICATE-----";

// Parses the first certificate of the text. BIO_new_mem_buf takes an int
// length; texts from files never exceed it, and a longer one holds nothing.
X509Ptr parse_certificate(std::string_view text) {
  if (text.empty() || text.size() > static_cast<size_t>(INT_MAX)) {
    return nullptr;
  }
  BioPtr bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
  if (!bio) {
    return nullptr;
  }
  return X509Ptr(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
}

}  // namespace

size_t for_each_certificate_block(
    std::string_view text,
    const std::function<void(std::string_view block, size_t offset)>& visit) {
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t begin = text.find(kBeginMarker, pos);
    if (begin == std::string_view::npos) {
      break;
    }
    const size_t end = text.find(kEndMarker, begin);
    if (end == std::string_view::npos) {
      return begin;
    }
    // The block ends with its END marker and nothing after it is touched, so
    // a BEGIN marker that follows at once is still found by the next search.
    const size_t block_end = end + kEndMarker.size();
    visit(text.substr(begin, block_end - begin), begin);
    pos = block_end;
  }
  return std::string_view::npos;
}

std::optional<CertificateList> load_pem_certificates(std::string_view text) {
  std::optional<CertificateList> list;
  // A BEGIN marker with no END after it holds no certificate to load.
  (void)for_each_certificate_block(text, [&](std::string_view block, size_t) {
    X509Ptr cert = parse_certificate(block);
    if (!cert) {
      return;
    }
    if (!list) {
      list.emplace();
    }
    list->push_back(std::move(cert));
  });
  return list;
}

X509Ptr load_pem_certificate(std::string_view text) {
  return parse_certificate(text);
}

}  // namespace certcheck
