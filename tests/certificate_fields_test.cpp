/*
 * Checks that certcheck's template decoder, behind record_without_x509 and
 * decode_certificate_fields, gives the same CertificateRecord as the d2i_X509 path, and that it
 * declines where only X509 can judge. SetUpTestSuite makes one root key, one leaf key and a
 * self-signed root for the whole suite, and TearDownTestSuite frees them. issued() mints
 * certificates under that root, and resign() signs again after a test edits one. Each test
 * serializes with to_der, reads the bytes both ways and compares them with differing_field, whose
 * empty result means no field differs. ip_address_text's text form is checked alone.
 */
#include "certcheck/certificate_fields.h"

#include <gtest/gtest.h>
#include <openssl/x509v3.h>

#include <optional>
#include <string>
#include <vector>

#include "certcheck/containers.h"
#include "certcheck/subject_names.h"
#include "support/record_fields.h"
#include "support/test_pki.h"

namespace {

using certcheck::CertificateRecord;
using namespace test_pki;

// What d2i_X509 makes of the bytes, as the report would record it.
std::optional<CertificateRecord> x509_record(const std::string& der,
                                             const certcheck::JudgingTime& at) {
  // der_certificate gives null for bytes it cannot parse, so has_value here says whether d2i_X509
  // accepted them.
  const X509Ptr cert = certcheck::der_certificate(der);
  if (!cert) {
    return std::nullopt;
  }
  return certcheck::make_record(cert.get(), at);
}

bool template_accepts(const std::string& der) {
  // used is an out-parameter filled by the decoder; only whether a fields object comes back
  // matters here.
  size_t used = 0;
  return certcheck::decode_certificate_fields(der, used) != nullptr;
}

class CertificateFieldsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // release() hands ownership to the raw statics, which TearDownTestSuite frees after the last
    // test.
    root_key_ = make_key().release();
    key_ = make_key().release();
    root_ = make_cert({.subject = "root", .key = root_key_, .is_ca = true}).release();
  }
  static void TearDownTestSuite() {
    X509_free(root_);
    EVP_PKEY_free(key_);
    EVP_PKEY_free(root_key_);
  }
  // A certificate the root issued, the rest as given.
  static X509Ptr issued(CertParams params) {
    // Any key or issuer in params is overwritten, so every certificate issued here carries key_
    // and is signed by root_key_.
    params.key = key_;
    params.issuer = root_;
    params.issuer_key = root_key_;
    return make_cert(params);
  }
  static void resign(X509* cert) {
    // An added or edited extension leaves the old signature covering different bytes, so the
    // certificate is signed again. An ASSERT failure here returns only from resign.
    ASSERT_GT(X509_sign(cert, root_key_, EVP_sha256()), 0);
  }
  static inline EVP_PKEY* root_key_ = nullptr;
  static inline EVP_PKEY* key_ = nullptr;
  static inline X509* root_ = nullptr;
  // Every test judges against this one time; at_.now is the current time when the fixture is
  // built.
  const certcheck::JudgingTime at_ =
      certcheck::judging_time(std::time(nullptr), 30 * kDay);
};

TEST_F(CertificateFieldsTest, RecordsAreTheOnesOfX509) {
  struct Case {
    const char* name;
    CertParams params;
  };
  const std::time_t now = at_.now;
  // The cases cover ends of validity, unparseable and extreme time texts, zero and negative
  // serials, a UTF-8 subject, and subjectAltNames mixing kinds.
  const Case kCases[] = {
      {"leaf", {.subject = "ee"}},
      {"ca", {.subject = "ca", .is_ca = true, .key_usage = "keyCertSign"}},
      {"no_basic_constraints", {.subject = "ee", .basic_constraints = false}},
      {"expired", {.subject = "ee", .not_before = -2 * kDay, .not_after = -kDay}},
      {"expiring", {.subject = "ee", .not_after = 3 * kDay}},
      {"not_yet_valid", {.subject = "ee", .not_before = kDay}},
      {"bad_time", {.subject = "ee", .raw_not_after = "20301301000000Z"}},
      {"year_9999", {.subject = "ee", .raw_not_after = "99991231235959Z"}},
      {"before_1970",
       {.subject = "ee", .raw_not_before = "19691231235959Z",
        .raw_not_after = generalized_time(now + kDay)}},
      {"serial_0", {.subject = "ee", .serial = 0}},
      {"negative_serial", {.subject = "ee", .serial = -5}},
      {"utf8_subject", {.subject = "\xC3\xA9t\xC3\xA9", .subject_type = MBSTRING_UTF8}},
      {"names",
       {.subject = "ee",
        .subject_alt_name = "DNS:b.test,IP:127.0.0.1,email:a@b.test,DNS:*.a.test,IP:2001:db8::1,"
                            "URI:https://c.test/"}},
      {"names_without_dns", {.subject = "ee", .subject_alt_name = "email:a@b.test"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string der = to_der(issued(c.params).get());
    const std::optional<CertificateRecord> fast = certcheck::record_without_x509(der, at_);
    const std::optional<CertificateRecord> slow = x509_record(der, at_);
    ASSERT_TRUE(fast.has_value());
    ASSERT_TRUE(slow.has_value());
    // Both readers must give a record, and the two must agree field by field. Since root_ issued
    // each certificate, none may be marked self-signed.
    EXPECT_EQ(differing_field(*fast, *slow), "");
    EXPECT_EQ(fast->self_signed, false);
  }
}

// The subjectAltName's DNS names and IP addresses, in its order, whichever
// way the certificate is read; other kinds of name are left out.
TEST_F(CertificateFieldsTest, NamesComeInTheCertificatesOrder) {
  struct Case {
    const char* name;
    std::string alt_name;
    std::vector<std::string> dns, ip;
  };
  // "IP:::1" is the IPv6 address "::1". Email and URI names must vanish from both lists without
  // disturbing the order of the others.
  const Case kCases[] = {
      {"none", "", {}, {}},
      {"mixed", "DNS:b.test,IP:10.0.0.1,email:a@b.test,DNS:a.test,IP:::1,DNS:c.test",
       {"b.test", "a.test", "c.test"}, {"10.0.0.1", "::1"}},
      {"other_kinds_alone", "email:a@b.test,URI:https://b.test/", {}, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const X509Ptr cert = issued({.subject = "ee", .subject_alt_name = c.alt_name});
    const std::optional<CertificateRecord> fast = certcheck::record_without_x509(to_der(cert.get()), at_);
    ASSERT_TRUE(fast.has_value());
    EXPECT_EQ(fast->dns_names, c.dns);
    EXPECT_EQ(fast->ip_addresses, c.ip);
    // The same certificate is read by make_record straight from the X509, without a DER round
    // trip.
    const CertificateRecord slow = certcheck::make_record(cert.get(), at_);
    EXPECT_EQ(slow.dns_names, c.dns);
    EXPECT_EQ(slow.ip_addresses, c.ip);
  }
}

// Two subjectAltName extensions, or one that is not DER, give no names, as
// X509_get_ext_d2i gives none.
TEST_F(CertificateFieldsTest, DoubledOrBrokenAltNamesGiveNone) {
  X509Ptr doubled = issued({.subject = "ee", .subject_alt_name = "DNS:a.test"});
  // Search index -1 finds the first subjectAltName. Its copy is appended, so the certificate
  // carries two subjectAltName extensions.
  X509_EXTENSION* copy = X509_EXTENSION_dup(X509_get_ext(doubled.get(), X509_get_ext_by_NID(
                                                                            doubled.get(), NID_subject_alt_name, -1)));
  ASSERT_NE(copy, nullptr);
  ASSERT_EQ(X509_add_ext(doubled.get(), copy, -1), 1);
  // X509_add_ext keeps its own duplicate, so the copy made above is freed here.
  X509_EXTENSION_free(copy);
  resign(doubled.get());
  X509Ptr broken = issued({.subject = "ee", .subject_alt_name = "DNS:a.test"});
  ASN1_OCTET_STRING* value =
      X509_EXTENSION_get_data(X509_get_ext(broken.get(), X509_get_ext_by_NID(broken.get(), NID_subject_alt_name, -1)));
  // The SEQUENCE says it is longer than it is.
  const std::string cut = "\x30\x7F\x82\x06a.test";
  ASSERT_EQ(ASN1_OCTET_STRING_set(value, reinterpret_cast<const unsigned char*>(cut.data()),
                                  static_cast<int>(cut.size())),
            1);
  resign(broken.get());
  // Each broken form must still yield a record from the template decoder, with no DNS names and
  // every field equal to X509's.
  for (X509* cert : {doubled.get(), broken.get()}) {
    const std::string der = to_der(cert);
    const std::optional<CertificateRecord> fast = certcheck::record_without_x509(der, at_);
    ASSERT_TRUE(fast.has_value());
    EXPECT_EQ(fast->dns_names, std::vector<std::string>{});
    const std::optional<CertificateRecord> slow = x509_record(der, at_);
    ASSERT_TRUE(slow.has_value());
    EXPECT_EQ(differing_field(*fast, *slow), "");
  }
}

TEST(IpAddressText, Rfc5952) {
  struct Case {
    std::vector<unsigned char> bytes;
    const char* text;
  };
  // Four bytes give a dotted quad. Sixteen give lowercase hex with the longest run of two or more
  // zero groups compressed. Any other length gives an empty string, as the three-byte case shows.
  const Case kCases[] = {
      {{127, 0, 0, 1}, "127.0.0.1"},
      {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, "::1"},
      {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "::"},
      {{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, "2001:db8::1"},
      // One zero group is not shortened; of two equal runs the first is.
      {{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1}, "2001:db8:0:1:1:1:1:1"},
      {{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1}, "2001:db8::1:0:0:1"},
      // The longest run wins over an earlier shorter one.
      {{0x20, 0x01, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1}, "2001:0:0:1::1"},
      {{0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0xAB, 0xCD, 0, 0x12, 0, 0, 0, 0}, "fe80::abcd:12:0:0"},
      {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 192, 0, 2, 1}, "::ffff:192.0.2.1"},
      {{1, 2, 3}, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(certcheck::ip_address_text(
                  std::string_view(reinterpret_cast<const char*>(c.bytes.data()), c.bytes.size())),
              c.text);
  }
}

// A certificate whose names match may be self-signed, which only its key can
// tell: such a one is left to d2i_X509.
TEST_F(CertificateFieldsTest, SelfIssuedCertificatesAreLeftToX509) {
  // other has root_'s name as both subject and issuer but carries key_, so only a signature check
  // can tell it apart from the self-signed root_.
  const X509Ptr other = make_cert({.subject = "root", .issuer = root_, .key = key_,
                                   .issuer_key = root_key_});
  for (const X509* cert : {static_cast<const X509*>(root_),
                           static_cast<const X509*>(other.get())}) {
    const std::string der = to_der(cert);
    // The template parses both certificates but gives no record, so self-signedness is left to
    // d2i_X509.
    EXPECT_TRUE(template_accepts(der));
    EXPECT_FALSE(certcheck::record_without_x509(der, at_).has_value());
  }
}

// EXFLAG_CA comes from one basicConstraints extension that decodes and says
// cA; two of them, or one that does not decode, give no CA.
TEST_F(CertificateFieldsTest, CaIsTheLibrarysFlag) {
  // The extra extension after those already given.
  auto with_extra = [&](CertParams params, X509_EXTENSION* extra) {
    // The extra extension goes after the ones params produced. The lambda takes ownership of
    // extra, frees it after X509_add_ext, and signs again.
    X509Ptr cert = issued(params);
    EXPECT_EQ(X509_add_ext(cert.get(), extra, -1), 1);
    X509_EXTENSION_free(extra);
    resign(cert.get());
    return cert;
  };
  auto constraints = [](const char* value) {
    // With no config and no context, this builds a basicConstraints extension from its text value
    // alone.
    return X509V3_EXT_conf_nid(nullptr, nullptr, NID_basic_constraints, value);
  };
  auto undecodable = [] {
    ASN1_OCTET_STRING* junk = ASN1_OCTET_STRING_new();
    // A one-byte value that does not decode as basicConstraints, carried under the
    // basicConstraints NID with critical 0.
    EXPECT_EQ(ASN1_OCTET_STRING_set(junk, reinterpret_cast<const unsigned char*>("\x05"), 1), 1);
    X509_EXTENSION* ext = X509_EXTENSION_create_by_NID(nullptr, NID_basic_constraints, 0, junk);
    ASN1_OCTET_STRING_free(junk);
    return ext;
  };
  struct Case {
    const char* name;
    X509Ptr cert;
    bool ca;
  };
  // Only ca_true gives a CA. Two decodable basicConstraints saying cA, or any undecodable one,
  // give none.
  Case cases[] = {
      {"ca_true", issued({.subject = "ca", .is_ca = true}), true},
      {"ca_false", issued({.subject = "ee"}), false},
      {"none", issued({.subject = "ee", .basic_constraints = false}), false},
      {"twice_true", with_extra({.is_ca = true}, constraints("CA:TRUE")), false},
      {"true_then_undecodable", with_extra({.is_ca = true}, undecodable()), false},
      {"undecodable_alone", with_extra({.basic_constraints = false}, undecodable()), false},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string der = to_der(c.cert.get());
    size_t used = 0;
    const certcheck::CertificateFieldsPtr fields =
        certcheck::decode_certificate_fields(der, used);
    ASSERT_TRUE(fields);
    EXPECT_EQ(certcheck::fields_ca(*fields), c.ca);
    // The decoder's answer and OpenSSL's EXFLAG_CA must both equal the expected flag, so the two
    // agree on every case.
    EXPECT_EQ((X509_get_extension_flags(c.cert.get()) & EXFLAG_CA) != 0, c.ca);
  }
}

// Bytes that are not the certificate's exact DER: the template accepts what
// d2i_X509 accepts, and gives a record only when its digest is the one of
// X509_digest.
TEST_F(CertificateFieldsTest, TheTemplateGivesWayToX509) {
  const std::string der = to_der(issued({.subject = "ee"}).get());
  // The long_form_length case rebuilds the header from der.substr(2), which relies on this
  // two-byte prefix.
  ASSERT_EQ(der.substr(0, 2), "\x30\x82");
  std::string key_as_octets = der;
  const size_t key_bits = der.find(std::string("\x03\x42\x00\x04", 4));
  ASSERT_NE(key_bits, std::string::npos);
  // Changing the first byte of the found key bits makes them read as another type, as the case
  // name says. Both readers must then refuse the certificate.
  key_as_octets[key_bits] = '\x04';
  struct Case {
    const char* name;
    std::string bytes;
    bool parses;
    bool record;
  };
  // Trailing bytes still parse and give a record. The long_form_length re-encoding parses but
  // gives no record, since its digest is not the minted certificate's. Truncated, retyped and
  // empty bytes fail both readers.
  const Case kCases[] = {
      {"as_minted", der, true, true},
      {"bytes_after_it", der + std::string("\0\1", 2), true, true},
      {"long_form_length", "\x30\x83" + std::string(1, '\0') + der.substr(2), true, false},
      {"key_bits_as_octet_string", key_as_octets, false, false},
      {"cut_short", der.substr(0, der.size() - 1), false, false},
      {"empty", "", false, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::optional<CertificateRecord> slow = x509_record(c.bytes, at_);
    EXPECT_EQ(slow.has_value(), c.parses);
    // The template must accept exactly the bytes d2i_X509 accepts. When it does give a record,
    // that record must match X509's field by field.
    EXPECT_EQ(template_accepts(c.bytes), c.parses);
    const std::optional<CertificateRecord> fast = certcheck::record_without_x509(c.bytes, at_);
    ASSERT_EQ(fast.has_value(), c.record);
    if (fast) {
      EXPECT_EQ(differing_field(*fast, *slow), "");
    }
  }
}

}  // namespace
