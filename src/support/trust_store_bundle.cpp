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

// One certificate block of the file: where its base64 lies, and its
// subject's DER, parsed only when a lookup's name may be it.
struct Entry {
  size_t begin = 0, end = 0;
  bool trusted = false;  // "TRUSTED CERTIFICATE": OpenSSL's trust settings
  std::string subject_der;
  std::string key;      // name_key's, or empty when it has none
  NamePtr subject;      // parsed on demand
  bool parsed = false;  // subject tried
  bool added = false;   // handed to the store already, or found unreadable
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
  // Line by line: each line's characters are appended at once.
  while (i < e.end && chars.size() < limit) {
    size_t run = i;
    while (run < e.end && text[run] != '\n' && text[run] != '\r' &&
           text[run] != ' ' && text[run] != '\t') {
      ++run;
    }
    chars.append(text, i, std::min(run - i, limit - chars.size()));
    i = run < e.end ? run + 1 : run;
  }
  if (i >= e.end && chars.size() % 4 != 0) {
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
bool header(const unsigned char* der, size_t n, size_t& at, unsigned char& tag,
            size_t& length) {
  if (at + 2 > n) {
    return false;
  }
  tag = der[at++];
  const size_t first = der[at++];
  if (first < 0x80) {
    length = first;
    return true;
  }
  const size_t bytes = first & 0x7f;
  if (bytes == 0 || bytes > 4 || at + bytes > n) {
    return false;
  }
  length = 0;
  for (size_t i = 0; i < bytes; ++i) {
    length = length << 8 | der[at++];
  }
  return true;
}

// The subject's DER of a certificate's DER, which may be cut short after
// it: the sixth field of the TBSCertificate, after the optional version.
// False when the DER ends before the subject does.
bool subject_of(const std::vector<unsigned char>& der, std::string& subject) {
  const unsigned char* d = der.data();
  const size_t n = der.size();
  size_t at = 0;
  unsigned char tag = 0;
  size_t length = 0;
  // The Certificate and TBSCertificate sequences: their headers only.
  for (int i = 0; i < 2; ++i) {
    if (!header(d, n, at, tag, length) || tag != 0x30) {
      return false;
    }
  }
  // [0] version, serialNumber, signature, issuer, validity.
  for (int field = 0; field < 5; ++field) {
    const size_t start = at;
    if (!header(d, n, at, tag, length) || length > n - at) {
      return false;
    }
    if (field == 0 && tag != 0xa0) {
      at = start;  // version 1: no version field
      continue;
    }
    at += length;
  }
  const size_t start = at;
  if (!header(d, n, at, tag, length) || tag != 0x30 || length > n - at) {
    return false;
  }
  subject.assign(reinterpret_cast<const char*>(d + start), at + length - start);
  return true;
}

// A key of a Name's DER that two names equal as X509_NAME_cmp compares them
// (canonically: strings as UTF-8, lower case, whitespace collapsed) always
// share: each RDN's attribute types, and each value's bytes with ASCII
// letters in lower case and all whitespace left out. Empty for a name with
// a value it cannot key that way (any string type but UTF8String and ASCII
// PrintableString, IA5String or VisibleString), which is compared in full.
std::string name_key(const unsigned char* d, size_t n) {
  size_t at = 0;
  unsigned char tag = 0;
  size_t length = 0;
  if (!header(d, n, at, tag, length) || tag != 0x30 || length != n - at) {
    return {};
  }
  std::string key;
  while (at < n) {
    size_t rdn_end = 0;
    if (!header(d, n, at, tag, length) || tag != 0x31 || length > n - at) {
      return {};
    }
    rdn_end = at + length;
    key.push_back('/');
    while (at < rdn_end) {
      size_t oid = 0, value = 0;
      if (!header(d, rdn_end, at, tag, length) || tag != 0x30 ||
          !header(d, rdn_end, at, tag, length) || tag != 0x06 ||
          length > rdn_end - at) {
        return {};
      }
      oid = at;
      key.append(reinterpret_cast<const char*>(d + oid), length);
      key.push_back('=');
      at += length;
      if (!header(d, rdn_end, at, tag, length) || length > rdn_end - at) {
        return {};
      }
      value = at;
      at += length;
      const bool utf8 = tag == V_ASN1_UTF8STRING;
      if (!utf8 && tag != V_ASN1_PRINTABLESTRING && tag != V_ASN1_IA5STRING &&
          tag != V_ASN1_VISIBLESTRING) {
        return {};
      }
      for (size_t i = value; i < at; ++i) {
        const unsigned char c = d[i];
        if (c >= 0x80 && !utf8) {
          return {};  // read as Latin-1: its UTF-8 differs
        }
        if (c == ' ' || (c >= '\t' && c <= '\r')) {
          continue;
        }
        key.push_back(
            static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
      }
      key.push_back(',');
    }
  }
  return key;
}

// The certificate blocks of the text, as PEM_X509_INFO_read_bio reads them,
// each with its subject. A subject lies in the first few hundred bytes (in
// Debian's bundle, within 490), so a first decoding stops there and only a
// longer one decodes it all.
void index_blocks(Bundle& bundle) {
  constexpr std::string_view kBegin = "-----BEGIN ";
  constexpr std::string_view kDashes = "-----";
  constexpr size_t kPrefix = 704;  // 11 lines of base64, 528 bytes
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
    Entry e;
    e.begin = body + 1;
    e.end = body_end;
    e.trusted = trusted;
    if (std::find(text.begin() + static_cast<std::ptrdiff_t>(e.begin),
                  text.begin() + static_cast<std::ptrdiff_t>(e.end),
                  ':') != text.begin() + static_cast<std::ptrdiff_t>(e.end)) {
      continue;  // PEM headers: not a plain certificate
    }
    if (subject_of(decode(text, e, kPrefix), e.subject_der) ||
        subject_of(decode(text, e, e.end - e.begin), e.subject_der)) {
      e.key =
          name_key(reinterpret_cast<const unsigned char*>(e.subject_der.data()),
                   e.subject_der.size());
      bundle.entries.push_back(std::move(e));
    }
  }
}

bool parsed_subject(Entry& e) {
  if (!e.parsed) {
    e.parsed = true;
    const auto* p =
        reinterpret_cast<const unsigned char*>(e.subject_der.data());
    e.subject.reset(
        d2i_X509_NAME(nullptr, &p, static_cast<long>(e.subject_der.size())));
  }
  return e.subject != nullptr;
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
  const unsigned char* der = nullptr;
  size_t der_length = 0;
  const std::string key = X509_NAME_get0_der(name, &der, &der_length) == 1
                              ? name_key(der, der_length)
                              : std::string();
  bool named = false;
  for (Entry& e : bundle->entries) {
    // Names whose keys differ differ; others are parsed and compared.
    if ((!key.empty() && !e.key.empty() && key != e.key) ||
        !parsed_subject(e) || X509_NAME_cmp(e.subject.get(), name) != 0) {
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
