#include "support/trust_store_bundle.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

#include "support/file_reader.h"

namespace support {
namespace {

struct NameFree {
  void operator()(X509_NAME* p) const { X509_NAME_free(p); }
};
using NamePtr = std::unique_ptr<X509_NAME, NameFree>;

// One certificate block of the file: where its base64 lies, and its subject.
struct Entry {
  size_t begin = 0, end = 0;
  bool trusted = false;  // "TRUSTED CERTIFICATE": OpenSSL's trust settings
  NamePtr subject;
  bool added = false;  // handed to the store already, or found unreadable
};

struct Bundle {
  std::string text;
  std::vector<Entry> entries;
};

// Decodes the block's base64, whitespace skipped, up to limit characters (a
// multiple of four); empty when the base64 is malformed. Padding decodes as
// zero bytes past the DER's own length, which the DER ignores.
std::vector<unsigned char> decode(const std::string& text, const Entry& e,
                                  size_t limit) {
  std::string chars;
  chars.reserve(std::min(limit, e.end - e.begin));
  size_t i = e.begin;
  for (; i < e.end && chars.size() < limit; ++i) {
    const char c = text[i];
    if (c != '\n' && c != '\r' && c != ' ' && c != '\t') {
      chars.push_back(c);
    }
  }
  if (i == e.end && chars.size() % 4 != 0) {
    return {};
  }
  chars.resize(chars.size() / 4 * 4);
  std::vector<unsigned char> der(chars.size() / 4 * 3);
  const int n = EVP_DecodeBlock(
      der.data(), reinterpret_cast<const unsigned char*>(chars.data()),
      static_cast<int>(chars.size()));
  if (n < 0) {
    return {};
  }
  der.resize(static_cast<size_t>(n));
  return der;
}

// Reads one DER header at der[at]: the tag byte and the content's length.
// False when it is malformed or does not fit in n bytes.
bool header(const std::vector<unsigned char>& der, size_t& at,
            unsigned char& tag, size_t& length) {
  if (at + 2 > der.size()) {
    return false;
  }
  tag = der[at++];
  const size_t first = der[at++];
  if (first < 0x80) {
    length = first;
    return true;
  }
  const size_t bytes = first & 0x7f;
  if (bytes == 0 || bytes > 4 || at + bytes > der.size()) {
    return false;
  }
  length = 0;
  for (size_t i = 0; i < bytes; ++i) {
    length = length << 8 | der[at++];
  }
  return true;
}

// The subject of a certificate's DER, which may be cut short after it: the
// sixth field of the TBSCertificate, after the optional version. Null when
// the DER ends before the subject does.
NamePtr subject_of(const std::vector<unsigned char>& der) {
  size_t at = 0;
  unsigned char tag = 0;
  size_t length = 0;
  // The Certificate and TBSCertificate sequences: their headers only.
  for (int i = 0; i < 2; ++i) {
    if (!header(der, at, tag, length) || tag != 0x30) {
      return nullptr;
    }
  }
  // [0] version, serialNumber, signature, issuer, validity.
  for (int field = 0; field < 5; ++field) {
    const size_t start = at;
    if (!header(der, at, tag, length) || at + length > der.size()) {
      return nullptr;
    }
    if (field == 0 && tag != 0xa0) {
      at = start;  // version 1: no version field
      continue;
    }
    at += length;
  }
  const size_t start = at;
  if (!header(der, at, tag, length) || tag != 0x30 ||
      at + length > der.size()) {
    return nullptr;
  }
  const unsigned char* p = der.data() + start;
  return NamePtr(
      d2i_X509_NAME(nullptr, &p, static_cast<long>(at + length - start)));
}

// The certificate blocks of the text, as PEM_X509_INFO_read_bio reads them,
// each with its subject. A subject lies in the first few hundred bytes, so
// a first decoding stops there and only a longer one decodes it all.
void index_blocks(Bundle& bundle) {
  constexpr std::string_view kBegin = "-----BEGIN ";
  constexpr std::string_view kDashes = "-----";
  constexpr size_t kPrefix = 1024;  // base64 characters, 768 bytes
  const std::string& text = bundle.text;
  for (size_t at = text.find(kBegin); at != std::string::npos;
       at = text.find(kBegin, at)) {
    const size_t label_at = at + kBegin.size();
    const size_t label_end = text.find(kDashes, label_at);
    if (label_end == std::string::npos) {
      return;
    }
    const std::string label = text.substr(label_at, label_end - label_at);
    const std::string end_line = "-----END " + label + "-----";
    const size_t body = text.find('\n', label_end);
    const size_t body_end =
        body == std::string::npos ? body : text.find(end_line, body);
    if (body_end == std::string::npos) {
      return;
    }
    at = body_end + end_line.size();
    const bool trusted = label == "TRUSTED CERTIFICATE";
    if (!trusted && label != "CERTIFICATE" && label != "X509 CERTIFICATE") {
      continue;  // a CRL or a key, which chains are not judged with
    }
    Entry e{body + 1, body_end, trusted, nullptr, false};
    if (std::find(text.begin() + static_cast<std::ptrdiff_t>(e.begin),
                  text.begin() + static_cast<std::ptrdiff_t>(e.end),
                  ':') != text.begin() + static_cast<std::ptrdiff_t>(e.end)) {
      continue;  // PEM headers: not a plain certificate
    }
    e.subject = subject_of(decode(text, e, kPrefix));
    if (!e.subject) {
      e.subject = subject_of(decode(text, e, e.end - e.begin));
    }
    if (e.subject) {
      bundle.entries.push_back(std::move(e));
    }
  }
}

X509* parse(const std::string& text, const Entry& e) {
  const std::vector<unsigned char> der = decode(text, e, e.end - e.begin);
  const unsigned char* p = der.data();
  const long n = static_cast<long>(der.size());
  return e.trusted ? d2i_X509_AUX(nullptr, &p, n) : d2i_X509(nullptr, &p, n);
}

// Answers as the store's other lookups do: the object is the store's own,
// borrowed, which X509_STORE_CTX_get_by_subject then takes a reference to.
int by_subject(X509_LOOKUP* lookup, X509_LOOKUP_TYPE type,
               const X509_NAME* name, X509_OBJECT* ret) {
  auto* bundle = static_cast<Bundle*>(X509_LOOKUP_get_method_data(lookup));
  X509_STORE* store = X509_LOOKUP_get_store(lookup);
  if (type != X509_LU_X509 || bundle == nullptr || store == nullptr) {
    return 0;
  }
  bool named = false;
  for (Entry& e : bundle->entries) {
    if (X509_NAME_cmp(e.subject.get(), name) != 0) {
      continue;
    }
    named = true;
    if (!e.added) {
      e.added = true;
      X509* cert = parse(bundle->text, e);
      if (cert != nullptr) {
        (void)X509_STORE_add_cert(store, cert);
        X509_free(cert);
      }
    }
  }
  if (!named || X509_STORE_lock(store) != 1) {
    return 0;
  }
  X509_OBJECT* held = X509_OBJECT_retrieve_by_subject(
      X509_STORE_get0_objects(store), X509_LU_X509, name);
  X509* cert = held != nullptr ? X509_OBJECT_get0_X509(held) : nullptr;
  const bool set = cert != nullptr && X509_OBJECT_set1_X509(ret, cert) == 1;
  if (set) {
    X509_free(cert);  // the store keeps it; the answer borrows it
  }
  X509_STORE_unlock(store);
  return set ? 1 : 0;
}

void free_bundle(X509_LOOKUP* lookup) {
  delete static_cast<Bundle*>(X509_LOOKUP_get_method_data(lookup));
  (void)X509_LOOKUP_set_method_data(lookup, nullptr);
}

// One method for the process, made on first use and never freed: stores
// made from it may live until exit.
X509_LOOKUP_METHOD* bundle_method() {
  static X509_LOOKUP_METHOD* const method = [] {
    X509_LOOKUP_METHOD* m = X509_LOOKUP_meth_new("bundle file, on demand");
    if (m != nullptr &&
        (X509_LOOKUP_meth_set_get_by_subject(m, by_subject) != 1 ||
         X509_LOOKUP_meth_set_free(m, free_bundle) != 1)) {
      X509_LOOKUP_meth_free(m);
      m = nullptr;
    }
    return m;
  }();
  return method;
}

}  // namespace

std::size_t add_bundle_lookup(X509_STORE* store, const std::string& file) {
  auto bundle = std::make_unique<Bundle>();
  std::string reason;
  if (!read_file(file.c_str(), bundle->text, reason)) {
    return 0;
  }
  index_blocks(*bundle);
  const size_t count = bundle->entries.size();
  if (count == 0) {
    return 0;
  }
  X509_LOOKUP_METHOD* method = bundle_method();
  X509_LOOKUP* lookup =
      method != nullptr ? X509_STORE_add_lookup(store, method) : nullptr;
  // The store gives back a lookup it has already for this method: one
  // bundle a store.
  if (lookup != nullptr && X509_LOOKUP_get_method_data(lookup) == nullptr &&
      X509_LOOKUP_set_method_data(lookup, bundle.get()) == 1) {
    (void)bundle.release();  // the lookup's now, freed with the store
    return count;
  }
  // No anchor is lost for want of the lookup: the file is loaded whole.
  (void)X509_STORE_load_file(store, file.c_str());
  return count;
}

}  // namespace support
