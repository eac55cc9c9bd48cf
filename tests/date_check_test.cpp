#include "certcheck/date_check.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "support/test_pki.h"

namespace {

using certcheck::certificate_in_date;
using certcheck::validate_pem_file;
using namespace test_pki;

class DateCheckTest : public TempDirTest {
 protected:
  static void SetUpTestSuite() { key_ = make_key().release(); }
  static void TearDownTestSuite() { EVP_PKEY_free(key_); }

  static X509Ptr cert(long not_before, long not_after) {
    return make_cert(
        {.key = key_, .not_before = not_before, .not_after = not_after});
  }
  static std::string pem(long not_before, long not_after) {
    return to_pem(cert(not_before, not_after).get());
  }
  static X509Ptr raw(const std::string& not_before, const std::string& not_after) {
    return make_cert(
        {.key = key_, .raw_not_before = not_before, .raw_not_after = not_after});
  }
  // run validates the file and returns what it wrote to standard error.
  static std::string run(const std::string& file, bool expected) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(validate_pem_file(file.c_str()), expected);
    return testing::internal::GetCapturedStderr();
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
    ASSERT_NE(c.cert, nullptr);
    EXPECT_EQ(certificate_in_date(c.cert.get()), c.in_date);
  }
}

TEST_F(DateCheckTest, ValidFilePassesSilently) {
  write_file(path("good.pem"), pem(-kDay, 365 * kDay) + pem(-kDay, kDay));
  EXPECT_EQ(run(path("good.pem"), true), "");
}

TEST_F(DateCheckTest, OneExpiredCertificateFailsTheFile) {
  const std::string good = pem(-kDay, kDay);
  const std::string expired = pem(-2 * kDay, -kDay);
  write_file(path("mid.pem"), good + expired + good);
  EXPECT_EQ(run(path("mid.pem"), false),
            "pem file [" + path("mid.pem") + "] fails date validity\n");

  // Joined without a line break between them, the expired one is still seen.
  write_file(path("joined.pem"), without_final_newline(good) + expired);
  EXPECT_EQ(run(path("joined.pem"), false),
            "pem file [" + path("joined.pem") + "] fails date validity\n");
}

TEST_F(DateCheckTest, JudgesParsedBlocksOnly) {
  const std::string damaged = damage(pem(-2 * kDay, -kDay));
  write_file(path("one-bad.pem"), damaged + pem(-kDay, kDay));
  EXPECT_EQ(run(path("one-bad.pem"), true), "");
}

TEST_F(DateCheckTest, NothingLoadedFailsToLoad) {
  write_file(path("key.pem"), key_to_pem(key_));
  for (const std::string& file : {path("missing.pem"), path("key.pem"),
                                  std::string("no such [dir] x/a b.pem")}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(run(file, false), "pem file [" + file + "] failed to load\n");
  }
}

}  // namespace
