#include "certcheck/certificate_fields.h"

#include <openssl/err.h>
#include <openssl/x509v3.h>

#include <climits>
#include <string>

namespace certcheck {

namespace {

// True when the fields encode to exactly the bytes read. The TBSCertificate
// comes from its cached bytes, as X509's does, so this holds when the outer
// SEQUENCE, the signature algorithm and the signature are DER; then the
// bytes read are the ones X509_digest hashes.
bool encodes_as_read(const CertificateFields* fields, std::string_view der) {
  const int size = i2d_CertificateFields(fields, nullptr);
  if (size <= 0 || static_cast<size_t>(size) != der.size()) {
    return false;
  }
  std::string encoded(der.size(), '\0');
  auto* out = reinterpret_cast<unsigned char*>(encoded.data());
  return i2d_CertificateFields(fields, &out) == size && encoded == der;
}

}  // namespace

CertificateFieldsPtr decode_certificate_fields(std::string_view der,
                                               size_t& used) {
  used = 0;
  if (der.empty() || der.size() > static_cast<size_t>(INT_MAX)) {
    return nullptr;
  }
  const auto* start = reinterpret_cast<const unsigned char*>(der.data());
  const unsigned char* p = start;
  CertificateFieldsPtr fields(
      d2i_CertificateFields(nullptr, &p, static_cast<long>(der.size())));
  if (fields) {
    used = static_cast<size_t>(p - start);
  }
  return fields;
}

bool fields_ca(const CertificateFields& fields) {
  // X509_get_ext_d2i is this call on the certificate's extensions.
  int critical = 0;
  auto* constraints = static_cast<BASIC_CONSTRAINTS*>(X509V3_get_d2i(
      fields.tbs->extensions, NID_basic_constraints, &critical, nullptr));
  const bool ca = constraints != nullptr && constraints->ca != 0;
  BASIC_CONSTRAINTS_free(constraints);
  return ca;
}

std::optional<CertificateRecord> record_without_x509(std::string_view der,
                                                     const JudgingTime& at) {
  // What the template reports when it declines is not the caller's error:
  // d2i_X509 then reports its own.
  ERR_set_mark();
  size_t used = 0;
  const CertificateFieldsPtr fields = decode_certificate_fields(der, used);
  der = der.substr(0, used);
  if (!fields || !encodes_as_read(fields.get(), der) ||
      X509_NAME_cmp(fields->tbs->subject, fields->tbs->issuer) == 0) {
    ERR_pop_to_mark();
    return std::nullopt;
  }
  const TbsFields& tbs = *fields->tbs;
  CertificateParts parts;
  parts.not_before = tbs.validity->notBefore;
  parts.not_after = tbs.validity->notAfter;
  parts.subject = tbs.subject;
  parts.issuer = tbs.issuer;
  parts.serial = tbs.serial;
  parts.extensions = tbs.extensions;
  parts.der = der;
  parts.ca = fields_ca(*fields);
  CertificateRecord record = make_record(parts, at);
  ERR_pop_to_mark();
  return record;
}

// The library's own X509_CINF and X509_PUBKEY, item for item, so that the
// template accepts what d2i_X509 accepts; only the key stays undecoded.
// cppcheck does not know OpenSSL's template macros, hence its one suppression.
// clang-format off
ASN1_SEQUENCE(SpkiFields) = {
    ASN1_SIMPLE(SpkiFields, algorithm, X509_ALGOR),
    ASN1_SIMPLE(SpkiFields, key, ASN1_BIT_STRING),
// cppcheck-suppress unknownMacro
} static_ASN1_SEQUENCE_END(SpkiFields)

ASN1_SEQUENCE_enc(TbsFields, enc, nullptr) = {
    ASN1_EXP_OPT(TbsFields, version, ASN1_INTEGER, 0),
    ASN1_SIMPLE(TbsFields, serial, ASN1_INTEGER),
    ASN1_SIMPLE(TbsFields, signature, X509_ALGOR),
    ASN1_SIMPLE(TbsFields, issuer, X509_NAME),
    ASN1_SIMPLE(TbsFields, validity, X509_VAL),
    ASN1_SIMPLE(TbsFields, subject, X509_NAME),
    ASN1_SIMPLE(TbsFields, key, SpkiFields),
    ASN1_IMP_OPT(TbsFields, issuer_uid, ASN1_BIT_STRING, 1),
    ASN1_IMP_OPT(TbsFields, subject_uid, ASN1_BIT_STRING, 2),
    ASN1_EXP_SEQUENCE_OF_OPT(TbsFields, extensions, X509_EXTENSION, 3),
} static_ASN1_SEQUENCE_END_ref(TbsFields, TbsFields)

ASN1_SEQUENCE(CertificateFields) = {
    ASN1_SIMPLE(CertificateFields, tbs, TbsFields),
    ASN1_SIMPLE(CertificateFields, signature_algorithm, X509_ALGOR),
    ASN1_SIMPLE(CertificateFields, signature, ASN1_BIT_STRING),
} ASN1_SEQUENCE_END(CertificateFields)

IMPLEMENT_ASN1_FUNCTIONS(CertificateFields)

}  // namespace certcheck
