// The policy a chain is judged under, row by row beside the verdict of
// `openssl verify -purpose sslserver -auth_level 2 -x509_strict` on the same
// minted files: the purpose, the security level, strict checking, and an
// issuer that was there but passed over.
#include <gtest/gtest.h>
#include <openssl/x509v3.h>

#include <string>
#include <vector>

#include "certcheck/chain_judgement.h"
#include "support/e2e_runner.h"
#include "support/temp_dir.h"
#include "support/test_pki.h"

namespace {

using certcheck::ChainJudgement;
using certcheck::ChainPurpose;
using certcheck::ChainRequest;
using certcheck::StorePtr;
using namespace test_pki;

// Keys are generated in member order when a Pki is constructed, and the certificates stay null
// until mint fills them. weak_key is used only by the 1024-bit rows and p192_key only by the P-192
// row. other_key carries the intermediate's and the root's names on a second key.
struct Pki {
  KeyPtr root_key = make_key(), ca_key = make_key(), leaf_key = make_key(),
         other_key = make_key(), weak_key = make_rsa_key(1024),
         p192_key = make_curve_key("P-192");
  X509Ptr root, ca, leaf, leaf_client, leaf_empty_eku, leaf_rsa1024, ca_rsa1024,
      leaf_under_weak_ca, leaf_p192, leaf_sha1, ca_no_usage,
      leaf_under_no_usage, other_ca, leaf_under_other_ca, other_root,
      leaf_under_other_root, leaf_empty_issuer, ca_no_sign, leaf_under_no_sign;
};

// Issues a CA valid for 1000 days; null issuer and issuer_key make a root, as for root and
// other_root. The usage goes in as given: ca_no_usage passes "", and its row expects no key usage
// extension, while ca_no_sign passes "digitalSignature", and its row expects a refused CA.
X509Ptr ca_cert(const char* subject, EVP_PKEY* key, const X509* issuer,
                EVP_PKEY* issuer_key,
                const char* usage = "keyCertSign,cRLSign") {
  return make_cert({.subject = subject,
                    .issuer = issuer,
                    .key = key,
                    .issuer_key = issuer_key,
                    .is_ca = true,
                    .key_usage = usage,
                    .not_after = 1000 * kDay});
}

X509Ptr leaf_cert(const X509* issuer, EVP_PKEY* issuer_key, EVP_PKEY* key,
                  CertParams params = {}) {
  params.subject = "www.example.test";
  params.issuer = issuer;
  params.key = key;
  params.issuer_key = issuer_key;
  params.subject_alt_name = "DNS:www.example.test";
  return make_cert(params);
}

// The leaf again with an extendedKeyUsage that lists nothing, signed anew.
X509Ptr with_empty_eku(const X509* leaf, EVP_PKEY* issuer_key) {
  // X509_dup gives a separate copy owned by X509Ptr, so p.leaf stays as minted.
  X509Ptr copy(X509_dup(leaf));
  EXTENDED_KEY_USAGE* none = sk_ASN1_OBJECT_new_null();
  EXPECT_EQ(X509_add1_ext_i2d(copy.get(), NID_ext_key_usage, none, 0, 0), 1);
  // X509_add1_ext_i2d encodes the stack into the extension, so the empty stack can be freed at
  // once.
  sk_ASN1_OBJECT_free(none);
  // The changed extension voids the old signature; re-signing with the intermediate's key keeps it
  // good, leaving the purpose as the only fault.
  EXPECT_GT(X509_sign(copy.get(), issuer_key, EVP_sha256()), 0);
  return copy;
}

// The leaf again with an issuer name of no entries, signed anew.
X509Ptr with_empty_issuer(const X509* leaf, EVP_PKEY* issuer_key) {
  X509Ptr copy(X509_dup(leaf));
  X509_NAME* empty = X509_NAME_new();
  EXPECT_EQ(X509_set_issuer_name(copy.get(), empty), 1);
  X509_NAME_free(empty);
  // The signature still checks against the intermediate's key, but the empty name matches no sent
  // or anchored subject, so the row expects incomplete, not untrusted.
  EXPECT_GT(X509_sign(copy.get(), issuer_key, EVP_sha256()), 0);
  return copy;
}

// Each issuer is minted before what it signs, and the two re-signed copies come after p.leaf,
// which they are cut from.
void mint(Pki& p) {
  EVP_PKEY* root_key = p.root_key.get();
  EVP_PKEY* ca_key = p.ca_key.get();
  EVP_PKEY* other = p.other_key.get();
  p.root = ca_cert("Example Root", root_key, nullptr, nullptr);
  p.ca = ca_cert("Example Intermediate", ca_key, p.root.get(), root_key);
  p.leaf = leaf_cert(p.ca.get(), ca_key, p.leaf_key.get());
  p.leaf_client = leaf_cert(p.ca.get(), ca_key, p.leaf_key.get(),
                            {.extended_key_usage = "clientAuth"});
  p.leaf_empty_eku = with_empty_eku(p.leaf.get(), ca_key);
  p.leaf_rsa1024 = leaf_cert(p.ca.get(), ca_key, p.weak_key.get());
  // Same subject as p.ca on the 1024-bit key, signed by the real root, so only the key size is at
  // fault at depth 1.
  p.ca_rsa1024 =
      ca_cert("Example Intermediate", p.weak_key.get(), p.root.get(), root_key);
  // Signed with weak_key, so it chains to ca_rsa1024 and not to p.ca of the same name.
  p.leaf_under_weak_ca =
      leaf_cert(p.ca_rsa1024.get(), p.weak_key.get(), p.leaf_key.get());
  p.leaf_p192 = leaf_cert(p.ca.get(), ca_key, p.p192_key.get());
  p.leaf_sha1 =
      leaf_cert(p.ca.get(), ca_key, p.leaf_key.get(), {.digest = EVP_sha1()});
  p.ca_no_usage =
      ca_cert("Example Intermediate", ca_key, p.root.get(), root_key, "");
  p.leaf_under_no_usage =
      leaf_cert(p.ca_no_usage.get(), ca_key, p.leaf_key.get());
  // The intermediate's name on another key: a leaf it issued names the
  // sent intermediate's subject but not its key.
  p.other_ca = ca_cert("Example Intermediate", other, p.root.get(), root_key);
  p.leaf_under_other_ca = leaf_cert(p.other_ca.get(), other, p.leaf_key.get());
  // Example Root on other_key; the store in judge holds p.root, so the anchor of that name has
  // another key.
  p.other_root = ca_cert("Example Root", other, nullptr, nullptr);
  p.leaf_under_other_root =
      leaf_cert(p.other_root.get(), other, p.leaf_key.get());
  p.leaf_empty_issuer = with_empty_issuer(p.leaf.get(), ca_key);
  p.ca_no_sign = ca_cert("Example Intermediate", ca_key, p.root.get(), root_key,
                         "digitalSignature");
  p.leaf_under_no_sign =
      leaf_cert(p.ca_no_sign.get(), ca_key, p.leaf_key.get());
}

struct Row {
  const char* name;
  std::vector<const X509*> presented;  // leaf first; the root is the anchor
  ChainPurpose purpose;
  // Passed to judge_chain as security_level and to openssl as -auth_level; 1 lets the 1024-bit
  // leaf pass and 0 the SHA1-signed one.
  int level;
  const char* status;
  std::string problem;  // the first, which sets the status; "" none
};

// One Pki is minted for the suite and shared by both tests; the TempDirTest directory holds the
// PEM files handed to openssl.
class ChainPolicyTest : public TempDirTest {
 protected:
  static void SetUpTestSuite() {
    pki_ = new Pki;
    mint(*pki_);
  }
  static void TearDownTestSuite() { delete pki_; }

  // Builds a fresh store whose only anchor is p.root, copies the row's chain and policy into a
  // ChainRequest and judges it at the current time.
  ChainJudgement judge(const Row& row) const {
    const StorePtr store(X509_STORE_new());
    EXPECT_EQ(X509_STORE_add_cert(store.get(), pki_->root.get()), 1);
    ChainRequest request;
    for (const X509* cert : row.presented) {
      // ChainRequest::presented holds non-const pointers, as the vector<X509*> assigned in the
      // second test shows.
      request.presented.push_back(const_cast<X509*>(cert));
    }
    request.anchors = {store.get(), 1};
    request.at.now = std::time(nullptr);
    request.purpose = row.purpose;
    request.security_level = row.level;
    return certcheck::judge_chain(request);
  }

  // Whether `openssl verify` accepts the same chain under the same policy.
  bool openssl_accepts(const Row& row) const {
    std::string sent;
    // Starts at 1: the leaf gets its own file, and everything after it becomes the untrusted set.
    for (size_t i = 1; i < row.presented.size(); ++i) {
      sent += to_pem(row.presented[i]);
    }
    write_file(path("anchors.pem"), to_pem(pki_->root.get()));
    write_file(path("sent.pem"), sent);
    write_file(path("leaf.pem"), to_pem(row.presented.front()));
    std::vector<std::string> args = {"verify",      "-x509_strict",
                                     "-auth_level", std::to_string(row.level),
                                     "-CAfile",     path("anchors.pem")};
    // ChainPurpose::any adds no -purpose; tls_server maps to sslserver, and the other purpose maps
    // to sslclient.
    if (row.purpose != ChainPurpose::any) {
      args.insert(
          args.end(),
          {"-purpose", row.purpose == ChainPurpose::tls_server ? "sslserver"
                                                               : "sslclient"});
    }
    // Rows that present one certificate, such as ca_as_the_leaf and issuer_missing, leave sent
    // empty, so openssl gets no -untrusted file.
    if (!sent.empty()) {
      args.insert(args.end(), {"-untrusted", path("sent.pem")});
    }
    args.push_back(path("leaf.pem"));
    const RunResult run = run_program(ZCU_OPENSSL, args, dir_);
    return run.status == 0;
  }

  static inline Pki* pki_ = nullptr;
};

TEST_F(ChainPolicyTest, EachRowAgreesWithOpensslVerify) {
  const Pki& p = *pki_;
  const auto server = ChainPurpose::tls_server;
  const std::string leaf = " at depth 0 (CN=www.example.test)";
  const std::string missing = "unable to get local issuer certificate" + leaf;
  const std::string level2 = ": refused at security level 2";
  const Row rows[] = {
      {"server_leaf", {p.leaf.get(), p.ca.get()}, server, 2, "valid", ""},
      // Item 1: a chain is what a server would send.
      {"client_only_leaf",
       {p.leaf_client.get(), p.ca.get()},
       server,
       2,
       "untrusted",
       "unsuitable certificate purpose" + leaf},
      {"client_only_leaf_as_a_client",
       {p.leaf_client.get(), p.ca.get()},
       ChainPurpose::tls_client,
       2,
       "valid",
       ""},
      {"empty_extended_key_usage",
       {p.leaf_empty_eku.get(), p.ca.get()},
       server,
       2,
       "untrusted",
       "unsuitable certificate purpose" + leaf},
      {"ca_as_the_leaf",
       {p.ca.get()},
       server,
       2,
       "untrusted",
       "unsuitable certificate purpose at depth 0 (CN=Example Intermediate)"},
      // Item 2: the security level and strict checking.
      {"rsa_1024_leaf",
       {p.leaf_rsa1024.get(), p.ca.get()},
       server,
       2,
       "untrusted",
       "RSA key of 1024 bits" + leaf + level2},
      {"rsa_1024_leaf_at_level_1",
       {p.leaf_rsa1024.get(), p.ca.get()},
       server,
       1,
       "valid",
       ""},
      {"rsa_1024_intermediate",
       {p.leaf_under_weak_ca.get(), p.ca_rsa1024.get()},
       server,
       2,
       "untrusted",
       "RSA key of 1024 bits at depth 1 (CN=Example Intermediate)" + level2},
      {"p192_leaf",
       {p.leaf_p192.get(), p.ca.get()},
       server,
       2,
       "untrusted",
       "EC key on P-192 (192 bits)" + leaf + level2},
      {"sha1_signed_leaf",
       {p.leaf_sha1.get(), p.ca.get()},
       server,
       2,
       "untrusted",
       "SHA1 signature" + leaf + level2},
      {"sha1_signed_leaf_at_level_0",
       {p.leaf_sha1.get(), p.ca.get()},
       server,
       0,
       "valid",
       ""},
      {"intermediate_without_key_usage",
       {p.leaf_under_no_usage.get(), p.ca_no_usage.get()},
       server,
       2,
       "untrusted",
       "CA cert does not include key usage extension at depth 1 "
       "(CN=Example Intermediate)"},
      // Item 3: an issuer by that name was there, and refused.
      {"issuer_sent_with_another_key",
       {p.leaf_under_other_ca.get(), p.ca.get()},
       server,
       2,
       "untrusted",
       missing +
           ": the issuer CN=Example Intermediate was sent (block 2) but not "
           "used: authority and subject key identifier mismatch"},
      {"issuer_sent_without_certificate_signing",
       {p.leaf_under_no_sign.get(), p.ca_no_sign.get()},
       server,
       2,
       "untrusted",
       // OpenSSL takes this one, and refuses it as a CA.
       "invalid CA certificate at depth 1 (CN=Example Intermediate)"},
      {"issuer_is_an_anchor_with_another_key",
       {p.leaf_under_other_root.get()},
       server,
       2,
       "untrusted",
       missing +
           ": the issuer CN=Example Root is among the anchors but not used: "
           "authority and subject key identifier mismatch"},
      {"issuer_missing",
       {p.leaf.get()},
       server,
       2,
       "incomplete",
       missing + ": the issuer CN=Example Intermediate was not sent"},
      {"empty_issuer_name",
       {p.leaf_empty_issuer.get(), p.ca.get()},
       server,
       2,
       "incomplete",
       missing + ": the issuer (empty name) was not sent"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const ChainJudgement j = judge(row);
    EXPECT_EQ(certcheck::chain_status_name(j.status), row.status);
    // Only the first problem is compared; no problems compares as "".
    EXPECT_EQ(j.problems.empty() ? "" : j.problems.front().text, row.problem);
    // openssl answers only yes or no, so untrusted and incomplete rows must both be refused by it.
    const bool valid = j.status == certcheck::ChainStatus::valid;
    EXPECT_EQ(openssl_accepts(row), valid);
  }
}

// A candidate passed over is named as its records are: by the block its
// record has (a Secret's tls.crt need not be block 1), and as offered, not
// sent, when it was kept beside the chain (a Secret's ca.crt) or fetched.
TEST_F(ChainPolicyTest, APassedOverIssuerIsNamedAsItsRecordIs) {
  // Requests are built by hand here to set fetched and blocks, which Row has no place for, and
  // openssl is not consulted.
  const Pki& p = *pki_;
  const StorePtr store(X509_STORE_new());
  ASSERT_EQ(X509_STORE_add_cert(store.get(), p.root.get()), 1);
  const std::string missing =
      "unable to get local issuer certificate at depth 0 "
      "(CN=www.example.test): the issuer CN=Example Intermediate ";
  struct Case {
    const char* name;
    std::vector<X509*> presented, offered;
    // One entry per presented certificate in order; in {4, 5} the intermediate's entry is 5, hence
    // "block 5" in the text.
    std::vector<size_t> blocks;
    std::string problem;
  };
  const Case cases[] = {
      {"sent_after_a_value_of_its_own",
       {p.leaf_under_other_ca.get(), p.ca.get()},
       {},
       {4, 5},
       missing + "was sent (block 5) but not used: authority and subject key "
                 "identifier mismatch"},
      {"offered_beside_the_chain",
       {p.leaf_under_other_ca.get()},
       {p.ca.get()},
       {2},
       missing +
           "was offered but not used: authority and subject key identifier "
           "mismatch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChainRequest request;
    request.presented = c.presented;
    // Certificates given as fetched are named as offered, with no block, as the second case's text
    // shows.
    request.fetched = c.offered;
    request.blocks = c.blocks;
    request.anchors = {store.get(), 1};
    request.at.now = std::time(nullptr);
    const ChainJudgement j = certcheck::judge_chain(request);
    EXPECT_EQ(certcheck::chain_status_name(j.status), "untrusted");
    EXPECT_EQ(j.problems.empty() ? "" : j.problems.front().text, c.problem);
  }
}

}  // namespace
