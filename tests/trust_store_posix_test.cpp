#include <gtest/gtest.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>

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

  // The verdict on the chain, against the trust's store or else another.
  static std::string judged(const support::TrustStore& trust,
                            X509_STORE* instead = nullptr) {
    certcheck::ChainRequest request;
    request.presented = {chain_->leaf.get(), chain_->intermediate.get()};
    request.anchors = {instead ? instead : trust.store.get(), trust.anchors};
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

// The file is read on demand, the directory looked up on demand: wherever
// the anchor is, the verdict is the one of a store that read both whole.
TEST_F(TrustStoreTest, WhereverTheAnchorIsTheVerdictIsTheSame) {
  const std::string root = to_pem(chain_->root.get());
  const std::string stranger = make_root_bundle(1, chain_->leaf_key.get());
  struct Row {
    const char* name;
    std::string file;       // the bundle's text; empty: an empty file
    std::string directory;  // a hashed anchor's text; empty: none
    size_t anchors;
    std::string verdict;
  } const rows[] = {
      {"file only", root, "", 1, "valid"},
      {"directory only", "", root, 1, "valid"},
      {"both", root, root, 2, "valid"},
      {"neither", stranger, stranger, 2, "incomplete"},
      {"both empty", "", "", 0, "untrusted; no trust anchors (give --ca)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string dir = path(std::string(row.name) + "/certs");
    write_file(path(std::string(row.name) + "/bundle.pem"), row.file);
    write_file(dir + "/README", "not an anchor\n");
    if (!row.directory.empty()) {
      write_file(dir + "/" + hashed_name(chain_->root.get()), row.directory);
    }
    const ScopedCertEnv env(path(std::string(row.name) + "/bundle.pem"), dir);
    const support::TrustStore trust = support::load_system_trust_store();
    EXPECT_EQ(trust.anchors, row.anchors);
    const std::string verdict = judged(trust);
    EXPECT_EQ(verdict.substr(0, row.verdict.size()), row.verdict) << verdict;
  }
}

// The bundle's blocks as OpenSSL reads a file of anchors: certificates in
// each of their labels (a TRUSTED CERTIFICATE's trust settings kept) and
// line endings, a subject that lies beyond the first bytes decoded, and
// keys not counted: the verdict is that of the file read whole. A damaged
// block loses no other anchor, where a whole read would lose them all.
TEST_F(TrustStoreTest, EveryCertificateOfTheBundleIsReadAsOpenSslReadsIt) {
  const KeyPtr key = make_key();
  const std::string long_name(400, 'x');
  const X509Ptr long_root = make_cert({.subject = long_name,
                                       .subject_type = V_ASN1_UTF8STRING,
                                       .key = key.get(),
                                       .is_ca = true,
                                       .key_usage = "keyCertSign,cRLSign"});
  ASSERT_NE(long_root, nullptr);
  const X509Ptr long_leaf = make_cert({.issuer = long_root.get(),
                                       .key = chain_->leaf_key.get(),
                                       .issuer_key = key.get(),
                                       .serial = 7});
  const std::string root = to_pem(chain_->root.get());
  const std::string rows[] = {root, relabel(root, "X509 CERTIFICATE"),
                              to_trusted_pem(chain_->root.get()), crlf(root)};
  const std::string others =
      key_to_pem(key.get()) + make_root_bundle(3, key.get());
  for (const std::string& anchor : rows) {
    SCOPED_TRACE(anchor.substr(0, anchor.find('\n')));
    const std::string whole = others + anchor + to_pem(long_root.get());
    write_file(path("whole.pem"), whole);
    const certcheck::StorePtr read_whole(X509_STORE_new());
    ASSERT_EQ(X509_STORE_load_file(read_whole.get(), path("whole.pem").c_str()),
              1);
    write_file(path("bundle.pem"),
               damage(to_pem(chain_->intermediate.get())) + whole);
    const ScopedCertEnv env(path("bundle.pem"), path("none"));
    const support::TrustStore trust = support::load_system_trust_store();
    EXPECT_EQ(trust.anchors, 5U);
    EXPECT_EQ(judged(trust),
              judged({certcheck::StorePtr(), 5}, read_whole.get()));
    certcheck::ChainRequest request;
    request.presented = {long_leaf.get()};
    request.anchors = {trust.store.get(), trust.anchors};
    request.at.now = std::time(nullptr);
    const certcheck::ChainJudgement j = certcheck::judge_chain(request);
    EXPECT_EQ(j.status, certcheck::ChainStatus::valid);
    EXPECT_EQ(j.issuer, "CN=" + long_name);
  }
}

// Anchors of one name: a lookup by the name gives the store all of them,
// so the path is built with the one still valid, and between two valid ones
// with the one the file read whole gives, whichever comes first.
TEST_F(TrustStoreTest, EveryAnchorOfANameIsLookedAt) {
  const CertParams root{.subject = "root",
                        .key = chain_->root_key.get(),
                        .is_ca = true,
                        .key_usage = "keyCertSign,cRLSign",
                        .serial = 10};
  CertParams old_params = root;
  old_params.not_before = -400 * kDay;
  old_params.not_after = -30 * kDay;
  CertParams later_params = root;
  later_params.not_after = 2 * 365 * kDay;
  later_params.serial = 11;
  const X509Ptr old_root = make_cert(old_params);
  const X509Ptr later_root = make_cert(later_params);
  const std::string old_pem = to_pem(old_root.get());
  const std::string new_pem = to_pem(chain_->root.get());
  const std::string later_pem = to_pem(later_root.get());
  // Two valid ones too: the one taken, and so the anchor's date, is the one
  // the file read whole gives.
  const std::pair<std::string, size_t> bundles[] = {
      {old_pem + new_pem, 2},
      {new_pem + old_pem, 2},
      {new_pem + later_pem, 2},
      {later_pem + old_pem + new_pem, 3},
  };
  for (const auto& [bundle, anchors] : bundles) {
    write_file(path("bundle.pem"), bundle);
    const ScopedCertEnv env(path("bundle.pem"), path("none"));
    const support::TrustStore trust = support::load_system_trust_store();
    EXPECT_EQ(trust.anchors, anchors);
    EXPECT_EQ(judged(trust), "valid");
    const certcheck::StorePtr read_whole(X509_STORE_new());
    ASSERT_EQ(
        X509_STORE_load_file(read_whole.get(), path("bundle.pem").c_str()), 1);
    certcheck::ChainRequest request;
    request.presented = {chain_->leaf.get(), chain_->intermediate.get()};
    request.at.now = std::time(nullptr);
    request.anchors = {trust.store.get(), trust.anchors};
    const certcheck::ChainJudgement lazy = certcheck::judge_chain(request);
    request.anchors = {read_whole.get(), trust.anchors};
    const certcheck::ChainJudgement whole = certcheck::judge_chain(request);
    ASSERT_TRUE(lazy.not_after && whole.not_after);
    EXPECT_EQ(lazy.not_after->text, whole.not_after->text);
    EXPECT_EQ(lazy.limited_by, whole.limited_by);
  }
}

// The bundle finds an anchor by its name as X509_NAME_cmp compares names,
// canonically, not byte for byte: an issuer name in another string type,
// case or spacing still finds it, and only an other name does not.
TEST_F(TrustStoreTest, AnAnchorIsFoundByItsCanonicalName) {
  struct Row {
    const char* name;
    std::string anchor;  // the anchor's subject as the bundle holds it
    int anchor_type;
    std::string issuer;  // as the intermediate names its issuer
    int issuer_type;
    const char* verdict;
  } const rows[] = {
      {"case and spacing", "Example Root", V_ASN1_UTF8STRING, " example   ROOT",
       V_ASN1_PRINTABLESTRING, "valid"},
      {"a T61String", "Example Root", V_ASN1_T61STRING, "example root",
       V_ASN1_UTF8STRING, "valid"},
      {"another name", "Example Root", V_ASN1_UTF8STRING, "Example Roots",
       V_ASN1_UTF8STRING, "incomplete"},
  };
  const KeyPtr key = make_key();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const CertParams ca{.subject = row.anchor,
                        .subject_type = row.anchor_type,
                        .key = key.get(),
                        .is_ca = true,
                        .key_usage = "keyCertSign,cRLSign"};
    const X509Ptr anchor = make_cert(ca);
    CertParams twin_params = ca;
    twin_params.subject = row.issuer;
    twin_params.subject_type = row.issuer_type;
    const X509Ptr twin = make_cert(twin_params);
    const X509Ptr inter = make_cert({.subject = "ca",
                                     .issuer = twin.get(),
                                     .key = chain_->intermediate_key.get(),
                                     .issuer_key = key.get(),
                                     .is_ca = true,
                                     .key_usage = "keyCertSign,cRLSign",
                                     .serial = 8});
    const X509Ptr leaf =
        make_cert({.issuer = inter.get(),
                   .key = chain_->leaf_key.get(),
                   .issuer_key = chain_->intermediate_key.get(),
                   .serial = 9});
    ASSERT_TRUE(anchor && twin && inter && leaf);
    write_file(path("bundle.pem"),
               make_root_bundle(2, key.get()) + to_pem(anchor.get()));
    const ScopedCertEnv env(path("bundle.pem"), path("none"));
    const support::TrustStore trust = support::load_system_trust_store();
    const certcheck::StorePtr read_whole(X509_STORE_new());
    ASSERT_EQ(
        X509_STORE_load_file(read_whole.get(), path("bundle.pem").c_str()), 1);
    certcheck::ChainRequest request;
    request.presented = {leaf.get(), inter.get()};
    request.at.now = std::time(nullptr);
    request.anchors = {trust.store.get(), trust.anchors};
    const certcheck::ChainJudgement lazy = certcheck::judge_chain(request);
    request.anchors = {read_whole.get(), trust.anchors};
    const certcheck::ChainJudgement whole = certcheck::judge_chain(request);
    EXPECT_EQ(certcheck::chain_status_name(lazy.status), row.verdict);
    EXPECT_EQ(lazy.status, whole.status);
    EXPECT_EQ(lazy.issuer, whole.issuer);
  }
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

// Strict checking and the security level never alarm on a public chain:
// every in-date root of the system's bundle, judged as a chain of itself
// with no purpose (a root is an anchor, not a server's leaf), strictly at
// level 2, is judged as it is with neither.
TEST(SystemRootsTest, StrictCheckingAtLevel2RefusesNoInDateRoot) {
  const char* named = std::getenv("SSL_CERT_FILE");
  const std::string bundle =
      named != nullptr ? named : X509_get_default_cert_file();
  std::ifstream in(bundle, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)),
                         std::istreambuf_iterator<char>());
  const auto roots = certcheck::load_pem_certificates(text);
  if (!roots || roots->empty()) {
    GTEST_SKIP() << "no system bundle to read";
  }
  const support::TrustStore trust = support::load_system_trust_store();
  std::time_t now = std::time(nullptr);
  size_t valid = 0;
  for (const X509Ptr& root : *roots) {
    if (X509_cmp_time(X509_get0_notAfter(root.get()), &now) <= 0 ||
        X509_cmp_time(X509_get0_notBefore(root.get()), &now) >= 0) {
      continue;
    }
    certcheck::ChainRequest lax;
    lax.presented = {root.get()};
    lax.anchors = {trust.store.get(), trust.anchors};
    lax.at.now = now;
    lax.purpose = certcheck::ChainPurpose::any;
    lax.security_level = 0;
    lax.strict = false;
    certcheck::ChainRequest strict = lax;
    strict.security_level = 2;
    strict.strict = true;
    const certcheck::ChainJudgement before = certcheck::judge_chain(lax);
    const certcheck::ChainJudgement after = certcheck::judge_chain(strict);
    SCOPED_TRACE(after.subject.value_or("?"));
    EXPECT_EQ(certcheck::chain_status_name(after.status),
              certcheck::chain_status_name(before.status));
    EXPECT_EQ(after.problems.size(), before.problems.size());
    valid += after.status == certcheck::ChainStatus::valid ? 1 : 0;
  }
  // All but a root whose path OpenSSL builds through an expired namesake.
  EXPECT_GE(valid + 1, static_cast<size_t>(std::count_if(
                           roots->begin(), roots->end(), [&](const X509Ptr& r) {
                             return X509_cmp_time(X509_get0_notAfter(r.get()),
                                                  &now) > 0;
                           })));
}
