/*
 * Checks certcheck's verification layer against OpenSSL's error codes. verify_callback is driven
 * directly on a bare store context for each code from 0 to 100, and verify_certificate runs over a
 * table of leaves and CA lists cut from the shared Chain plus extra roots on one other key. Each
 * result is read field by field: the setup step that failed, X509_verify_cert's return,
 * verified(), and the context's final error and depth.
 */
#include "certcheck/chain_verify.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/test_pki.h"

namespace {

using certcheck::CertificateList;
using certcheck::verified;
using certcheck::verify_callback;
using certcheck::verify_certificate;
using certcheck::VerifyResult;
using certcheck::VerifyStep;
using namespace test_pki;

TEST(VerifyCallbackTest, ToleratesTheFixedSetOfErrors) {
  // The context is never initialised with a store or chain; only its error is set for each code.
  certcheck::StoreCtxPtr ctx(X509_STORE_CTX_new());
  ASSERT_NE(ctx, nullptr);
  const std::vector<int> tolerated = {10, 11, 12, 25, 26, 34, 37, 43, 78, 79, 80, 81,
                                      82, 83, 84, 85, 86, 87, 88, 89, 90, 91, 92, 93};
  // Every code up to 100 is tried, so a code outside the list that the callback passes also fails
  // the test.
  for (int code = 0; code <= 100; ++code) {
    SCOPED_TRACE(code);
    X509_STORE_CTX_set_error(ctx.get(), code);
    const bool passes =
        std::find(tolerated.begin(), tolerated.end(), code) != tolerated.end();
    EXPECT_EQ(verify_callback(0, ctx.get()), passes ? 1 : 0);
    // A check that already passed, with ok of 1, is kept whatever the error.
    EXPECT_EQ(verify_callback(1, ctx.get()), 1);
  }
}

class VerifyCertificateTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { chain_ = new Chain(make_chain()); }
  static void TearDownTestSuite() { delete chain_; }
  static inline Chain* chain_ = nullptr;
};

TEST_F(VerifyCertificateTest, ChainsAndTheirErrors) {
  const Chain& c = *chain_;
  KeyPtr other_key = make_key();
  X509Ptr other_root = make_cert(
      {.subject = "other", .key = other_key.get(), .is_ca = true});
  // Without basic constraints this root gives the issuer_not_marked_ca row, which verifies with
  // that error left behind.
  X509Ptr root_nonca = make_cert({.subject = "root-nonca",
                                  .key = other_key.get(),
                                  .basic_constraints = false});
  X509Ptr root_nosign = make_cert({.subject = "root-nosign",
                                   .key = other_key.get(),
                                   .is_ca = false,
                                   .key_usage = "digitalSignature"});
  // Every ee2 is signed with other_key, the key of both roots above, so the two chains differ only
  // in the issuer's extensions.
  auto issued_by = [&](const X509* issuer) {
    return make_cert({.subject = "ee2",
                      .issuer = issuer,
                      .key = c.leaf_key.get(),
                      .issuer_key = other_key.get(),
                      .serial = 9});
  };
  X509Ptr by_nonca = issued_by(root_nonca.get());
  X509Ptr by_nosign = issued_by(root_nosign.get());
  // Valid from two days ago to one day ago.
  X509Ptr expired = make_cert({.subject = "ee-expired",
                               .issuer = c.root.get(),
                               .key = c.leaf_key.get(),
                               .issuer_key = c.root_key.get(),
                               .not_before = -2 * kDay,
                               .not_after = -kDay});
  X509Ptr future = make_cert({.subject = "ee-future",
                              .issuer = c.root.get(),
                              .key = c.leaf_key.get(),
                              .issuer_key = c.root_key.get(),
                              .not_before = kDay});
  // The error and depth are the context's after the run. A chain that
  // verifies keeps the last error the callback let pass, and its depth is
  // only where the check ended, so depth is checked for refused chains.
  struct Case {
    const char* name;
    const X509* cert;
    CertificateList cas;
    bool verifies;
    int error, depth;
  };
  // issuer_not_marked_ca and expired_leaf_tolerated verify yet keep an error: the callback let
  // that code pass, and it stays the context's last error.
  Case cases[] = {
      {"leaf_by_root", c.root_leaf.get(), list_of({c.root.get()}), true,
       X509_V_OK, 0},
      {"intermediate_then_root", c.leaf.get(),
       list_of({c.intermediate.get(), c.root.get()}), true, X509_V_OK, 0},
      {"root_then_intermediate", c.leaf.get(),
       list_of({c.root.get(), c.intermediate.get()}), true, X509_V_OK, 0},
      {"intermediate_without_root", c.leaf.get(),
       list_of({c.intermediate.get()}), false,
       X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT, 1},
      {"issuer_missing", c.root_leaf.get(), list_of({other_root.get()}), false,
       X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY, 0},
      {"self_signed_not_in_ca_file", c.root.get(), list_of({other_root.get()}),
       false, X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT, 0},
      {"self_signed_in_ca_file", c.root.get(),
       list_of({other_root.get(), c.root.get()}), true, X509_V_OK, 0},
      {"issuer_not_marked_ca", by_nonca.get(), list_of({root_nonca.get()}),
       true, X509_V_ERR_INVALID_CA, 0},
      {"issuer_key_usage_without_cert_sign", by_nosign.get(),
       list_of({root_nosign.get()}), false, X509_V_ERR_KEYUSAGE_NO_CERTSIGN, 1},
      {"expired_leaf_tolerated", expired.get(), list_of({c.root.get()}), true,
       X509_V_ERR_CERT_HAS_EXPIRED, 0},
      {"future_leaf", future.get(), list_of({c.root.get()}), false,
       X509_V_ERR_CERT_NOT_YET_VALID, 0},
  };
  for (Case& k : cases) {
    SCOPED_TRACE(k.name);
    const VerifyResult r = verify_certificate(const_cast<X509*>(k.cert), k.cas);
    // Every case gets past store, context and chain setup, so no step is expected to fail.
    EXPECT_EQ(r.failed_step, VerifyStep::none);
    EXPECT_EQ(r.verify_return, k.verifies ? 1 : 0);
    EXPECT_EQ(verified(r), k.verifies);
    EXPECT_EQ(r.error, k.error);
    if (!k.verifies) {
      EXPECT_EQ(r.error_depth, k.depth);
    }
  }
}

}  // namespace
