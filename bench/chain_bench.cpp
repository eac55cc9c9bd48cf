// The chain judgement beside a bare X509_verify_cert with the same store,
// chain, time, purpose and flags, and the cost of loading the system's
// trust store. Figures, never pass/fail: compare the pair.
#include <benchmark/benchmark.h>

#include <ctime>

#include "certcheck/chain_judgement.h"
#include "support/test_pki.h"
#include "support/trust_store.h"

namespace {

using namespace test_pki;

struct Fixture {
  Chain chain = make_chain();
  certcheck::StorePtr store{X509_STORE_new()};
  std::time_t now = std::time(nullptr);
  Fixture() { X509_STORE_add_cert(store.get(), chain.root.get()); }
};

const Fixture& fixture() {
  static const Fixture f;
  return f;
}

void JudgeChain(benchmark::State& state) {
  const Fixture& f = fixture();
  certcheck::ChainRequest request;
  request.presented = {f.chain.leaf.get(), f.chain.intermediate.get()};
  request.anchors = {f.store.get(), 1};
  request.at = {f.now, 30 * kDay};
  request.name = "ee";
  request.purpose = certcheck::ChainPurpose::tls_server;
  for (auto _ : state) {
    benchmark::DoNotOptimize(certcheck::judge_chain(request));
  }
}

// What a client pays: one context, the untrusted stack, one verification.
void JudgeChainReference(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state) {
    STACK_OF(X509)* untrusted = sk_X509_new_null();
    sk_X509_push(untrusted, f.chain.intermediate.get());
    X509_STORE_CTX* ctx = X509_STORE_CTX_new();
    X509_STORE_CTX_init(ctx, f.store.get(), f.chain.leaf.get(), untrusted);
    X509_STORE_CTX_set_default(ctx, "ssl_server");
    X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx);
    X509_VERIFY_PARAM_set_time(param, f.now);
    X509_VERIFY_PARAM_set_flags(param, X509_V_FLAG_TRUSTED_FIRST);
    X509_VERIFY_PARAM_set1_host(param, "ee", 0);
    benchmark::DoNotOptimize(X509_verify_cert(ctx));
    X509_STORE_CTX_free(ctx);
    sk_X509_free(untrusted);
  }
}

void LoadSystemTrustStore(benchmark::State& state) {
  size_t anchors = 0;
  for (auto _ : state) {
    anchors = support::load_system_trust_store().anchors;
  }
  state.counters["anchors"] = static_cast<double>(anchors);
}

// The same locations with the directory alone, looked up on demand, and one
// judgement that misses in it: what a store that skips the bundle file
// would cost.
void LoadSystemDirectoryOnly(benchmark::State& state) {
  const Fixture& f = fixture();
  certcheck::ChainRequest request;
  request.presented = {f.chain.leaf.get(), f.chain.intermediate.get()};
  request.at = {f.now, 30 * kDay};
  for (auto _ : state) {
    certcheck::StorePtr store(X509_STORE_new());
    X509_STORE_load_path(store.get(), X509_get_default_cert_dir());
    request.anchors = {store.get(), 1};
    benchmark::DoNotOptimize(certcheck::judge_chain(request));
  }
}

}  // namespace

BENCHMARK(JudgeChain);
BENCHMARK(JudgeChainReference);
BENCHMARK(LoadSystemTrustStore)->Unit(benchmark::kMillisecond);
BENCHMARK(LoadSystemDirectoryOnly)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
