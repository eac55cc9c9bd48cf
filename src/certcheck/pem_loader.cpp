#include "certcheck/pem_loader.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <string>

namespace certcheck {
namespace {

// Pass phrases are never asked for: OpenSSL's own callback would prompt on
// the terminal or read standard input, and a cron job would wait for ever.
int refuse_pass_phrase(char* /*buf*/, int /*size*/, int /*rwflag*/,
                       void* /*unused*/) {
  return -1;
}

// Parses the first object of the text with reader. BIO_new_mem_buf takes an
// int length; texts from files never exceed it, and a longer one holds
// nothing.
template <typename T>
OpenSslPtr<T> parse_pem(std::string_view text,
                        T* (*reader)(BIO*, T**, pem_password_cb*, void*)) {
  if (text.empty() || text.size() > static_cast<size_t>(INT_MAX)) {
    return nullptr;
  }
  BioPtr bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
  if (!bio) {
    return nullptr;
  }
  return OpenSslPtr<T>(reader(bio.get(), nullptr, refuse_pass_phrase, nullptr));
}

X509Ptr parse_certificate(std::string_view text) {
  return parse_pem<X509>(text, PEM_read_bio_X509);
}

// The BEGIN and END markers of each label, made once per scan.
struct Markers {
  std::vector<std::string> begin, end;
  explicit Markers(const PemLabels& labels) {
    for (const std::string_view label : labels) {
      begin.push_back("-----BEGIN " + std::string(label) + "-----");
      end.push_back("-----END " + std::string(label) + "-----");
    }
  }
};

constexpr std::string_view kBeginPrefix = "-----BEGIN ";
constexpr size_t kNone = std::string_view::npos;

// The first BEGIN marker of the labels at or after pos that ends by limit,
// with its label; kNone when there is none.
size_t find_begin(std::string_view text, const Markers& markers, size_t pos,
                  size_t limit, size_t& label) {
  // One label is one search, as the scan always was.
  if (markers.begin.size() == 1) {
    const size_t at = text.substr(0, limit).find(markers.begin[0], pos);
    label = 0;
    return at;
  }
  const std::string_view within = text.substr(0, limit);
  for (size_t at = within.find(kBeginPrefix, pos); at != kNone;
       at = within.find(kBeginPrefix, at + 1)) {
    for (size_t i = 0; i < markers.begin.size(); ++i) {
      if (within.compare(at, markers.begin[i].size(), markers.begin[i]) == 0) {
        label = i;
        return at;
      }
    }
  }
  return kNone;
}

// The line of text at pos without its LF or CRLF; pos moves past it.
std::string_view next_line(std::string_view text, size_t& pos) {
  const size_t end = std::min(text.find('\n', pos), text.size());
  std::string_view line = text.substr(pos, end - pos);
  pos = end < text.size() ? end + 1 : end;
  if (!line.empty() && line.back() == '\r') {
    line.remove_suffix(1);
  }
  return line;
}

std::string_view trim_blanks(std::string_view s) {
  const size_t first = s.find_first_not_of(" \t");
  if (first == kNone) {
    return {};
  }
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// "4,ENCRYPTED" with blanks on either side of each part. OpenSSL takes
// fewer spellings, and a cipher it lacks fails before any pass phrase is
// asked for, so its own verdict would miss blocks that are encrypted.
bool encrypted_proc_type(const std::string& value) {
  const size_t comma = value.find(',');
  return comma != std::string::npos &&
         trim_blanks(std::string_view(value).substr(0, comma)) == "4" &&
         equal_ignoring_case(
             trim_blanks(std::string_view(value).substr(comma + 1)),
             "ENCRYPTED");
}

// A bundle of thousands of certificates is one PKCS7 block. Its body is
// decoded in one pass into one buffer, rather than line by line through a
// BIO into a buffer that grows, and must be one whole structure. Null when
// the block has headers or anything else this does not read.
Pkcs7Ptr decode_pkcs7_body(std::string_view text) {
  const size_t body_at = text.find('\n');
  const size_t end_at = text.rfind("-----END ");
  if (body_at == std::string_view::npos || end_at == std::string_view::npos ||
      end_at <= body_at) {
    return nullptr;
  }
  const std::string_view body = text.substr(body_at + 1, end_at - body_at - 1);
  if (body.empty() || body.size() > static_cast<size_t>(INT_MAX) ||
      body.find(':') != std::string_view::npos) {
    return nullptr;
  }
  const EncodeCtxPtr ctx(EVP_ENCODE_CTX_new());
  if (!ctx) {
    return nullptr;
  }
  std::string der(body.size() / 4 * 3 + 3, '\0');
  auto* out = reinterpret_cast<unsigned char*>(der.data());
  int n = 0;
  int tail = 0;
  EVP_DecodeInit(ctx.get());
  if (EVP_DecodeUpdate(ctx.get(), out, &n,
                       reinterpret_cast<const unsigned char*>(body.data()),
                       static_cast<int>(body.size())) < 0 ||
      EVP_DecodeFinal(ctx.get(), out + n, &tail) != 1) {
    return nullptr;
  }
  const long size = static_cast<long>(n) + tail;
  const unsigned char* p = out;
  Pkcs7Ptr p7(d2i_PKCS7(nullptr, &p, size));
  return p7 && p == out + size ? std::move(p7) : nullptr;
}

}  // namespace

void for_each_certificate_block(
    std::string_view text, const PemLabels& labels,
    const std::function<bool(const PemBlock&)>& visit) {
  const Markers markers(labels);
  size_t pos = 0;
  while (pos < text.size()) {
    size_t label = 0;
    const size_t begin = find_begin(text, markers, pos, kNone, label);
    if (begin == kNone) {
      return;
    }
    const std::string& begin_marker = markers.begin[label];
    const std::string& end_marker = markers.end[label];
    const size_t end = text.find(end_marker, begin);
    // A BEGIN marker before the END marker starts the block afresh: what
    // came before it was cut off, as in a file written half-way and then
    // appended to, and must not hide the intact block that follows.
    size_t next_label = 0;
    const size_t restart =
        find_begin(text, markers, begin + begin_marker.size(), end, next_label);
    if (restart != kNone) {
      if (!visit({text.substr(begin, restart - begin), begin, false, label})) {
        return;
      }
      pos = restart;
      continue;
    }
    if (end == kNone) {
      (void)visit({text.substr(begin), begin, false, label});
      return;
    }
    // The block ends with its END marker and nothing after it is touched, so
    // a BEGIN marker that follows at once is still found by the next search.
    const size_t block_end = end + end_marker.size();
    if (!visit({text.substr(begin, block_end - begin), begin, true, label})) {
      return;
    }
    pos = block_end;
  }
}

std::optional<CertificateList> load_pem_certificates(std::string_view text) {
  std::optional<CertificateList> list;
  for_each_certificate_block(
      text, kCertificateLabel, [&](const PemBlock& block) {
        // A block without its END marker holds no certificate to load.
        X509Ptr cert = block.complete ? parse_certificate(block.text) : nullptr;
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

X509Ptr load_pem_certificate(std::string_view text) {
  return parse_certificate(text);
}

std::optional<std::string> load_pem_certificate_der(std::string_view text) {
  return load_pem_der(text, PEM_STRING_X509);
}

std::optional<std::string> load_pem_der(std::string_view text,
                                        const char* label) {
  if (text.empty() || text.size() > static_cast<size_t>(INT_MAX)) {
    return std::nullopt;
  }
  const BioPtr bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
  unsigned char* data = nullptr;
  long size = 0;
  // PEM_read_bio_X509 reads the bytes with this call before it decodes them.
  if (!bio || PEM_bytes_read_bio(&data, &size, nullptr, label, bio.get(),
                                 refuse_pass_phrase, nullptr) != 1) {
    return std::nullopt;
  }
  const OpenSslString owned(reinterpret_cast<char*>(data));
  return std::string(owned.get(), static_cast<size_t>(std::max(size, 0L)));
}

X509Ptr load_pem_trusted_certificate(std::string_view text) {
  return parse_pem<X509>(text, PEM_read_bio_X509_AUX);
}

Pkcs7Ptr load_pem_pkcs7(std::string_view text) {
  if (Pkcs7Ptr p7 = decode_pkcs7_body(text)) {
    return p7;
  }
  return parse_pem<PKCS7>(text, PEM_read_bio_PKCS7);
}

bool pem_block_encrypted(std::string_view text) {
  size_t pos = 0;
  (void)next_line(text, pos);  // the BEGIN line
  std::string_view name;
  std::string value;
  auto declares_encryption = [&] {
    return equal_ignoring_case(name, "Proc-Type") && encrypted_proc_type(value);
  };
  while (pos < text.size()) {
    const std::string_view line = next_line(text, pos);
    if (trim_blanks(line).empty()) {
      break;  // the blank line before the body
    }
    if (line[0] == ' ' || line[0] == '\t') {
      if (name.empty()) {
        break;
      }
      value.append(" ").append(line);
      continue;
    }
    const size_t colon = line.find(':');
    if (colon == kNone || declares_encryption()) {
      break;  // the body, or the header that decides
    }
    name = line.substr(0, colon);
    value.assign(line.substr(colon + 1));
  }
  return declares_encryption();
}

}  // namespace certcheck
