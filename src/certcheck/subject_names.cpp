#include "certcheck/subject_names.h"

#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/x509v3.h>

#include <cstdio>

namespace certcheck {
namespace {

// One DER element: its tag, class and content, after ASN1_get_object has
// checked that the content lies within the bytes. Indefinite lengths are
// refused, as DER has none.
struct Element {
  int tag = 0;
  int tag_class = 0;
  bool constructed = false;
  std::string_view content;
};

bool next_element(std::string_view& bytes, Element& e) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const unsigned char* start = p;
  long length = 0;
  const int info = ASN1_get_object(&p, &length, &e.tag, &e.tag_class,
                                   static_cast<long>(bytes.size()));
  if ((info & 0x80) != 0 || info == (V_ASN1_CONSTRUCTED | 1)) {
    return false;
  }
  e.constructed = (info & V_ASN1_CONSTRUCTED) != 0;
  const auto header = static_cast<size_t>(p - start);
  e.content = bytes.substr(header, static_cast<size_t>(length));
  bytes.remove_prefix(header + static_cast<size_t>(length));
  return true;
}

void append_hex_group(std::string& text, unsigned group) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "%x", group);
  text += buffer;
}

std::string ipv4_text(const unsigned char* b) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
  return buffer;
}

std::string ipv6_text(const unsigned char* b) {
  unsigned groups[8];
  for (int i = 0; i < 8; ++i) {
    groups[i] = static_cast<unsigned>(b[2 * i]) << 8 | b[2 * i + 1];
  }
  // ::ffff:0:0/96, written with its IPv4 address (RFC 5952 section 5).
  if (groups[0] == 0 && groups[1] == 0 && groups[2] == 0 && groups[3] == 0 &&
      groups[4] == 0 && groups[5] == 0xffff) {
    return "::ffff:" + ipv4_text(b + 12);
  }
  // The first longest run of two or more zero groups.
  int best = -1;
  int best_length = 1;
  for (int i = 0; i < 8;) {
    int j = i;
    while (j < 8 && groups[j] == 0) {
      ++j;
    }
    if (j - i > best_length) {
      best = i;
      best_length = j - i;
    }
    i = j == i ? i + 1 : j;
  }
  std::string text;
  for (int i = 0; i < 8; ++i) {
    if (i == best) {
      text += "::";
      i += best_length - 1;
      continue;
    }
    if (!text.empty() && text.back() != ':') {
      text += ':';
    }
    append_hex_group(text, groups[i]);
  }
  return text;
}

// The GeneralNames of the extension's value; false when they are not DER.
bool read_general_names(std::string_view value, SubjectNames& names) {
  Element outer;
  if (!next_element(value, outer) || !value.empty() ||
      outer.tag != V_ASN1_SEQUENCE || outer.tag_class != V_ASN1_UNIVERSAL ||
      !outer.constructed) {
    return false;
  }
  std::string_view rest = outer.content;
  while (!rest.empty()) {
    Element name;
    if (!next_element(rest, name)) {
      return false;
    }
    if (name.tag_class != V_ASN1_CONTEXT_SPECIFIC || name.constructed) {
      continue;
    }
    if (name.tag == GEN_DNS) {
      names.dns.emplace_back(name.content);
    } else if (name.tag == GEN_IPADD) {
      std::string text = ip_address_text(name.content);
      if (!text.empty()) {
        names.ip.push_back(std::move(text));
      }
    }
  }
  return true;
}

}  // namespace

std::string ip_address_text(std::string_view bytes) {
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  if (bytes.size() == 4) {
    return ipv4_text(b);
  }
  if (bytes.size() == 16) {
    return ipv6_text(b);
  }
  return {};
}

SubjectNames subject_names(const STACK_OF(X509_EXTENSION) * extensions) {
  SubjectNames names;
  const int at = X509v3_get_ext_by_NID(extensions, NID_subject_alt_name, -1);
  if (at < 0 ||
      X509v3_get_ext_by_NID(extensions, NID_subject_alt_name, at) >= 0) {
    return names;
  }
  const ASN1_OCTET_STRING* value =
      X509_EXTENSION_get_data(X509v3_get_ext(extensions, at));
  const std::string_view bytes(
      reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)),
      static_cast<size_t>(ASN1_STRING_length(value)));
  // A value that is not DER is no caller's error.
  ERR_set_mark();
  const bool read = read_general_names(bytes, names);
  ERR_pop_to_mark();
  return read ? names : SubjectNames{};
}

}  // namespace certcheck
