#include "certcheck/subject_names.h"

#include <openssl/asn1.h>
#include <openssl/objects.h>
#include <openssl/x509v3.h>

#include <cstring>
#include <utility>

namespace certcheck {
namespace {

// One DER element: its identifier octet and its content, which lies within
// the bytes. Multi-octet tags and indefinite lengths are refused, as no
// GeneralName has the one and DER has not the other.
struct Element {
  unsigned char identifier = 0;
  std::string_view content;
};

bool next_element(std::string_view& bytes, Element& e) {
  if (bytes.size() < 2 || (bytes[0] & 0x1F) == 0x1F) {
    return false;
  }
  e.identifier = static_cast<unsigned char>(bytes[0]);
  size_t length = static_cast<unsigned char>(bytes[1]);
  size_t header = 2;
  if (length >= 0x80) {
    const size_t octets = length & 0x7F;
    if (octets == 0 || octets > 4 || bytes.size() < 2 + octets) {
      return false;
    }
    length = 0;
    for (size_t i = 0; i < octets; ++i) {
      length = length << 8 | static_cast<unsigned char>(bytes[2 + i]);
    }
    header += octets;
  }
  if (length > bytes.size() - header) {
    return false;
  }
  e.content = bytes.substr(header, length);
  bytes.remove_prefix(header + length);
  return true;
}

constexpr char kHexDigits[] = "0123456789abcdef";

void append_hex_group(std::string& text, unsigned group) {
  bool started = false;
  for (int shift = 12; shift >= 0; shift -= 4) {
    const unsigned digit = group >> shift & 0xF;
    if (digit != 0 || started || shift == 0) {
      text += kHexDigits[digit];
      started = true;
    }
  }
}

void append_decimal(std::string& text, unsigned byte) {
  if (byte >= 100) {
    text += static_cast<char>('0' + byte / 100);
  }
  if (byte >= 10) {
    text += static_cast<char>('0' + byte / 10 % 10);
  }
  text += static_cast<char>('0' + byte % 10);
}

std::string ipv4_text(const unsigned char* b) {
  std::string text;
  for (int i = 0; i < 4; ++i) {
    if (i != 0) {
      text += '.';
    }
    append_decimal(text, b[i]);
  }
  return text;
}

std::string ipv6_text(const unsigned char* b) {
  unsigned groups[8];
  for (size_t i = 0; i < 8; ++i) {
    groups[i] = static_cast<unsigned>(b[2 * i]) << 8 | b[2 * i + 1];
  }
  // ::ffff:0:0/96, written with its IPv4 address (RFC 5952 section 5).
  if (groups[0] == 0 && groups[1] == 0 && groups[2] == 0 && groups[3] == 0 &&
      groups[4] == 0 && groups[5] == 0xffff) {
    return "::ffff:" + ipv4_text(b + 12);
  }
  // The first longest run of two or more zero groups becomes "::".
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
  text.reserve(39);  // eight groups of four digits and their colons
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

// [2] IMPLICIT IA5String and [7] IMPLICIT OCTET STRING, primitive.
constexpr unsigned char kDnsName = 0x80 | GEN_DNS;
constexpr unsigned char kIpAddress = 0x80 | GEN_IPADD;

// The GeneralNames of the extension's value; false when they are not DER.
// The names are counted first, so that each list is allocated once.
bool read_general_names(std::string_view value, SubjectNames& names) {
  Element outer;
  // SEQUENCE, constructed.
  if (!next_element(value, outer) || !value.empty() ||
      outer.identifier != 0x30) {
    return false;
  }
  size_t dns = 0;
  size_t ip = 0;
  for (std::string_view rest = outer.content; !rest.empty();) {
    Element name;
    if (!next_element(rest, name)) {
      return false;
    }
    dns += name.identifier == kDnsName ? 1 : 0;
    ip += name.identifier == kIpAddress ? 1 : 0;
  }
  names.dns.reserve(dns);
  names.ip.reserve(ip);
  for (std::string_view rest = outer.content; !rest.empty();) {
    Element name;
    (void)next_element(rest, name);
    if (name.identifier == kDnsName) {
      names.dns.emplace_back(name.content);
    } else if (name.identifier == kIpAddress) {
      std::string text = ip_address_text(name.content);
      if (!text.empty()) {
        names.ip.push_back(std::move(text));
      }
    }
  }
  return true;
}

// The content octets of 2.5.29.17, id-ce-subjectAltName.
constexpr unsigned char kAltNameOid[] = {0x55, 0x1D, 0x11};

bool is_alt_name(const X509_EXTENSION* ext) {
  const ASN1_OBJECT* oid =
      X509_EXTENSION_get_object(const_cast<X509_EXTENSION*>(ext));
  return OBJ_length(oid) == sizeof kAltNameOid &&
         std::memcmp(OBJ_get0_data(oid), kAltNameOid, sizeof kAltNameOid) == 0;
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

SubjectNames subject_names(const STACK_OF(X509_EXTENSION)* extensions) {
  SubjectNames names;
  // The extension's OID is compared as bytes, in one pass: the library's
  // lookup by NID costs a table search for every extension.
  const X509_EXTENSION* found = nullptr;
  for (int i = 0; i < sk_X509_EXTENSION_num(extensions); ++i) {
    const X509_EXTENSION* ext = sk_X509_EXTENSION_value(extensions, i);
    if (is_alt_name(ext)) {
      if (found != nullptr) {
        return names;
      }
      found = ext;
    }
  }
  if (found == nullptr) {
    return names;
  }
  const ASN1_OCTET_STRING* value =
      X509_EXTENSION_get_data(const_cast<X509_EXTENSION*>(found));
  const std::string_view bytes(
      reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)),
      static_cast<size_t>(ASN1_STRING_length(value)));
  if (!read_general_names(bytes, names)) {
    names = {};
  }
  return names;
}

}  // namespace certcheck
