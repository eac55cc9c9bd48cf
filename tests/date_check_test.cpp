/*
 * Tests certificate_in_date on certificates whose notBefore and notAfter sit at the edges of now,
 * or are written as raw time strings. One suite-wide key signs them all.
 */
#include "certcheck/date_check.h"

#include <gtest/gtest.h>

#include "support/test_pki.h"

namespace {

using certcheck::certificate_in_date;
using namespace test_pki;

class DateCheckTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { key_ = make_key().release(); }
  static void TearDownTestSuite() { EVP_PKEY_free(key_); }

  // Offsets are seconds from now.
  static X509Ptr cert(long not_before, long not_after) {
    return make_cert(
        {.key = key_, .not_before = not_before, .not_after = not_after});
  }
  static X509Ptr raw(const std::string& not_before, const std::string& not_after) {
    return make_cert(
        {.key = key_, .raw_not_before = not_before, .raw_not_after = not_after});
  }
  static inline EVP_PKEY* key_ = nullptr;
};

TEST_F(DateCheckTest, ValidityPeriodBoundaries) {
  const long minute = 60;
  struct Case {
    const char* name;
    X509Ptr cert;
    bool in_date;
  };
  // A notBefore equal to now counts as in date, while a notAfter equal to now does not. Of the raw
  // strings, only the plain whole-second form ending in Z is accepted.
  const Case cases[] = {
      {"yesterday_to_next_year", cert(-kDay, 365 * kDay), true},
      {"not_before_this_second", cert(0, kDay), true},
      {"not_before_in_a_minute", cert(minute, kDay), false},
      {"not_after_this_second", cert(-kDay, 0), false},
      {"expired_yesterday", cert(-2 * kDay, -kDay), false},
      {"generalized_time", raw("20000101000000Z", "29990101000000Z"), true},
      {"fractional_seconds", raw("20000101000000.5Z", "29990101000000Z"), false},
      {"offset_not_after", raw("20000101000000Z", "29990101000000+0100"), false},
      {"no_seconds", raw("200001010000Z", "29990101000000Z"), false},
      {"not_a_time", raw("20000101000000Z", "2999XX01000000Z"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Guards against make_cert giving null for a time it could not set.
    ASSERT_NE(c.cert, nullptr);
    EXPECT_EQ(certificate_in_date(c.cert.get()), c.in_date);
  }
}

}  // namespace
