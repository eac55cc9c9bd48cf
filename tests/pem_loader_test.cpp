/*
 * Checks the certcheck PEM readers against text built from three certificates that are minted once
 * for the suite: load_pem_certificates gathers every CERTIFICATE block that parses,
 * load_pem_certificate returns the first one, and load_pem_certificate_der returns a block's
 * decoded bytes. Each test is a table of named cases, and each case runs under SCOPED_TRACE so
 * that a failure names its case. The static key, certificates and PEM texts are shared by every
 * table and are indexed by position.
 */
#include "certcheck/pem_loader.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/test_pki.h"

namespace {

using certcheck::load_pem_certificate;
using certcheck::load_pem_certificates;
using namespace test_pki;

// Three distinct certificates, made once for the suite.
class PemLoaderTest : public TempDirTest {
 protected:
  // All three certificates share one key. The distinct subjects and serials 1 to 3 keep them
  // apart, so X509_cmp can tell which one was loaded. The key is released to a raw pointer because
  // TearDownTestSuite frees it.
  static void SetUpTestSuite() {
    key_ = make_key().release();
    for (int i = 0; i < 3; ++i) {
      certs_.push_back(
          make_cert({.subject = std::to_string(i) + "c", .key = key_, .serial = i + 1}));
      pems_.push_back(to_pem(certs_.back().get()));
    }
  }
  static void TearDownTestSuite() {
    certs_.clear();
    pems_.clear();
    EVP_PKEY_free(key_);
  }
  // indices_of maps each loaded certificate back to the minted one it equals.
  static std::vector<int> indices_of(const certcheck::CertificateList& list) {
    std::vector<int> out;
    for (const auto& cert : list) {
      // found stays -1 when no minted certificate compares equal, so a wrong certificate shows up
      // in the index list instead of being dropped.
      int found = -1;
      for (size_t i = 0; i < certs_.size(); ++i) {
        if (X509_cmp(cert.get(), certs_[i].get()) == 0) {
          found = static_cast<int>(i);
        }
      }
      out.push_back(found);
    }
    return out;
  }
  static inline EVP_PKEY* key_ = nullptr;
  static inline std::vector<X509Ptr> certs_;
  static inline std::vector<std::string> pems_;
};

TEST_F(PemLoaderTest, ScanFindsTheBlocksThatParse) {
  const std::string& a = pems_[0];
  const std::string& b = pems_[1];
  const std::string& c = pems_[2];
  const std::string damaged = damage(b);
  // It has a BEGIN marker and a body but never an END marker.
  const std::string begin_only = "-----BEGIN CERTIFICATE-----\nMIIB\n";
  struct Case {
    const char* name;
    std::string text;
    std::vector<int> expected;  // indices into the minted certificates
  };
  // Expected indices follow the loader's output order, so c + a + b must give 2, 0, 1. b.substr(0,
  // 200) ends b's block early, and the expectation {0, 2} says it yields nothing.
  const Case cases[] = {
      {"three_in_file_order", c + a + b, {2, 0, 1}},
      {"crlf_line_ends", crlf(a + b + c), {0, 1, 2}},
      {"damaged_middle_block_skipped", a + damaged + c, {0, 2}},
      {"begin_without_end", begin_only, {}},
      // A BEGIN marker before the END marker starts the block again.
      {"begin_without_end_then_a_block", begin_only + a, {0}},
      {"cut_block_between_two", a + b.substr(0, 200) + c, {0, 2}},
      {"last_end_at_end_of_text", a + without_final_newline(b), {0, 1}},
      // What `cat a.pem b.pem` gives when a.pem lacks its final line break.
      {"end_followed_at_once_by_begin", without_final_newline(a) + b, {0, 1}},
      {"key_block_first", key_to_pem(key_) + b, {1}},
      {"comments_between_blocks", "# bundle\n" + a + "\nnote\n\n" + c, {0, 2}},
      {"other_labels_passed_over",
       relabel(a, "TRUSTED CERTIFICATE") + relabel(b, "X509 CERTIFICATE") + c,
       {2}},
      {"der_has_no_markers", to_der(certs_[0].get()), {}},
      {"empty", "", {}},
      {"markers_alone",
       "-----BEGIN CERTIFICATE----------END CERTIFICATE-----", {}},
  };
  for (const Case& c_ : cases) {
    SCOPED_TRACE(c_.name);
    auto list = load_pem_certificates(c_.text);
    // An empty expectation means the loader returns no list at all, not an empty one.
    if (c_.expected.empty()) {
      EXPECT_FALSE(list.has_value());
    } else {
      // ASSERT ends this case before *list could be read from an empty optional.
      ASSERT_TRUE(list.has_value());
      EXPECT_EQ(indices_of(*list), c_.expected);
    }
  }
}

TEST_F(PemLoaderTest, SingleReaderTakesTheFirstCertificateOfEitherLabel) {
  struct Case {
    const char* name;
    std::string text;
    int expected;  // -1: none
  };
  const Case cases[] = {
      {"two_certificates", pems_[1] + pems_[0], 1},
      {"x509_certificate_label", relabel(pems_[2], "X509 CERTIFICATE") + pems_[0], 2},
      {"after_key_block", key_to_pem(key_) + pems_[0], 0},
      {"marker_after_text_is_not_a_block",
       "note: -----BEGIN CERTIFICATE-----\n" + pems_[1], 1},
      {"empty", "", -1},
      {"damaged", "-----BEGIN CERTIFICATE-----\n!!!\n-----END CERTIFICATE-----\n",
       -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // In "marker_after_text_is_not_a_block" the BEGIN marker that follows text on a line is not
    // taken, and the block after it must still give certificate 1.
    X509Ptr cert = load_pem_certificate(c.text);
    if (c.expected < 0) {
      EXPECT_EQ(cert, nullptr);
    } else {
      ASSERT_NE(cert, nullptr);
      EXPECT_EQ(X509_cmp(cert.get(), certs_[static_cast<size_t>(c.expected)].get()), 0);
    }
  }
}

// The DER reader gives the bytes that the single reader decodes, from the
// same blocks; whether they are a certificate is d2i_X509's to say.
TEST_F(PemLoaderTest, DerReaderGivesTheBytesTheSingleReaderDecodes) {
  struct Case {
    const char* name;
    std::string text;
    // std::nullopt means no bytes at all; certificate tells whether load_pem_certificate must find
    // one in the same text.
    std::optional<std::string> der;
    bool certificate;
  };
  const std::string der1 = to_der(certs_[1].get());
  const Case cases[] = {
      {"two_certificates", pems_[1] + pems_[0], der1, true},
      {"x509_certificate_label", relabel(pems_[1], "X509 CERTIFICATE"), der1, true},
      {"after_key_block", key_to_pem(key_) + pems_[1], der1, true},
      {"crlf", crlf(pems_[1]), der1, true},
      {"not_a_certificate_inside",
       "-----BEGIN CERTIFICATE-----\naGVsbG8=\n-----END CERTIFICATE-----\n", "hello", false},
      {"trusted_label", relabel(pems_[1], "TRUSTED CERTIFICATE"), std::nullopt, false},
      {"encrypted", encrypted(pems_[1]), std::nullopt, false},
      {"damaged", damage(pems_[1]), std::nullopt, false},
      {"empty", "", std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The TRUSTED CERTIFICATE, encrypted, damaged and empty rows expect no bytes. The "hello" row
    // gets bytes that the single reader then refuses as a certificate.
    EXPECT_EQ(certcheck::load_pem_certificate_der(c.text), c.der);
    EXPECT_EQ(load_pem_certificate(c.text) != nullptr, c.certificate);
  }
}

}  // namespace
