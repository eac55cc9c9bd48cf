// Fails OpenSSL's allocations one at a time inside verify_certificate: every
// path must say which step failed or why the chain did not verify, and free
// what it made (the sanitizer run turns a leak on any of these paths into a
// failure).
#include <gtest/gtest.h>
#include <openssl/crypto.h>

#include <cstdlib>
#include <set>

#include "certcheck/chain_verify.h"
#include "support/test_pki.h"

namespace {

// The allocation to fail, counted from the arming; -1 fails none.
long fail_at = -1;

bool should_fail() {
  if (fail_at < 0) {
    return false;
  }
  return fail_at-- == 0;
}

void* test_malloc(size_t n, const char*, int) {
  return should_fail() ? nullptr : std::malloc(n);
}
void* test_realloc(void* p, size_t n, const char*, int) {
  return should_fail() ? nullptr : std::realloc(p, n);
}
void test_free(void* p, const char*, int) { std::free(p); }

TEST(AllocFailureTest, EveryFailedAllocationSaysWhy) {
  using namespace test_pki;
  Chain c = make_chain();
  const certcheck::CertificateList cas = list_of({c.intermediate.get(), c.root.get()});
  using certcheck::VerifyStep;
  std::set<VerifyStep> seen;
  bool reached_end = false;
  for (long n = 0; n < 5000 && !reached_end; ++n) {
    SCOPED_TRACE(n);
    fail_at = n;
    const certcheck::VerifyResult r =
        certcheck::verify_certificate(c.leaf.get(), cas);
    // When the armed allocation never came, nothing failed: the run must pass.
    reached_end = fail_at >= 0;
    fail_at = -1;
    if (certcheck::verified(r) || reached_end) {
      EXPECT_TRUE(certcheck::verified(r)) << r.verify_return << " " << r.error;
      EXPECT_EQ(r.error, X509_V_OK);
      continue;
    }
    // A failed allocation elsewhere (a certificate left out of the store, a
    // cache) may still let the chain verify; otherwise a failed step stops
    // before X509_verify_cert, and a chain it refused has an error code.
    seen.insert(r.failed_step);
    if (r.failed_step != VerifyStep::none) {
      EXPECT_EQ(r.verify_return, 0);
      EXPECT_EQ(r.error, X509_V_OK);
    } else {
      EXPECT_NE(r.error, X509_V_OK) << r.verify_return;
    }
  }
  EXPECT_TRUE(reached_end) << "every run met a failed allocation";
  for (const VerifyStep step :
       {VerifyStep::store_new, VerifyStep::ctx_new, VerifyStep::chain_new}) {
    EXPECT_EQ(seen.count(step), 1u) << static_cast<int>(step);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Must come before OpenSSL allocates anything.
  if (CRYPTO_set_mem_functions(test_malloc, test_realloc, test_free) != 1) {
    return 1;
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
