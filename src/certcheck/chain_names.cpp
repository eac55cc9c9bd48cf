#include "certcheck/chain_names.h"

#include <openssl/x509v3.h>

#include <cstdio>

#include "certcheck/certificate_record.h"
#include "certcheck/openssl_ptr.h"
#include "certcheck/subject_names.h"

namespace certcheck {
namespace {

std::string ia5_text(const ASN1_IA5STRING* s) {
  return {reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)),
          static_cast<size_t>(ASN1_STRING_length(s))};
}

// IPv4 dotted; IPv6 as RFC 5952 writes it, the longest run of two or more
// zero groups shortened to "::".
std::string address_text(const ASN1_OCTET_STRING* ip) {
  const std::string text = ip_address_text(
      std::string_view(reinterpret_cast<const char*>(ASN1_STRING_get0_data(ip)),
                       static_cast<size_t>(ASN1_STRING_length(ip))));
  return text.empty() ? "?" : text;
}

// "DNS:a.test, IP:127.0.0.1", in the order the certificate lists them.
std::string san_text(X509* leaf) {
  const GeneralNamesPtr names(static_cast<GENERAL_NAMES*>(
      X509_get_ext_d2i(leaf, NID_subject_alt_name, nullptr, nullptr)));
  std::string text;
  for (int i = 0; names && i < sk_GENERAL_NAME_num(names.get()); ++i) {
    const GENERAL_NAME* name = sk_GENERAL_NAME_value(names.get(), i);
    std::string entry;
    if (name->type == GEN_DNS) {
      entry = "DNS:" + ia5_text(name->d.dNSName);
    } else if (name->type == GEN_IPADD) {
      entry = "IP:" + address_text(name->d.iPAddress);
    } else {
      continue;
    }
    text += (text.empty() ? "" : ", ") + entry;
  }
  return text;
}

// X509_check_ip_asc gives -2 for text that is no IP literal.
bool is_ip_literal(X509* leaf, const std::string& name) {
  return X509_check_ip_asc(leaf, name.c_str(), 0) != -2;
}

}  // namespace

bool name_fits(X509* leaf, const std::string& name) {
  if (is_ip_literal(leaf, name)) {
    return X509_check_ip_asc(leaf, name.c_str(), 0) == 1;
  }
  // As browsers match: a wildcard stands for a whole label, never part of
  // one ("ba*.example.com" matches nothing).
  return X509_check_host(leaf, name.data(), name.size(),
                         X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS, nullptr) == 1;
}

std::string name_problem_text(X509* leaf, const std::string& name) {
  std::string names = san_text(leaf);
  if (names.empty()) {
    names = "no subjectAltName, " +
            name_text(X509_get_subject_name(leaf)).value_or("");
  }
  return (is_ip_literal(leaf, name) ? "address " : "name ") + name +
         " not in the certificate (" + names + ")";
}

std::optional<std::string> ca_issuers_url(X509* cert) {
  const InfoAccessPtr access(static_cast<AUTHORITY_INFO_ACCESS*>(
      X509_get_ext_d2i(cert, NID_info_access, nullptr, nullptr)));
  for (int i = 0; access && i < sk_ACCESS_DESCRIPTION_num(access.get()); ++i) {
    const ACCESS_DESCRIPTION* ad = sk_ACCESS_DESCRIPTION_value(access.get(), i);
    if (OBJ_obj2nid(ad->method) == NID_ad_ca_issuers &&
        ad->location->type == GEN_URI) {
      return ia5_text(ad->location->d.uniformResourceIdentifier);
    }
  }
  return std::nullopt;
}

}  // namespace certcheck
