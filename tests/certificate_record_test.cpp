#include "certcheck/certificate_record.h"

#include <gtest/gtest.h>

#include <vector>

#include "certcheck/date_check.h"
#include "support/test_pki.h"

namespace {

using certcheck::CertificateRecord;
using certcheck::make_record;
using certcheck::RecordStatus;
using namespace test_pki;

class CertificateRecordTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { key_ = make_key().release(); }
  static void TearDownTestSuite() { EVP_PKEY_free(key_); }
  // A certificate whose dates are the offsets from now, written exactly.
  static X509Ptr dated(std::time_t now, long not_before, long not_after) {
    return make_cert({.key = key_,
                      .raw_not_before = generalized_time(now + not_before),
                      .raw_not_after = generalized_time(now + not_after)});
  }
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
  const std::time_t now = std::time(nullptr);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const X509Ptr cert = dated(now, c.not_before, c.not_after);
    const CertificateRecord r = make_record(cert.get(), now, c.window);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.days_left, c.days_left);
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
  const Case kCases[] = {
      {"fraction_in_not_after", fine_before, "20301231235959.5Z", true, false},
      {"offset_in_not_before", "20200101000000+0100", fine_after, false, true},
      {"both_unreadable", "garbage", "garbage", false, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const X509Ptr cert =
        make_cert({.key = key_, .raw_not_before = c.not_before, .raw_not_after = c.not_after});
    const CertificateRecord r = make_record(cert.get(), now, 30 * kDay);
    EXPECT_EQ(r.status, RecordStatus::bad_time);
    EXPECT_EQ(r.not_before.has_value(), c.before_known);
    EXPECT_EQ(r.not_after.has_value(), c.after_known);
    EXPECT_EQ(r.days_left.has_value(), c.after_known);
    EXPECT_FALSE(certcheck::certificate_in_date(cert.get()));
  }
}

TEST_F(CertificateRecordTest, BlocksLinesAndTheCutOffEnd) {
  const std::time_t now = std::time(nullptr);
  const std::string one = to_pem(dated(now, -kDay, kDay).get());
  const std::string damaged = damage(one);
  const size_t one_lines = static_cast<size_t>(std::count(one.begin(), one.end(), '\n'));
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::pair<RecordStatus, size_t>> records;  // status, line
  };
  const Case kCases[] = {
      {"two_blocks_after_a_comment", "note\n\n" + one + one,
       {{RecordStatus::valid, 3}, {RecordStatus::valid, 3 + one_lines}}},
      {"crlf_line_ends", crlf(one + one), {{RecordStatus::valid, 1}, {RecordStatus::valid, 1 + one_lines}}},
      {"damaged_then_good", damaged + one,
       {{RecordStatus::unparsable, 1}, {RecordStatus::valid, 1 + one_lines}}},
      {"cut_inside_the_last_block", one + one.substr(0, 100),
       {{RecordStatus::valid, 1}, {RecordStatus::unparsable, 1 + one_lines}}},
      {"begin_marker_only", "x\n-----BEGIN CERTIFICATE-----\n", {{RecordStatus::unparsable, 2}}},
      {"no_block", "-----BEGIN PRIVATE KEY-----\n", {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<CertificateRecord> got;
    const auto path = std::make_shared<const std::string>("f.pem");
    const size_t n = certcheck::for_each_record(path, c.text, now, 0, [&](CertificateRecord&& r) {
      got.push_back(std::move(r));
      return true;
    });
    ASSERT_EQ(n, c.records.size());
    ASSERT_EQ(got.size(), c.records.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].path, path) << "one shared path for the file";
      EXPECT_EQ(got[i].block, i + 1);
      EXPECT_EQ(got[i].status, c.records[i].first);
      EXPECT_EQ(got[i].line, c.records[i].second);
    }
    if (!got.empty() && got.back().status == RecordStatus::unparsable) {
      EXPECT_TRUE(got.back().error == "does not parse" || got.back().error == "no END marker");
    }
  }
}

}  // namespace
