// zarncertutil's own checks of whole files: the text it reads, and the
// failure lines of validate and verify.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>

#include "cli/file_text.h"
#include "cli/validate.h"
#include "cli/verify.h"
#include "support/stderr_capture.h"
#include "support/temp_dir.h"
#include "support/test_pki.h"

namespace {

using cli::read_file_contents;
using namespace test_pki;

// The reader keeps bytes, not certificates, so plain texts serve.
using FileTextTest = TempDirTest;
const std::string kTexts[] = {"first text\r\n", "second text\n"};

TEST_F(FileTextTest, ReadsWholeFileUpToFirstNul) {
  write_file(path("plain"), kTexts[0]);
  EXPECT_EQ(read_file_contents(path("plain").c_str()), kTexts[0]);

  write_file(path("with-nul"), kTexts[0] + std::string(1, '\0') + kTexts[1]);
  EXPECT_EQ(read_file_contents(path("with-nul").c_str()), kTexts[0]);

  write_file(path("empty"), "");
  EXPECT_EQ(read_file_contents(path("empty").c_str()), "");
}

TEST_F(FileTextTest, UnreadableFilesGiveEmptyText) {
  EXPECT_EQ(read_file_contents(path("missing").c_str()), "");
  EXPECT_EQ(read_file_contents(""), "");
  EXPECT_EQ(read_file_contents(dir_.c_str()), "");
}

// Sizes that do not fit a signed 32-bit count are refused unread, and the
// size is not taken modulo 4 GiB.
TEST_F(FileTextTest, FilesOf2GiBOrMoreAreRefused) {
  namespace fs = std::filesystem;
  const std::uintmax_t two_gib = std::uintmax_t{1} << 31;
  write_file(path("big"), "");
  fs::resize_file(path("big"), two_gib + 1);
  EXPECT_EQ(read_file_contents(path("big").c_str()), "");

  // A text of N bytes at the front of a file of 4 GiB + N bytes.
  write_file(path("wrap"), kTexts[0]);
  fs::resize_file(path("wrap"), 2 * two_gib + kTexts[0].size());
  EXPECT_EQ(read_file_contents(path("wrap").c_str()), "");
}

class ValidateFileTest : public TempDirTest {
 protected:
  static void SetUpTestSuite() { key_ = make_key().release(); }
  static void TearDownTestSuite() { EVP_PKEY_free(key_); }

  static std::string pem(long not_before, long not_after) {
    return to_pem(make_cert({.key = key_, .not_before = not_before, .not_after = not_after}).get());
  }
  // run validates the file and returns what it wrote to standard error.
  static std::string run(const std::string& file, bool expected) {
    return stderr_of([&] { EXPECT_EQ(cli::validate_pem_file(file.c_str()), expected); });
  }
  static inline EVP_PKEY* key_ = nullptr;
};

TEST_F(ValidateFileTest, ValidFilePassesSilently) {
  write_file(path("good.pem"), pem(-kDay, 365 * kDay) + pem(-kDay, kDay));
  EXPECT_EQ(run(path("good.pem"), true), "");
}

TEST_F(ValidateFileTest, OneExpiredCertificateFailsTheFile) {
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

TEST_F(ValidateFileTest, JudgesParsedBlocksOnly) {
  const std::string damaged = damage(pem(-2 * kDay, -kDay));
  write_file(path("one-bad.pem"), damaged + pem(-kDay, kDay));
  EXPECT_EQ(run(path("one-bad.pem"), true), "");
}

TEST_F(ValidateFileTest, NothingLoadedFailsToLoad) {
  write_file(path("key.pem"), key_to_pem(key_));
  for (const std::string& file : {path("missing.pem"), path("key.pem"),
                                  std::string("no such [dir] x/a b.pem")}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(run(file, false), "pem file [" + file + "] failed to load\n");
  }
}

// The line verify writes for each kind of result, in OpenSSL's own words.
TEST(VerifyFailureLineTest, EachStepAndEachVerdict) {
  using certcheck::VerifyStep;
  struct Case {
    const char* name;
    certcheck::VerifyResult result;
    std::string line;
  };
  const Case cases[] = {
      {"store", {VerifyStep::store_new}, "X509_STORE_new failed"},
      {"context", {VerifyStep::ctx_new}, "X509_STORE_CTX_new failed"},
      {"chain", {VerifyStep::chain_new}, "sk_X509_new_null failed"},
      {"init", {VerifyStep::ctx_init}, "X509_STORE_CTX_init failed"},
      {"issuer_missing",
       {VerifyStep::none, 0, X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY, 0},
       "X509_verify_cert returned 0, errorCode=20, msg=unable to get local "
       "issuer certificate"},
      {"not_yet_valid_at_depth_one",
       {VerifyStep::none, 0, X509_V_ERR_CERT_NOT_YET_VALID, 1},
       "X509_verify_cert returned 0, errorCode=9, msg=certificate is not yet "
       "valid"},
      {"internal_error",
       {VerifyStep::none, -1, X509_V_ERR_OUT_OF_MEM, 0},
       "X509_verify_cert returned -1, errorCode=17, msg=out of memory"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(cli::verify_failure_line(k.result), k.line);
  }
}

// The line of each way verify_pem_files can fail, after the date checks.
TEST_F(ValidateFileTest, VerifyFilesNamesWhatFailed) {
  const Chain c = make_chain();
  write_file(path("ca.pem"), to_pem(c.root.get()));
  write_file(path("leaf.pem"), to_pem(c.root_leaf.get()));
  write_file(path("damaged.pem"), damage(to_pem(c.root_leaf.get())));
  write_file(path("other.pem"), to_pem(c.intermediate.get()));
  struct Case {
    const char* name;
    std::string ca, cert, err;
  };
  const Case cases[] = {
      {"verifies", "ca.pem", "leaf.pem", ""},
      {"ca_missing", "missing.pem", "leaf.pem", "ca [" + path("missing.pem") + "] failed to load\n"},
      {"cert_damaged", "ca.pem", "damaged.pem", "cert [" + path("damaged.pem") + "] failed to load\n"},
      {"issuer_elsewhere", "other.pem", "leaf.pem", verify_failure_text(20) + "\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string err = stderr_of([&] {
      EXPECT_EQ(cli::verify_pem_files(path(k.ca).c_str(), path(k.cert).c_str()), k.err.empty());
    });
    EXPECT_EQ(err, k.err);
  }
}

}  // namespace
