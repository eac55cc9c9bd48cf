#include "certcheck/pkcs12_reader.h"

#include <openssl/err.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/x509.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string_view>
#include <utility>

#include "certcheck/containers.h"

namespace certcheck {
namespace {

// The parameters of an algorithm, decoded as T; null when they are not a
// SEQUENCE that decodes.
template <typename T>
OpenSslPtr<T> parameters(const X509_ALGOR* alg,
                         T* (*d2i)(T**, const unsigned char**, long)) {
  const ASN1_OBJECT* oid = nullptr;
  int type = 0;
  const void* value = nullptr;
  X509_ALGOR_get0(&oid, &type, &value, alg);
  if (type != V_ASN1_SEQUENCE || value == nullptr) {
    return nullptr;
  }
  const auto* sequence = static_cast<const ASN1_STRING*>(value);
  return parse_der<T>(
      std::string_view(
          reinterpret_cast<const char*>(ASN1_STRING_get0_data(sequence)),
          static_cast<size_t>(std::max(ASN1_STRING_length(sequence), 0))),
      d2i);
}

int algorithm_nid(const X509_ALGOR* alg) {
  const ASN1_OBJECT* oid = nullptr;
  X509_ALGOR_get0(&oid, nullptr, nullptr, alg);
  return OBJ_obj2nid(oid);
}

// An absent count is 1; one that does not fit a long counts as too many.
long count_of(const ASN1_INTEGER* iterations) {
  if (iterations == nullptr) {
    return 1;
  }
  const long n = ASN1_INTEGER_get(iterations);
  return n < 0 ? LONG_MAX : n;
}

long pbkdf2_iterations(const X509_ALGOR* kdf) {
  if (kdf == nullptr || algorithm_nid(kdf) != NID_id_pbkdf2) {
    return 0;
  }
  const Pbkdf2ParamPtr p = parameters<PBKDF2PARAM>(kdf, d2i_PBKDF2PARAM);
  return p ? count_of(p->iter) : 0;
}

// The key derivation's count of an encrypted safe: PKCS#12's own PBE or
// PBES2 with PBKDF2. What cannot be read here fails in OpenSSL's hands.
long encryption_iterations(const PKCS7* p7) {
  if (p7->d.encrypted == nullptr || p7->d.encrypted->enc_data == nullptr) {
    return 0;
  }
  const X509_ALGOR* alg = p7->d.encrypted->enc_data->algorithm;
  if (alg == nullptr) {
    return 0;
  }
  if (algorithm_nid(alg) == NID_pbes2) {
    const Pbe2ParamPtr p = parameters<PBE2PARAM>(alg, d2i_PBE2PARAM);
    return p ? pbkdf2_iterations(p->keyfunc) : 0;
  }
  const PbeParamPtr p = parameters<PBEPARAM>(alg, d2i_PBEPARAM);
  return p ? count_of(p->iter) : 0;
}

long mac_iterations(const PKCS12* p12) {
  if (PKCS12_mac_present(p12) != 1) {
    return 0;
  }
  const X509_ALGOR* mac_algorithm = nullptr;
  const ASN1_INTEGER* iterations = nullptr;
  PKCS12_get0_mac(nullptr, &mac_algorithm, nullptr, &iterations, p12);
  long n = count_of(iterations);
#if OPENSSL_VERSION_NUMBER >= 0x30400000L
  // PBMAC1 keeps its count in its own key derivation.
  if (mac_algorithm != nullptr && algorithm_nid(mac_algorithm) == NID_pbmac1) {
    const Pbmac1ParamPtr p =
        parameters<PBMAC1PARAM>(mac_algorithm, d2i_PBMAC1PARAM);
    n = std::max(n, p ? pbkdf2_iterations(p->keyDerivationFunc) : 0);
  }
#else
  (void)mac_algorithm;
#endif
  return n;
}

// A password to try: a pointer and a length, null for "no password".
struct Attempt {
  const char* pass;
  int size;
};

bool verifies(PKCS12* p12, const Attempt& a) {
  return PKCS12_verify_mac(p12, a.pass, a.size) == 1;
}

SafeBagStackPtr decrypted_bags(PKCS7* p7, const Attempt& a) {
  SafeBagStackPtr bags(PKCS12_unpack_p7encdata(p7, a.pass, a.size));
  if (!bags && load_legacy_provider()) {
    ERR_clear_error();
    bags.reset(PKCS12_unpack_p7encdata(p7, a.pass, a.size));
  }
  return bags;
}

// The bag's friendlyName, a BMPString, becomes the certificate's alias as
// UTF-8, as PKCS12_parse sets it.
void keep_friendly_name(const PKCS12_SAFEBAG* bag, X509* cert) {
  const ASN1_TYPE* name = PKCS12_SAFEBAG_get0_attr(bag, NID_friendlyName);
  if (name == nullptr || name->type != V_ASN1_BMPSTRING) {
    return;
  }
  const ASN1_BMPSTRING* bmp = name->value.bmpstring;
  char* utf8 = OPENSSL_uni2utf8(bmp->data, bmp->length);
  if (utf8 != nullptr) {
    (void)X509_alias_set1(cert, reinterpret_cast<unsigned char*>(utf8),
                          static_cast<int>(std::strlen(utf8)));
    OPENSSL_free(utf8);
  }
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
        keep_friendly_name(bag, cert.get());
        out.push_back(std::move(cert));
      }
    } else if (type == NID_safeContentsBag && depth < 8) {
      collect(PKCS12_SAFEBAG_get0_safes(bag), out, depth + 1);
    }
  }
}

Pkcs12Certificates open_with(PKCS12* p12, const Attempt& a,
                             long max_iterations) {
  const Pkcs7StackPtr safes(PKCS12_unpack_authsafes(p12));
  if (!safes) {
    return {Pkcs12Outcome::unparsable, {}};
  }
  CertificateList certificates;
  for (int i = 0; i < sk_PKCS7_num(safes.get()); ++i) {
    PKCS7* p7 = sk_PKCS7_value(safes.get(), i);
    SafeBagStackPtr bags;
    if (PKCS7_type_is_data(p7)) {
      bags.reset(PKCS12_unpack_p7data(p7));
    } else if (PKCS7_type_is_encrypted(p7)) {
      if (const long n = encryption_iterations(p7); n > max_iterations) {
        return {Pkcs12Outcome::too_costly, {}, n};
      }
      bags = decrypted_bags(p7, a);
      if (!bags) {
        return {Pkcs12Outcome::undecryptable, {}};
      }
    } else {
      continue;  // enveloped safes need a private key; none is at hand
    }
    if (!bags) {
      return {Pkcs12Outcome::unparsable, {}};
    }
    collect(bags.get(), certificates, 0);
  }
  return {Pkcs12Outcome::opened, std::move(certificates)};
}

}  // namespace

// The handles are kept where the leak checkers see them, and the library
// frees both at exit.
bool load_legacy_provider() {
  static OSSL_PROVIDER* const kDefault = OSSL_PROVIDER_load(nullptr, "default");
  static OSSL_PROVIDER* const kLegacy = OSSL_PROVIDER_load(nullptr, "legacy");
  return kDefault != nullptr && kLegacy != nullptr;
}

Pkcs12Certificates pkcs12_certificates(PKCS12* p12,
                                       const Pkcs12Access& access) {
  // The empty password and no password at all are both common defaults.
  Attempt attempts[3] = {{"", 0}, {nullptr, 0}, {nullptr, 0}};
  int count = 2;
  if (access.password != nullptr) {
    attempts[count++] = {access.password, access.password_size};
  }
  if (const long n = mac_iterations(p12); n > access.max_iterations) {
    return {Pkcs12Outcome::too_costly, {}, n};
  }
  if (PKCS12_mac_present(p12) == 1) {
    for (int i = 0; i < count; ++i) {
      if (verifies(p12, attempts[i])) {
        ERR_clear_error();
        return open_with(p12, attempts[i], access.max_iterations);
      }
    }
    ERR_clear_error();
    return {Pkcs12Outcome::locked, {}};
  }
  // Without a MAC, the password that decrypts the bags is the right one.
  Pkcs12Certificates result{Pkcs12Outcome::locked, {}};
  for (int i = 0; i < count; ++i) {
    result = open_with(p12, attempts[i], access.max_iterations);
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

std::optional<std::string> pkcs12_entry_name(X509* cert) {
  int size = 0;
  const unsigned char* alias = X509_alias_get0(cert, &size);
  if (alias == nullptr) {
    return std::nullopt;
  }
  std::string name(reinterpret_cast<const char*>(alias),
                   static_cast<size_t>(size));
  // keytool keys PKCS#12 entries by the alias in lower case (ASCII here).
  for (char& ch : name) {
    if (ch >= 'A' && ch <= 'Z') {
      ch = static_cast<char>(ch - 'A' + 'a');
    }
  }
  return name;
}

}  // namespace certcheck
