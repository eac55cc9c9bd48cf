/*
 * Tests how CRLs in a file become records next to certificates. The status comes from thisUpdate
 * and nextUpdate, judged against a CRL window kept apart from the certificates' window. It also
 * checks PEM, DER and PKCS#7 input, the record fields a CRL fills, block and line numbering shared
 * with certificates, and signature checks against an anchor store. The fixture makes one key and
 * one CA certificate per suite, and crl() signs every test CRL with them. read() gathers each
 * record for_each_file_record emits under the fixture's judging time.
 */
#include "certcheck/crl_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "certcheck/file_records.h"
#include "support/test_pki.h"

namespace {

using certcheck::CertificateRecord;
using certcheck::Format;
using certcheck::RecordStatus;
using certcheck::Scope;
using namespace test_pki;

class CrlRecordTest : public ::testing::Test {
 protected:
  // release() moves ownership into the static raw pointers so the key and CA live across every
  // test of the suite; TearDownTestSuite frees them.
  static void SetUpTestSuite() {
    key_ = make_key().release();
    ca_ = make_cert({.subject = "ca", .key = key_, .is_ca = true}).release();
  }
  // Frees the CA certificate before the key it was made with.
  static void TearDownTestSuite() {
    X509_free(ca_);
    EVP_PKEY_free(key_);
  }
  // Overwrites any issuer and issuer_key the caller passed, so every CRL names ca_ and is signed
  // by key_; the signature cases rely on ca_ being the true issuer.
  static certcheck::CrlPtr crl(CrlParams params = {}) {
    params.issuer = ca_;
    params.issuer_key = key_;
    return make_crl(params);
  }
  // The records of the file's bytes, judged now with a window of 30 days.
  std::vector<CertificateRecord> read(const std::string& bytes, X509_STORE* anchors = nullptr) const {
    // The callback returns true for each record and the call's own result is dropped, so the tests
    // judge only the records gathered.
    std::vector<CertificateRecord> records;
    (void)certcheck::for_each_file_record(
        std::make_shared<const std::string>("f"), bytes, at_, {},
        [&](CertificateRecord&& r) {
          records.push_back(std::move(r));
          return true;
        },
        nullptr, anchors);
    return records;
  }
  static inline EVP_PKEY* key_ = nullptr;
  static inline X509* ca_ = nullptr;
  // Built per test from the clock with a 30-day certificate window; the CRL window is left to
  // judging_time's default, which the cases below show is 3 days.
  const certcheck::JudgingTime at_ = certcheck::judging_time(std::time(nullptr), 30 * kDay);
};

// nextUpdate stands for notAfter and thisUpdate for notBefore, as PEM and
// as DER.
TEST_F(CrlRecordTest, DatesGiveTheStatus) {
  // days_left and error are optional because a CRL without a usable nextUpdate has no day count,
  // and most rows expect no error.
  struct Case {
    const char* name;
    CrlParams params;
    RecordStatus status;
    std::optional<long> days_left;
    std::optional<std::string> error;
  };
  // Offsets are seconds from now, and half a day is added so the day count is whole whatever the
  // run's speed: 200.5 days gives 200, 30 days less half a day gives 29, and -0.5 day gives -1, so
  // days round down. 2.5 days lies inside the 3-day CRL window and is expiring, while 3.5 days is
  // valid even though days_left shows 3.
  const Case kCases[] = {
      {"valid",
       {.next_update = 200 * kDay + kDay / 2},
       RecordStatus::valid,
       200,
       std::nullopt},
      // The CRLs' window is 3 days, whatever the certificates' (30 days
      // here): a CRL made for 30 days is valid the day it is made.
      {"expiring",
       {.next_update = 2 * kDay + kDay / 2},
       RecordStatus::expiring,
       2,
       std::nullopt},
      {"outside_the_crl_window",
       {.next_update = 3 * kDay + kDay / 2},
       RecordStatus::valid,
       3,
       std::nullopt},
      // Made a minute before the row's clock reading, so a slow run (under
      // valgrind) cannot mint it after that reading.
      {"made_for_30_days",
       {.this_update = -60, .next_update = 30 * kDay - kDay / 2},
       RecordStatus::valid,
       29,
       std::nullopt},
      {"expired",
       {.this_update = -8 * kDay, .next_update = -kDay / 2},
       RecordStatus::expired,
       -1,
       std::nullopt},
      {"not_yet_valid",
       {.this_update = kDay, .next_update = 8 * kDay + kDay / 2},
       RecordStatus::not_yet_valid,
       8,
       std::nullopt},
      {"bad_time",
       {.raw_next_update = "20301301000000Z"},
       RecordStatus::bad_time,
       std::nullopt,
       std::nullopt},
      {"no_next_update",
       {.has_next_update = false},
       RecordStatus::valid,
       std::nullopt,
       "no nextUpdate"},
      {"no_next_update_yet_to_come",
       {.this_update = kDay, .has_next_update = false},
       RecordStatus::not_yet_valid,
       std::nullopt,
       "no nextUpdate"},
  };
  // One CRL per row, read both as PEM and as DER, so both decoders are held to the same
  // expectations.
  for (const Case& c : kCases) {
    const certcheck::CrlPtr made = crl(c.params);
    for (const bool pem : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (pem ? " pem" : " der"));
      const std::vector<CertificateRecord> got = read(pem ? crl_to_pem(made.get()) : crl_to_der(made.get()));
      ASSERT_EQ(got.size(), 1u);
      const CertificateRecord& r = got[0];
      EXPECT_EQ(r.scope, Scope::crl);
      EXPECT_EQ(r.status, c.status);
      EXPECT_EQ(r.days_left, c.days_left);
      EXPECT_EQ(r.error, c.error);
      EXPECT_EQ(r.format, pem ? Format::pem : Format::der);
      EXPECT_EQ(r.block, 1u);
      // The PEM block starts the file, so its line is 1; DER has no lines.
      EXPECT_EQ(r.line, pem ? std::optional<size_t>(1) : std::nullopt);
      // The expected dates come from the CRL's own fields through the same date_text, so they
      // follow whatever each row put there, the bad time included.
      const std::optional<certcheck::DateText> next = certcheck::date_text(X509_CRL_get0_nextUpdate(made.get()));
      EXPECT_EQ(r.not_after, next ? std::optional(next->text) : std::nullopt);
      EXPECT_EQ(r.not_after_seconds, next ? std::optional(next->seconds) : std::nullopt);
      // Dereferenced without a check because every row's CRL has a thisUpdate.
      EXPECT_EQ(r.not_before, certcheck::date_text(X509_CRL_get0_lastUpdate(made.get()))->text);
    }
  }
}

// --crl-days sets the CRLs' window and --days the certificates', neither
// the other's.
TEST_F(CrlRecordTest, TheCrlWindowIsApartFromTheCertificates) {
  // Both CRL and certificate have 20 days left. With the default CRL window the CRL is valid while
  // the 30-day certificate window makes the certificate expiring; a 21-day CRL window catches it;
  // a 1-day certificate window frees the certificate; a CRL window of 0 never marks it expiring.
  struct Case {
    const char* name;
    long window, crl_window;
    RecordStatus crl, certificate;
  };
  // A CRL and a certificate, each with 20 days left.
  const Case kCases[] = {
      {"defaults", 30 * kDay, certcheck::kCrlWindowSeconds, RecordStatus::valid,
       RecordStatus::expiring},
      {"crl_window_past_it", 30 * kDay, 21 * kDay, RecordStatus::expiring,
       RecordStatus::expiring},
      {"certificate_window_short", kDay, 21 * kDay, RecordStatus::expiring,
       RecordStatus::valid},
      {"crl_window_off", 30 * kDay, 0, RecordStatus::valid,
       RecordStatus::expiring},
  };
  const X509Ptr cert = make_cert({.subject = "leaf",
                                  .issuer = ca_,
                                  .key = key_,
                                  .issuer_key = key_,
                                  .not_after = 20 * kDay});
  // The CRL comes first, so got[0] is the CRL's record and got[1] the certificate's.
  const std::string text =
      crl_to_pem(crl({.next_update = 20 * kDay}).get()) + to_pem(cert.get());
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The third argument is the CRL window, the second the certificates'.
    const certcheck::JudgingTime at =
        certcheck::judging_time(std::time(nullptr), c.window, c.crl_window);
    std::vector<CertificateRecord> got;
    (void)certcheck::for_each_file_record(
        std::make_shared<const std::string>("f"), text, at, {},
        [&](CertificateRecord&& r) {
          got.push_back(std::move(r));
          return true;
        });
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].status, c.crl);
    EXPECT_EQ(got[1].status, c.certificate);
  }
}

// A CRL carried in PKCS#7, as DER or PEM, is the record the same CRL gives
// in PEM, after the certificates, and with the format pkcs7.
TEST_F(CrlRecordTest, CrlsInsidePkcs7AreRecords) {
  // Number 5 stays valid; number 6 ended a day ago and is expired.
  const certcheck::CrlPtr first = crl({.number = 5});
  const certcheck::CrlPtr second = crl({.next_update = -kDay, .number = 6});
  // The reference record of the same CRL read as plain PEM.
  const std::vector<CertificateRecord> alone = read(crl_to_pem(first.get()));
  ASSERT_EQ(alone.size(), 1u);
  for (const bool pem : {false, true}) {
    SCOPED_TRACE(pem ? "pem" : "der");
    const std::vector<CertificateRecord> got =
        read(to_pkcs7({ca_}, pem, {first.get(), second.get()}));
    // The certificate's record comes first, then one per CRL, each with its own block number
    // within the one PKCS#7.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].scope, Scope::certificate);
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].block, i + 1);
      EXPECT_EQ(got[i].format, Format::pkcs7);
    }
    // The CRLs are a SET OF, in the order of their encodings.
    const bool first_first = got[1].serial == "05";
    const CertificateRecord& valid = got[first_first ? 1 : 2];
    const CertificateRecord& expired = got[first_first ? 2 : 1];
    EXPECT_EQ(valid.scope, Scope::crl);
    EXPECT_EQ(valid.status, RecordStatus::valid);
    EXPECT_EQ(valid.serial, "05");
    // The digest matches the standalone CRL's, so it is taken over the CRL's own encoding, not the
    // PKCS#7 around it.
    EXPECT_EQ(valid.sha256, alone[0].sha256);
    EXPECT_EQ(valid.not_after, alone[0].not_after);
    EXPECT_EQ(expired.scope, Scope::crl);
    EXPECT_EQ(expired.status, RecordStatus::expired);
    EXPECT_EQ(expired.serial, "06");
  }
  // A PKCS#7 of CRLs alone holds something.
  const std::vector<CertificateRecord> crls_only =
      read(to_pkcs7({}, false, {first.get()}));
  ASSERT_EQ(crls_only.size(), 1u);
  EXPECT_EQ(crls_only[0].scope, Scope::crl);
}

TEST_F(CrlRecordTest, FieldsOfTheIssuerNumberAndDigest) {
  // The CRL number becomes the serial in uppercase hex padded to whole bytes: 0x2A01 gives "2A01",
  // as 5 gave "05" above.
  const certcheck::CrlPtr numbered = crl({.number = 0x2A01, .revoked_serial = 7});
  const std::string der = crl_to_der(numbered.get());
  const std::vector<CertificateRecord> got = read(der);
  ASSERT_EQ(got.size(), 1u);
  // The CRL's issuer name fills subject, and issuer and the certificate-only fields stay empty.
  EXPECT_EQ(got[0].subject, "CN=ca");
  EXPECT_EQ(got[0].issuer, std::nullopt);
  EXPECT_EQ(got[0].serial, "2A01");
  EXPECT_EQ(got[0].sha256, certcheck::sha256_text(der));
  EXPECT_EQ(got[0].self_signed, std::nullopt);
  EXPECT_EQ(got[0].ca, std::nullopt);
  EXPECT_EQ(got[0].dns_names, std::nullopt);
  EXPECT_EQ(got[0].ip_addresses, std::nullopt);
  // A CRL made with number 0 gives no serial at all.
  const std::vector<CertificateRecord> unnumbered = read(crl_to_der(crl({.number = 0}).get()));
  ASSERT_EQ(unnumbered.size(), 1u);
  EXPECT_EQ(unnumbered[0].serial, std::nullopt);
}

// CRL blocks are numbered with the certificates in file order; one that
// does not parse is an unparsable block like a certificate's.
TEST_F(CrlRecordTest, BlocksAreNumberedWithTheCertificates) {
  // The damaged CRL still takes block 3, as an unparsable block in PEM format.
  const std::string cert = to_pem(ca_);
  const std::string list = crl_to_pem(crl().get());
  const std::string parts[] = {cert, list, damage(list), cert};
  std::string text;
  for (const std::string& part : parts) {
    text += part;
  }
  const std::vector<CertificateRecord> got = read(text);
  ASSERT_EQ(got.size(), 4u);
  const Scope scopes[] = {Scope::certificate, Scope::crl, Scope::block, Scope::certificate};
  size_t line = 1;
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].scope, scopes[i]);
    EXPECT_EQ(got[i].block, i + 1);
    EXPECT_EQ(got[i].line, line);
    line += static_cast<size_t>(std::count(parts[i].begin(), parts[i].end(), '\n'));
  }
  EXPECT_EQ(got[2].error, "does not parse");
  EXPECT_EQ(got[2].format, Format::pem);
}

// The signature is checked against the anchors named as the CRL's issuer:
// a CRL that no such anchor verifies is untrusted, whatever its dates.
TEST_F(CrlRecordTest, SignatureAgainstTheAnchors) {
  // impostor shares ca_'s subject under another key; stranger has another subject and key.
  const KeyPtr other_key = make_key();
  const X509Ptr impostor = make_cert({.subject = "ca", .key = other_key.get(), .is_ca = true});
  const X509Ptr stranger = make_cert({.subject = "stranger", .key = other_key.get(), .is_ca = true});
  // A store-less row passes null anchors, which gives only a note. An anchor named as the issuer
  // that fails to verify makes the record untrusted. Anchors none of which names the issuer leave
  // the status valid but set an error.
  struct Case {
    const char* name;
    std::vector<const X509*> anchors;
    bool store;
    RecordStatus status;
    std::optional<std::string> error;
    std::vector<std::string> notes;
    std::optional<bool> verified;  // the record's fact, which the forms read
  };
  const Case kCases[] = {
      {"no_anchors",
       {},
       false,
       RecordStatus::valid,
       std::nullopt,
       {"signature not checked"},
       std::nullopt},
      {"issuer_among_them",
       {stranger.get(), ca_},
       true,
       RecordStatus::valid,
       std::nullopt,
       {"signature checked against CN=ca"},
       true},
      // Of two anchors of one name, the one whose key verifies it.
      {"one_of_two_of_the_name",
       {impostor.get(), ca_},
       true,
       RecordStatus::valid,
       std::nullopt,
       {"signature checked against CN=ca"},
       true},
      {"another_key",
       {impostor.get()},
       true,
       RecordStatus::untrusted,
       "signature does not verify against CN=ca",
       {},
       false},
      {"issuer_not_among_them",
       {stranger.get()},
       true,
       RecordStatus::valid,
       "signature not checked: issuer not among the anchors",
       {},
       std::nullopt},
  };
  // 200 days left, so the dates alone give valid and any other status comes from the signature.
  const std::string pem = crl_to_pem(crl({.next_update = 200 * kDay}).get());
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Left null when the row wants no store at all.
    const certcheck::StorePtr store(c.store ? X509_STORE_new() : nullptr);
    for (const X509* anchor : c.anchors) {
      // X509_STORE_add_cert takes a non-const certificate, so the const is cast away.
      ASSERT_EQ(X509_STORE_add_cert(store.get(), const_cast<X509*>(anchor)), 1);
    }
    const std::vector<CertificateRecord> got = read(pem, store.get());
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].status, c.status);
    EXPECT_EQ(got[0].error, c.error);
    EXPECT_EQ(got[0].notes, c.notes);
    EXPECT_EQ(got[0].signature_verified, c.verified);
  }
}

// A CRL whose signature fails says so after its dates' error.
TEST_F(CrlRecordTest, ErrorsAreJoined) {
  // The CRL has no nextUpdate and the only anchor named CN=ca has the wrong key.
  const KeyPtr other_key = make_key();
  const X509Ptr impostor = make_cert({.subject = "ca", .key = other_key.get(), .is_ca = true});
  const certcheck::StorePtr store(X509_STORE_new());
  ASSERT_EQ(X509_STORE_add_cert(store.get(), impostor.get()), 1);
  const std::vector<CertificateRecord> got =
      read(crl_to_der(crl({.this_update = -kDay, .has_next_update = false}).get()), store.get());
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].status, RecordStatus::untrusted);
  // The dates' error comes first, joined to the signature's by "; ", and untrusted wins over the
  // status the dates alone give.
  EXPECT_EQ(got[0].error, "no nextUpdate; signature does not verify against CN=ca");
}

}  // namespace
