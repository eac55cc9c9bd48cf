// Owning handles for the OpenSSL objects this program creates.
#pragma once

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/opensslv.h>
#include <openssl/pkcs12.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <memory>

namespace certcheck {

// The report's own certificate template (certificate_fields.h).
struct CertificateFields;
void CertificateFields_free(CertificateFields* p);

// Calls the free functions rather than taking their addresses, so it works
// for functions that are macros or DLL imports.
struct OpenSslFree {
  void operator()(X509* p) const { X509_free(p); }
  void operator()(BIO* p) const { BIO_free(p); }
  void operator()(X509_STORE* p) const { X509_STORE_free(p); }
  void operator()(X509_STORE_CTX* p) const { X509_STORE_CTX_free(p); }
  void operator()(ASN1_TIME* p) const { ASN1_TIME_free(p); }
  void operator()(BIGNUM* p) const { BN_free(p); }
  void operator()(char* p) const { OPENSSL_free(p); }
  void operator()(PKCS7* p) const { PKCS7_free(p); }
  void operator()(PKCS12* p) const { PKCS12_free(p); }
  void operator()(EVP_ENCODE_CTX* p) const { EVP_ENCODE_CTX_free(p); }
  void operator()(PBEPARAM* p) const { PBEPARAM_free(p); }
  void operator()(PBE2PARAM* p) const { PBE2PARAM_free(p); }
  void operator()(CertificateFields* p) const { CertificateFields_free(p); }
  void operator()(PBKDF2PARAM* p) const { PBKDF2PARAM_free(p); }
#if OPENSSL_VERSION_NUMBER >= 0x30400000L
  void operator()(PBMAC1PARAM* p) const { PBMAC1PARAM_free(p); }
#endif
  void operator()(STACK_OF(PKCS7)* p) const {
    sk_PKCS7_pop_free(p, PKCS7_free);
  }
  void operator()(STACK_OF(PKCS12_SAFEBAG)* p) const {
    sk_PKCS12_SAFEBAG_pop_free(p, PKCS12_SAFEBAG_free);
  }
};

using X509Ptr = std::unique_ptr<X509, OpenSslFree>;
using BioPtr = std::unique_ptr<BIO, OpenSslFree>;
using StorePtr = std::unique_ptr<X509_STORE, OpenSslFree>;
using StoreCtxPtr = std::unique_ptr<X509_STORE_CTX, OpenSslFree>;
using Asn1TimePtr = std::unique_ptr<ASN1_TIME, OpenSslFree>;
using BignumPtr = std::unique_ptr<BIGNUM, OpenSslFree>;
using Pkcs7Ptr = std::unique_ptr<PKCS7, OpenSslFree>;
using Pkcs12Ptr = std::unique_ptr<PKCS12, OpenSslFree>;
using EncodeCtxPtr = std::unique_ptr<EVP_ENCODE_CTX, OpenSslFree>;
using PbeParamPtr = std::unique_ptr<PBEPARAM, OpenSslFree>;
using Pbe2ParamPtr = std::unique_ptr<PBE2PARAM, OpenSslFree>;
using Pbkdf2ParamPtr = std::unique_ptr<PBKDF2PARAM, OpenSslFree>;
using CertificateFieldsPtr = std::unique_ptr<CertificateFields, OpenSslFree>;
#if OPENSSL_VERSION_NUMBER >= 0x30400000L
using Pbmac1ParamPtr = std::unique_ptr<PBMAC1PARAM, OpenSslFree>;
#endif
// Stacks that own their elements.
using Pkcs7StackPtr = std::unique_ptr<STACK_OF(PKCS7), OpenSslFree>;
using SafeBagStackPtr = std::unique_ptr<STACK_OF(PKCS12_SAFEBAG), OpenSslFree>;
using OpenSslString = std::unique_ptr<char, OpenSslFree>;  // OPENSSL_malloc'd

// A stack whose elements belong to someone else: only the stack is freed.
struct BorrowedStackFree {
  void operator()(STACK_OF(X509)* p) const { sk_X509_free(p); }
};
using BorrowedX509Stack = std::unique_ptr<STACK_OF(X509), BorrowedStackFree>;

}  // namespace certcheck
