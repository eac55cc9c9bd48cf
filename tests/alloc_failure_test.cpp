// Fails OpenSSL's allocations one at a time inside verify_certificate: every
// path must answer with one of its lines and free what it made (the
// sanitizer run turns a leak on any of these paths into a failure).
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

TEST(AllocFailureTest, EveryFailedAllocationGivesOneOfTheLines) {
  using namespace test_pki;
  Chain c = make_chain();
  const certcheck::CertificateList cas = list_of({c.intermediate.get(), c.root.get()});
  const std::set<std::string> setup_lines = {
      "X509_STORE_new failed", "X509_STORE_CTX_new failed",
      "sk_X509_new_null failed", "X509_STORE_CTX_init failed"};
  std::set<std::string> seen;
  bool reached_end = false;
  for (long n = 0; n < 5000 && !reached_end; ++n) {
    SCOPED_TRACE(n);
    std::string error;
    fail_at = n;
    const bool verified = certcheck::verify_certificate(c.leaf.get(), cas, &error);
    // When the armed allocation never came, nothing failed: the run must pass.
    reached_end = fail_at >= 0;
    fail_at = -1;
    if (verified || reached_end) {
      EXPECT_TRUE(verified) << error;
      EXPECT_EQ(error, "");
      continue;
    }
    // A failed allocation elsewhere (a certificate left out of the store, a
    // cache) may still let the chain verify; otherwise one line says why.
    EXPECT_TRUE(setup_lines.count(error) == 1 ||
                error.rfind("X509_verify_cert returned ", 0) == 0)
        << error;
    seen.insert(error);
  }
  EXPECT_TRUE(reached_end) << "every run met a failed allocation";
  for (const char* line :
       {"X509_STORE_new failed", "X509_STORE_CTX_new failed", "sk_X509_new_null failed"}) {
    EXPECT_EQ(seen.count(line), 1u) << line;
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
