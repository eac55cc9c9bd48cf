#include "certcheck/pem_loader.h"

#include <openssl/pem.h>

#include <climits>

namespace certcheck {
namespace {

constexpr std::string_view kBeginMarker = "-----BEGIN CERTIFICATE-----";
constexpr std::string_view kEndMarker = "-----END CERTIFICATE-----";

// Pass phrases are never asked for: OpenSSL's own callback would prompt on
// the terminal or read standard input, and a cron job would wait for ever.
// Being asked marks the block as encrypted.
int refuse_pass_phrase(char* /*buf*/, int /*size*/, int /*rwflag*/,
                       void* asked) {
  *static_cast<bool*>(asked) = true;
  return -1;
}

// Parses the first certificate of the text. BIO_new_mem_buf takes an int
// length; texts from files never exceed it, and a longer one holds nothing.
X509Ptr parse_certificate(std::string_view text, bool* encrypted) {
  bool asked = false;
  if (encrypted != nullptr) {
    *encrypted = false;
  }
  if (text.empty() || text.size() > static_cast<size_t>(INT_MAX)) {
    return nullptr;
  }
  BioPtr bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
  if (!bio) {
    return nullptr;
  }
  X509Ptr cert(
      PEM_read_bio_X509(bio.get(), nullptr, refuse_pass_phrase, &asked));
  if (encrypted != nullptr) {
    // Headers that name a cipher OpenSSL lacks fail before it would ask.
    *encrypted = asked || (!cert && text.find("Proc-Type: 4,ENCRYPTED") !=
                                        std::string_view::npos);
  }
  return cert;
}

}  // namespace

void for_each_certificate_block(
    std::string_view text, const std::function<bool(const PemBlock&)>& visit) {
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t begin = text.find(kBeginMarker, pos);
    if (begin == std::string_view::npos) {
      return;
    }
    const size_t end = text.find(kEndMarker, begin);
    // A BEGIN marker before the END marker starts the block afresh: what
    // came before it was cut off, as in a file written half-way and then
    // appended to, and must not hide the intact block that follows.
    const size_t restart =
        text.substr(0, end).find(kBeginMarker, begin + kBeginMarker.size());
    if (restart != std::string_view::npos) {
      if (!visit({text.substr(begin, restart - begin), begin, false})) {
        return;
      }
      pos = restart;
      continue;
    }
    if (end == std::string_view::npos) {
      (void)visit({text.substr(begin), begin, false});
      return;
    }
    // The block ends with its END marker and nothing after it is touched, so
    // a BEGIN marker that follows at once is still found by the next search.
    const size_t block_end = end + kEndMarker.size();
    if (!visit({text.substr(begin, block_end - begin), begin, true})) {
      return;
    }
    pos = block_end;
  }
}

std::optional<CertificateList> load_pem_certificates(std::string_view text) {
  std::optional<CertificateList> list;
  for_each_certificate_block(text, [&](const PemBlock& block) {
    // A block without its END marker holds no certificate to load.
    X509Ptr cert =
        block.complete ? parse_certificate(block.text, nullptr) : nullptr;
    if (cert) {
      if (!list) {
        list.emplace();
      }
      list->push_back(std::move(cert));
    }
    return true;
  });
  return list;
}

X509Ptr load_pem_certificate(std::string_view text, bool* encrypted) {
  return parse_certificate(text, encrypted);
}

}  // namespace certcheck
