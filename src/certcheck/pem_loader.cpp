#include "certcheck/pem_loader.h"

#include <openssl/pem.h>
#include <sys/types.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <memory>

namespace certcheck {
namespace {

constexpr std::string_view kBeginMarker = "-----BEGIN CERTIFICATE-----";
constexpr std::string_view kEndMarker = "-----END CERTIFICATE-----";

struct FileClose {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileClose>;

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

std::string read_file_contents(const char* path) {
  FilePtr file(std::fopen(path, "rb"));
  if (!file) {
    return {};
  }
  // A 64-bit position on every platform: a 32-bit ftell would report a file
  // of 4 GiB + N bytes as N bytes long and read only its front.
  if (fseeko(file.get(), 0, SEEK_END) != 0) {
    return {};
  }
  const off_t end = ftello(file.get());
  if (end < 0 || end > INT32_MAX || fseeko(file.get(), 0, SEEK_SET) != 0) {
    return {};
  }
  const auto size = static_cast<size_t>(end);
  std::string text(size, '\0');
  if (std::fread(text.data(), 1, size, file.get()) != size) {
    return {};
  }
  // The text ends at the file's first NUL byte.
  const size_t nul = text.find('\0');
  if (nul != std::string::npos) {
    text.resize(nul);
  }
  return text;
}

std::optional<CertificateList> load_pem_certificates(std::string_view text) {
  std::optional<CertificateList> list;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t begin = text.find(kBeginMarker, pos);
    if (begin == std::string_view::npos) {
      break;
    }
    const size_t end = text.find(kEndMarker, begin);
    if (end == std::string_view::npos) {
      break;
    }
    // The block ends with its END marker and nothing after it is touched, so
    // a BEGIN marker that follows at once is still found by the next search.
    const size_t block_end = end + kEndMarker.size();
    X509Ptr cert = parse_certificate(text.substr(begin, block_end - begin));
    pos = block_end;
    if (!cert) {
      continue;
    }
    if (!list) {
      list.emplace();
    }
    list->push_back(std::move(cert));
  }
  return list;
}

X509Ptr load_pem_certificate(std::string_view text) {
  return parse_certificate(text);
}

}  // namespace certcheck
