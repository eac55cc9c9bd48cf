/*
 * Decodes DER certificates, PKCS#7 and PKCS#12 through parse_der, and copies the certificates and
 * CRLs of a PKCS#7 SignedData into lists the caller owns. The PKCS#7 itself is left untouched.
 */
#include "certcheck/containers.h"

namespace certcheck {
namespace {

// Takes a reference of its own with X509_up_ref before the list's X509Ptr holds it, so freeing the
// list and freeing the PKCS#7 each drop only their own reference. A null entry or a failed up_ref
// is skipped.
void push_reference(CertificateList& list, X509* cert) {
  if (cert != nullptr && X509_up_ref(cert) == 1) {
    list.emplace_back(cert);
  }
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

std::vector<std::string> pkcs7_crls(const PKCS7* p7) {
  std::vector<std::string> list;
  const STACK_OF(X509_CRL)* crls = nullptr;
  if (p7 != nullptr && PKCS7_type_is_signed(p7) && p7->d.sign != nullptr) {
    crls = p7->d.sign->crl;
  }
  // With no SignedData, crls stays null, sk_X509_CRL_num gives -1 and the loop never runs.
  for (int i = 0; i < sk_X509_CRL_num(crls); ++i) {
    unsigned char* der = nullptr;
    const int size = i2d_X509_CRL(sk_X509_CRL_value(crls, i), &der);
    if (size > 0) {
      list.emplace_back(reinterpret_cast<const char*>(der),
                        static_cast<size_t>(size));
    }
    OPENSSL_free(der);
  }
  return list;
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

}  // namespace certcheck
