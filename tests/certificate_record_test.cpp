/*
 * Checks how make_record turns a certificate into a report record: its date status and whole days
 * left, its ISO dates, the self-signed flag, the serial text and the SHA-256 fingerprint. Every
 * certificate is minted with the test_pki helpers from one key that the suite creates once. Each
 * date row is judged at the same instant its dates were written from, so the offsets are exact.
 * The date rows also hold judge_dates and certificate_in_date to the same verdict as the record.
 */
#include "certcheck/certificate_record.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdio>
#include <string>
#include <vector>

#include "certcheck/date_check.h"
#include "support/test_pki.h"

namespace {

using certcheck::CertificateRecord;
using certcheck::judging_time;
using certcheck::make_record;
using certcheck::RecordStatus;
using namespace test_pki;

class CertificateRecordTest : public ::testing::Test {
 protected:
  // The key is released into a raw pointer so every test in the suite can share it.
  // TearDownTestSuite frees it, so no test may free it or keep it past the suite.
  static void SetUpTestSuite() { key_ = make_key().release(); }
  static void TearDownTestSuite() { EVP_PKEY_free(key_); }
  // A certificate whose dates are the offsets from now, written exactly.
  static X509Ptr dated(std::time_t now, long not_before, long not_after) {
    return make_cert({.key = key_,
                      .raw_not_before = generalized_time(now + not_before),
                      .raw_not_after = generalized_time(now + not_after)});
  }
  // Shared by all tests and owned by the suite's setup and teardown, not by any test.
  static inline EVP_PKEY* key_ = nullptr;
};

TEST_F(CertificateRecordTest, StatusDaysLeftAndTheWindow) {
  const long hour = 3600;
  struct Case {
    const char* name;
    long not_before, not_after, window;
    RecordStatus status;
    long days_left;
  };
  // The rows pin the boundaries. A not_after equal to now is already expired, and one second later
  // is valid. A not_before equal to now is valid. Expiring means less than the window remains: 30
  // days less a second is expiring, exactly 30 days is valid. days_left rounds down: an hour past
  // gives -1, a day and a second past gives -2, and ten days and an hour ahead gives 10. A
  // not_before that is still ahead gives not_yet_valid, even when not_after is already past.
  static const Case kCases[] = {
      {"an_hour_ago", -kDay, -hour, 0, RecordStatus::expired, -1},
      {"this_second", -kDay, 0, 0, RecordStatus::expired, 0},
      {"a_day_ago_exactly", -2 * kDay, -kDay, 0, RecordStatus::expired, -1},
      {"a_day_and_a_second_ago", -3 * kDay, -kDay - 1, 0, RecordStatus::expired, -2},
      {"next_second", -kDay, 1, 0, RecordStatus::valid, 0},
      {"ten_days_and_an_hour", -kDay, 10 * kDay + hour, 0, RecordStatus::valid, 10},
      {"inside_the_window", -kDay, 10 * kDay + hour, 30 * kDay, RecordStatus::expiring, 10},
      {"window_of_ten_days", -kDay, 10 * kDay + hour, 10 * kDay, RecordStatus::valid, 10},
      {"last_second_inside", -kDay, 30 * kDay - 1, 30 * kDay, RecordStatus::expiring, 29},
      {"exactly_the_window_away", -kDay, 30 * kDay, 30 * kDay, RecordStatus::valid, 30},
      {"starts_next_second", 1, 2 * kDay, 30 * kDay, RecordStatus::not_yet_valid, 2},
      {"starts_this_second", 0, 2 * kDay, 0, RecordStatus::valid, 2},
      {"expired_before_it_started", kDay, -kDay, 0, RecordStatus::not_yet_valid, -1},
  };
  // now is read once and used both to mint and to judge, so no second can tick between them and
  // move a boundary row.
  const std::time_t now = std::time(nullptr);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const X509Ptr cert = dated(now, c.not_before, c.not_after);
    const CertificateRecord r =
        make_record(cert.get(), judging_time(now, c.window));
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.days_left, c.days_left);
    // Both dates are reported as the ISO text of the very instants they were minted from.
    EXPECT_EQ(r.not_before, iso_time(now + c.not_before));
    EXPECT_EQ(r.not_after, iso_time(now + c.not_after));
    // The date check accepts exactly what the report calls valid or expiring.
    const certcheck::DateStatus judged = certcheck::judge_dates(cert.get(), now, 0);
    EXPECT_EQ(judged == certcheck::DateStatus::valid,
              c.status == RecordStatus::valid || c.status == RecordStatus::expiring);
  }
}

TEST_F(CertificateRecordTest, UncomparableDatesAreNull) {
  const std::time_t now = std::time(nullptr);
  struct Case {
    const char* name;
    std::string not_before, not_after;
    bool before_known, after_known;
  };
  const std::string fine_before = generalized_time(now - kDay);
  const std::string fine_after = generalized_time(now + kDay);
  // Each row breaks a field with a fractional second, a zone offset, or text that is no time at
  // all. A readable field is still reported, while an unreadable one becomes null.
  const Case kCases[] = {
      {"fraction_in_not_after", fine_before, "20301231235959.5Z", true, false},
      {"offset_in_not_before", "20200101000000+0100", fine_after, false, true},
      {"both_unreadable", "garbage", "garbage", false, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const X509Ptr cert =
        make_cert({.key = key_, .raw_not_before = c.not_before, .raw_not_after = c.not_after});
    const CertificateRecord r =
        make_record(cert.get(), judging_time(now, 30 * kDay));
    EXPECT_EQ(r.status, RecordStatus::bad_time);
    EXPECT_EQ(r.not_before.has_value(), c.before_known);
    EXPECT_EQ(r.not_after.has_value(), c.after_known);
    // days_left comes from not_after, so it is present exactly when not_after is.
    EXPECT_EQ(r.days_left.has_value(), c.after_known);
    EXPECT_FALSE(certcheck::certificate_in_date(cert.get()));
  }
}

// Self-signed means the certificate's own key verifies it, and the serial
// is written in whole bytes, as OpenSSL's tools print it.
TEST_F(CertificateRecordTest, SelfSignedAndSerial) {
  const KeyPtr other = make_key();
  struct Case {
    const char* name;
    EVP_PKEY* signer;
    long serial;
    bool self_signed;
    const char* serial_text;
  };
  // Serial text is hex in whole bytes: 2 gives "02", 0 gives "00", and 0x80 gives "80" with no
  // sign byte, while a negative serial keeps a leading minus. The second row shows that a matching
  // issuer name alone does not make a certificate self-signed.
  const Case kCases[] = {
      {"own_key", key_, 0xABCDEF, true, "ABCDEF"},
      {"same_names_signed_by_another_key", other.get(), 2, false, "02"},
      {"serial_zero", key_, 0, true, "00"},
      {"high_bit_serial", key_, 0x80, true, "80"},
      {"negative_serial", key_, -0x1234, true, "-1234"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const X509Ptr cert = make_cert({.key = key_, .issuer_key = c.signer, .serial = c.serial});
    const CertificateRecord r =
        make_record(cert.get(), judging_time(std::time(nullptr), 0));
    EXPECT_EQ(r.self_signed, c.self_signed);
    EXPECT_EQ(r.serial, c.serial_text);
  }
}

// The fingerprint is SHA-256 over the DER, in uppercase pairs joined by ':'.
TEST_F(CertificateRecordTest, Sha256FingerprintOfTheDer) {
  const X509Ptr cert = make_cert({.key = key_});
  const std::string der = to_der(cert.get());
  // 32 bytes is the length of a SHA-256 digest.
  unsigned char md[32];
  ASSERT_EQ(
      EVP_Digest(der.data(), der.size(), md, nullptr, EVP_sha256(), nullptr),
      1);
  std::string expected;
  for (const unsigned char byte : md) {
    char pair[3];
    // The buffer of 3 holds two uppercase hex digits and the terminator.
    std::snprintf(pair, sizeof pair, "%02X", byte);
    // A colon goes before every pair except the first, so 32 pairs give 95 characters.
    if (!expected.empty()) {
      expected += ':';
    }
    expected += pair;
  }
  const CertificateRecord r =
      make_record(cert.get(), judging_time(std::time(nullptr), 0));
  EXPECT_EQ(r.sha256, expected);
}

}  // namespace
