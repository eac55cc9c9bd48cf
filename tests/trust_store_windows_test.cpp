#include <gtest/gtest.h>
#include <openssl/x509.h>

#include <ctime>

#include "certcheck/chain_judgement.h"
#include "support/test_pki.h"
#include "support/trust_store.h"

namespace {

using namespace test_pki;

// The ROOT system store holds anchors on every Windows, and under Wine the
// host's CA certificates; a chain under a minted root reaches none of them.
TEST(TrustStoreTest, TheRootSystemStoreHoldsAnchors) {
  const support::TrustStore trust = support::load_system_trust_store();
  ASSERT_NE(trust.store, nullptr);
  EXPECT_GT(trust.anchors, 0U);
  const Chain chain = make_chain();
  certcheck::ChainRequest request;
  request.presented = {chain.leaf.get(), chain.intermediate.get()};
  request.anchors = {trust.store.get(), trust.anchors};
  request.at.now = std::time(nullptr);
  const certcheck::ChainJudgement j = certcheck::judge_chain(request);
  EXPECT_EQ(certcheck::chain_status_name(j.status), "incomplete");
  ASSERT_EQ(j.problems.size(), 1U);
  EXPECT_EQ(j.problems[0].text,
            "unable to get local issuer certificate at depth 1 (CN=ca): the "
            "issuer CN=root was not sent");
}

TEST(TrustStoreTest, TheHolderLoadsOnce) {
  support::SystemTrustStore holder;
  const support::TrustStore& first = holder.get();
  EXPECT_EQ(&holder.get(), &first);
}

}  // namespace
