#include "certcheck/containers.h"

#include <openssl/err.h>
#include <openssl/provider.h>

#include <climits>

namespace certcheck {
namespace {

// d2i takes a long length and moves its pointer on; the bytes stay put.
template <typename T>
std::unique_ptr<T, OpenSslFree> parse_der(std::string_view bytes,
                                          T* (*d2i)(T**, const unsigned char**,
                                                    long)) {
  if (bytes.empty() || bytes.size() > static_cast<size_t>(INT_MAX)) {
    return nullptr;
  }
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  return std::unique_ptr<T, OpenSslFree>(
      d2i(nullptr, &p, static_cast<long>(bytes.size())));
}

void push_reference(CertificateList& list, X509* cert) {
  if (cert != nullptr && X509_up_ref(cert) == 1) {
    list.emplace_back(cert);
  }
}

// A password to try: a pointer and a length, null for "no password".
struct Attempt {
  const char* pass;
  int size;
};

bool verifies(PKCS12* p12, const Attempt& a) {
  return PKCS12_verify_mac(p12, a.pass, a.size) == 1;
}

// The legacy provider stays loaded for the rest of the process once a bag
// needed it; the default provider is loaded with it, since naming one
// provider would otherwise leave the default one out.
bool load_legacy_provider() {
  static const bool loaded =
      OSSL_PROVIDER_load(nullptr, "default") != nullptr &&
      OSSL_PROVIDER_load(nullptr, "legacy") != nullptr;
  return loaded;
}

SafeBagStackPtr decrypted_bags(PKCS7* p7, const Attempt& a) {
  SafeBagStackPtr bags(PKCS12_unpack_p7encdata(p7, a.pass, a.size));
  if (!bags && load_legacy_provider()) {
    ERR_clear_error();
    bags.reset(PKCS12_unpack_p7encdata(p7, a.pass, a.size));
  }
  return bags;
}

// Certificate bags become certificates; nested safe contents are walked,
// to a bounded depth so that a crafted file cannot exhaust the stack.
void collect(const STACK_OF(PKCS12_SAFEBAG)* bags, CertificateList& out,
             int depth) {
  for (int i = 0; i < sk_PKCS12_SAFEBAG_num(bags); ++i) {
    const PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags, i);
    const int type = PKCS12_SAFEBAG_get_nid(bag);
    if (type == NID_certBag &&
        PKCS12_SAFEBAG_get_bag_nid(bag) == NID_x509Certificate) {
      X509Ptr cert(PKCS12_SAFEBAG_get1_cert(bag));
      if (cert) {
        out.push_back(std::move(cert));
      }
    } else if (type == NID_safeContentsBag && depth < 8) {
      collect(PKCS12_SAFEBAG_get0_safes(bag), out, depth + 1);
    }
  }
}

Pkcs12Certificates open_with(PKCS12* p12, const Attempt& a) {
  Pkcs12Certificates result;
  const Pkcs7StackPtr safes(PKCS12_unpack_authsafes(p12));
  if (!safes) {
    return result;
  }
  for (int i = 0; i < sk_PKCS7_num(safes.get()); ++i) {
    PKCS7* p7 = sk_PKCS7_value(safes.get(), i);
    SafeBagStackPtr bags;
    if (PKCS7_type_is_data(p7)) {
      bags.reset(PKCS12_unpack_p7data(p7));
    } else if (PKCS7_type_is_encrypted(p7)) {
      bags = decrypted_bags(p7, a);
      if (!bags) {
        result.outcome = Pkcs12Outcome::undecryptable;
        result.certificates.clear();
        return result;
      }
    } else {
      continue;  // enveloped safes need a private key; none is at hand
    }
    if (!bags) {
      result.certificates.clear();
      return result;
    }
    collect(bags.get(), result.certificates, 0);
  }
  result.outcome = Pkcs12Outcome::opened;
  return result;
}

}  // namespace

X509Ptr der_certificate(std::string_view bytes) {
  return parse_der<X509>(bytes, d2i_X509);
}

Pkcs7Ptr der_pkcs7(std::string_view bytes) {
  return parse_der<PKCS7>(bytes, d2i_PKCS7);
}

Pkcs12Ptr der_pkcs12(std::string_view bytes) {
  return parse_der<PKCS12>(bytes, d2i_PKCS12);
}

CertificateList pkcs7_certificates(const PKCS7* p7) {
  CertificateList list;
  const STACK_OF(X509)* certs = nullptr;
  if (p7 != nullptr && PKCS7_type_is_signed(p7) && p7->d.sign != nullptr) {
    certs = p7->d.sign->cert;
  }
  for (int i = 0; i < sk_X509_num(certs); ++i) {
    push_reference(list, sk_X509_value(certs, i));
  }
  return list;
}

Pkcs12Certificates pkcs12_certificates(PKCS12* p12, const Secret* password) {
  // The empty password and no password at all are both common defaults.
  Attempt attempts[3] = {{"", 0}, {nullptr, 0}, {nullptr, 0}};
  int count = 2;
  if (password != nullptr) {
    attempts[count++] = {password->c_str(), password->size()};
  }
  if (PKCS12_mac_present(p12) == 1) {
    for (int i = 0; i < count; ++i) {
      if (verifies(p12, attempts[i])) {
        ERR_clear_error();
        return open_with(p12, attempts[i]);
      }
    }
    ERR_clear_error();
    return {Pkcs12Outcome::locked, {}};
  }
  // Without a MAC, the password that decrypts the bags is the right one.
  Pkcs12Certificates result{Pkcs12Outcome::locked, {}};
  for (int i = 0; i < count; ++i) {
    result = open_with(p12, attempts[i]);
    ERR_clear_error();
    if (result.outcome == Pkcs12Outcome::opened) {
      return result;
    }
  }
  if (result.outcome == Pkcs12Outcome::undecryptable) {
    result.outcome = Pkcs12Outcome::locked;
  }
  return result;
}

}  // namespace certcheck
