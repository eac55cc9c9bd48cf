// A certificate's fields decoded by an ASN.1 template of our own, which
// mirrors the library's X509 but leaves the public key undecoded and caches
// no extensions: what the report reads of most certificates costs a tenth
// of d2i_X509 with OpenSSL 3.0. Nothing here prints.
#pragma once

#include <openssl/asn1.h>
#include <openssl/asn1t.h>
#include <openssl/x509.h>

#include <cstddef>
#include <optional>
#include <string_view>

#include "certcheck/certificate_record.h"
#include "certcheck/openssl_ptr.h"

namespace certcheck {

// SubjectPublicKeyInfo with the key's bits left as they are; X509_PUBKEY
// would build an EVP_PKEY from them.
struct SpkiFields {
  X509_ALGOR* algorithm;
  ASN1_BIT_STRING* key;
};

// TBSCertificate, field for field as RFC 5280 has it.
struct TbsFields {
  ASN1_ENCODING enc;      // the bytes as read, which the digest covers
  ASN1_INTEGER* version;  // [0] EXPLICIT, absent for v1
  ASN1_INTEGER* serial;
  X509_ALGOR* signature;
  X509_NAME* issuer;
  X509_VAL* validity;
  X509_NAME* subject;
  SpkiFields* key;
  ASN1_BIT_STRING* issuer_uid;           // [1] IMPLICIT OPTIONAL
  ASN1_BIT_STRING* subject_uid;          // [2] IMPLICIT OPTIONAL
  STACK_OF(X509_EXTENSION)* extensions;  // [3] EXPLICIT OPTIONAL
};

struct CertificateFields {
  TbsFields* tbs;
  X509_ALGOR* signature_algorithm;
  ASN1_BIT_STRING* signature;
};

// cppcheck does not know OpenSSL's template macros.
// cppcheck-suppress unknownMacro
DECLARE_ASN1_FUNCTIONS(CertificateFields)

// CertificateFieldsPtr, which owns the fields, is in openssl_ptr.h.

// decode_certificate_fields decodes the certificate at the start of der, as
// d2i_X509 does (bytes after it are ignored), and sets used to its length.
// Null when the template rejects the bytes; the caller owns the result.
CertificateFieldsPtr decode_certificate_fields(std::string_view der,
                                               size_t& used);

// fields_ca is the library's EXFLAG_CA: one basicConstraints extension that
// decodes and says cA.
bool fields_ca(const CertificateFields& fields);

// record_without_x509 makes the record of the certificate at the start of
// der without an X509, when the fields can stand for it: the template
// decodes it, its re-encoding is the bytes read (so the digest is the one of
// X509_digest) and its subject and issuer differ (so it cannot be
// self-signed, and its key is not needed). Empty otherwise: the caller then
// gives the bytes to d2i_X509, which decides.
std::optional<CertificateRecord> record_without_x509(std::string_view der,
                                                     const JudgingTime& at);

}  // namespace certcheck
