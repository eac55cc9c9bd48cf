#include <gtest/gtest.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "certcheck/chain_judgement.h"
#include "support/temp_dir.h"
#include "support/test_pki.h"
#include "support/trust_store.h"

namespace {

using namespace test_pki;

// Points OpenSSL's two variables somewhere for one test and puts back
// whatever they were.
class ScopedCertEnv {
 public:
  ScopedCertEnv(const std::string& file, const std::string& dir)
      : file_(saved("SSL_CERT_FILE")), dir_(saved("SSL_CERT_DIR")) {
    setenv("SSL_CERT_FILE", file.c_str(), 1);
    setenv("SSL_CERT_DIR", dir.c_str(), 1);
  }
  ~ScopedCertEnv() {
    restore("SSL_CERT_FILE", file_);
    restore("SSL_CERT_DIR", dir_);
  }
  ScopedCertEnv(const ScopedCertEnv&) = delete;
  ScopedCertEnv& operator=(const ScopedCertEnv&) = delete;

 private:
  static std::optional<std::string> saved(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
  }
  static void restore(const char* name, const std::optional<std::string>& v) {
    if (v) {
      setenv(name, v->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  std::optional<std::string> file_, dir_;
};

class TrustStoreTest : public TempDirTest {
 protected:
  static void SetUpTestSuite() { chain_ = new Chain(make_chain()); }
  static void TearDownTestSuite() { delete chain_; }

  // The name the hashed directory lookup finds the certificate by.
  static std::string hashed_name(const X509* cert) {
    char name[32];
    std::snprintf(name, sizeof name, "%08lx.0",
                  X509_subject_name_hash(const_cast<X509*>(cert)));
    return name;
  }

  static std::string judged(const support::TrustStore& trust) {
    certcheck::ChainRequest request;
    request.presented = {chain_->leaf.get(), chain_->intermediate.get()};
    request.anchors = {trust.store.get(), trust.anchors};
    request.at.now = std::time(nullptr);
    const certcheck::ChainJudgement j = certcheck::judge_chain(request);
    std::string text(certcheck::chain_status_name(j.status));
    for (const auto& p : j.problems) {
      text += "; " + p.text;
    }
    return text;
  }

  static inline Chain* chain_ = nullptr;
};

TEST_F(TrustStoreTest, TheFileOpenSslIsPointedAt) {
  write_file(path("anchors.pem"), to_pem(chain_->root.get()));
  write_file(path("certs/README"), "no certificates here\n");
  const ScopedCertEnv env(path("anchors.pem"), path("certs"));
  const support::TrustStore trust = support::load_system_trust_store();
  EXPECT_EQ(trust.anchors, 1U);
  EXPECT_EQ(judged(trust), "valid");
}

TEST_F(TrustStoreTest, AHashedDirectoryIsLookedUpOnDemand) {
  write_file(path("a/" + hashed_name(chain_->root.get())),
             to_pem(chain_->root.get()));
  write_file(path("b/0123abcd.r0"), "a CRL's name is not counted\n");
  const ScopedCertEnv env(path("missing.pem"), path("a") + ":" + path("b"));
  const support::TrustStore trust = support::load_system_trust_store();
  EXPECT_EQ(trust.anchors, 1U);
  EXPECT_EQ(judged(trust), "valid");
}

TEST_F(TrustStoreTest, NoAnchorsAnywhereIsAVerdict) {
  write_file(path("empty/README"), "\n");
  const ScopedCertEnv env(path("missing.pem"), path("empty"));
  const support::TrustStore trust = support::load_system_trust_store();
  ASSERT_NE(trust.store, nullptr);
  EXPECT_EQ(trust.anchors, 0U);
  EXPECT_EQ(judged(trust), "untrusted; no trust anchors (give --ca)");
}

TEST_F(TrustStoreTest, TheHolderLoadsOnFirstUseAndOnce) {
  write_file(path("one.pem"), to_pem(chain_->root.get()));
  write_file(path("two.pem"), make_root_bundle(2, chain_->root_key.get()));
  std::optional<ScopedCertEnv> env;
  env.emplace(path("one.pem"), path("none"));
  support::SystemTrustStore holder;
  env.reset();
  env.emplace(path("two.pem"), path("none"));
  const support::TrustStore& first = holder.get();
  EXPECT_EQ(first.anchors, 2U);  // read at first use, not when made
  env.reset();
  env.emplace(path("one.pem"), path("none"));
  EXPECT_EQ(&holder.get(), &first);
  EXPECT_EQ(holder.get().anchors, 2U);
}

}  // namespace
