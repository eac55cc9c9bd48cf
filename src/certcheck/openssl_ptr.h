// Owning handles for the OpenSSL objects this program creates.
#pragma once

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/ocsp.h>
#include <openssl/opensslv.h>
#include <openssl/pkcs12.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <memory>

namespace certcheck {

// The report's own certificate template (certificate_fields.h).
struct CertificateFields;
// Declared here so that OpenSslFree can call it while CertificateFields is still an incomplete
// type.
void CertificateFields_free(CertificateFields* p);

// Calls the free functions rather than taking their addresses, so it works
// for functions that are macros or DLL imports.
struct OpenSslFree {
  // unique_ptr's deleter calls operator() with a T*, so overload resolution picks the free
  // function that matches the handle's pointer type.
  void operator()(X509* p) const { X509_free(p); }
  void operator()(X509_CRL* p) const { X509_CRL_free(p); }
  void operator()(BIO* p) const { BIO_free(p); }
  void operator()(X509_STORE* p) const { X509_STORE_free(p); }
  void operator()(X509_STORE_CTX* p) const { X509_STORE_CTX_free(p); }
  void operator()(ASN1_TIME* p) const { ASN1_TIME_free(p); }
  void operator()(BIGNUM* p) const { BN_free(p); }
  // For strings that OpenSSL allocates; freeing them with delete or free() would not match their
  // allocator.
  void operator()(char* p) const { OPENSSL_free(p); }
  void operator()(PKCS7* p) const { PKCS7_free(p); }
  void operator()(PKCS12* p) const { PKCS12_free(p); }
  void operator()(EVP_ENCODE_CTX* p) const { EVP_ENCODE_CTX_free(p); }
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
  void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
  void operator()(PBEPARAM* p) const { PBEPARAM_free(p); }
  void operator()(PBE2PARAM* p) const { PBE2PARAM_free(p); }
  // Routes the report's own type through the same functor, so CertificateFieldsPtr behaves like
  // the OpenSSL handles.
  void operator()(CertificateFields* p) const { CertificateFields_free(p); }
  void operator()(PBKDF2PARAM* p) const { PBKDF2PARAM_free(p); }
#if OPENSSL_VERSION_NUMBER >= 0x30400000L
  // Compiled only when OPENSSL_VERSION_NUMBER reaches the checked value, and so is Pbmac1ParamPtr
  // below.
  void operator()(PBMAC1PARAM* p) const { PBMAC1PARAM_free(p); }
#endif
  // GENERAL_NAMES is itself a stack; its free function releases the names it holds as well.
  void operator()(GENERAL_NAMES* p) const { GENERAL_NAMES_free(p); }
  void operator()(AUTHORITY_INFO_ACCESS* p) const {
    AUTHORITY_INFO_ACCESS_free(p);
  }
  // pop_free frees each certificate and then the stack, so an X509StackPtr must hold only
  // certificates it owns.
  void operator()(STACK_OF(X509)* p) const { sk_X509_pop_free(p, X509_free); }
  void operator()(OCSP_RESPONSE* p) const { OCSP_RESPONSE_free(p); }
  void operator()(OCSP_BASICRESP* p) const { OCSP_BASICRESP_free(p); }
  void operator()(OCSP_CERTID* p) const { OCSP_CERTID_free(p); }
  void operator()(TLS_FEATURE* p) const { TLS_FEATURE_free(p); }
  // Like the X509 stack: every PKCS7 in it is freed with the stack.
  void operator()(STACK_OF(PKCS7)* p) const {
    sk_PKCS7_pop_free(p, PKCS7_free);
  }
  // Every safe bag is freed along with the stack.
  void operator()(STACK_OF(PKCS12_SAFEBAG)* p) const {
    sk_PKCS12_SAFEBAG_pop_free(p, PKCS12_SAFEBAG_free);
  }
};

// OpenSslPtr<T> owns one T and frees it with T's own free function.
template <typename T>
using OpenSslPtr = std::unique_ptr<T, OpenSslFree>;

using X509Ptr = OpenSslPtr<X509>;
using CrlPtr = OpenSslPtr<X509_CRL>;
using BioPtr = OpenSslPtr<BIO>;
using StorePtr = OpenSslPtr<X509_STORE>;
using StoreCtxPtr = OpenSslPtr<X509_STORE_CTX>;
using Asn1TimePtr = OpenSslPtr<ASN1_TIME>;
using BignumPtr = OpenSslPtr<BIGNUM>;
using Pkcs7Ptr = OpenSslPtr<PKCS7>;
using Pkcs12Ptr = OpenSslPtr<PKCS12>;
using EncodeCtxPtr = OpenSslPtr<EVP_ENCODE_CTX>;
using KeyPtr = OpenSslPtr<EVP_PKEY>;
using MdCtxPtr = OpenSslPtr<EVP_MD_CTX>;
using PbeParamPtr = OpenSslPtr<PBEPARAM>;
using Pbe2ParamPtr = OpenSslPtr<PBE2PARAM>;
using Pbkdf2ParamPtr = OpenSslPtr<PBKDF2PARAM>;
using CertificateFieldsPtr = OpenSslPtr<CertificateFields>;
#if OPENSSL_VERSION_NUMBER >= 0x30400000L
using Pbmac1ParamPtr = OpenSslPtr<PBMAC1PARAM>;
#endif
// Stacks that own their elements.
using X509StackPtr = OpenSslPtr<STACK_OF(X509)>;
using Pkcs7StackPtr = OpenSslPtr<STACK_OF(PKCS7)>;
using SafeBagStackPtr = OpenSslPtr<STACK_OF(PKCS12_SAFEBAG)>;
using OpenSslString = OpenSslPtr<char>;  // OPENSSL_malloc'd
using GeneralNamesPtr = OpenSslPtr<GENERAL_NAMES>;
using InfoAccessPtr = OpenSslPtr<AUTHORITY_INFO_ACCESS>;
using OcspResponsePtr = OpenSslPtr<OCSP_RESPONSE>;
using OcspBasicPtr = OpenSslPtr<OCSP_BASICRESP>;
using OcspCertIdPtr = OpenSslPtr<OCSP_CERTID>;
using TlsFeaturePtr = OpenSslPtr<TLS_FEATURE>;

// A stack whose elements belong to someone else: only the stack is freed.
struct BorrowedStackFree {
  // Frees the stack but not its certificates. signature_fault pushes the caller's issuer into such
  // a stack, and that issuer must outlive the call.
  void operator()(STACK_OF(X509)* p) const { sk_X509_free(p); }
};
using BorrowedX509Stack = std::unique_ptr<STACK_OF(X509), BorrowedStackFree>;

}  // namespace certcheck
