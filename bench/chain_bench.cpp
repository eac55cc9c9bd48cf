// The chain judgement beside a bare X509_verify_cert with the same store,
// chain, time, purpose and flags, and the cost of loading the system's
// trust store, and what the system's store adds to a run's first
// judgement. Figures, never pass/fail: compare the pairs.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>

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

// What the system's store costs a run that judges one chain: the store
// made and the chain judged against it, its root added to a copy of the
// default bundle file (SSL_CERT_FILE), beside the same judgement against a
// store of the root alone, as --ca gives. The difference is the store's.
class CopiedSystemFile {
 public:
  CopiedSystemFile() {
    char dir[] = "/tmp/zcu-chain-bench-XXXXXX";
    if (mkdtemp(dir) == nullptr) {
      return;
    }
    path_ = std::string(dir) + "/cert.pem";
    std::ifstream in(X509_get_default_cert_file(), std::ios::binary);
    std::ofstream out(path_, std::ios::binary);
    out << in.rdbuf() << to_pem(fixture().chain.root.get());
    setenv("SSL_CERT_FILE", path_.c_str(), 1);
  }
  ~CopiedSystemFile() {
    unsetenv("SSL_CERT_FILE");
    std::remove(path_.c_str());
    rmdir(path_.substr(0, path_.rfind('/')).c_str());
  }
  CopiedSystemFile(const CopiedSystemFile&) = delete;
  CopiedSystemFile& operator=(const CopiedSystemFile&) = delete;

 private:
  std::string path_;
};

certcheck::ChainRequest first_request() {
  const Fixture& f = fixture();
  certcheck::ChainRequest request;
  request.presented = {f.chain.leaf.get(), f.chain.intermediate.get()};
  request.at = {f.now, 30 * kDay};
  request.purpose = certcheck::ChainPurpose::tls_server;
  return request;
}

void FirstJudgementSystemStore(benchmark::State& state) {
  const CopiedSystemFile file;
  certcheck::ChainRequest request = first_request();
  certcheck::ChainStatus status = certcheck::ChainStatus::untrusted;
  for (auto _ : state) {
    const support::TrustStore trust = support::load_system_trust_store();
    request.anchors = {trust.store.get(), trust.anchors};
    status = certcheck::judge_chain(request).status;
  }
  state.counters["valid"] = status == certcheck::ChainStatus::valid;
}

void FirstJudgementNamedRoot(benchmark::State& state) {
  const Fixture& f = fixture();
  certcheck::ChainRequest request = first_request();
  certcheck::ChainStatus status = certcheck::ChainStatus::untrusted;
  for (auto _ : state) {
    certcheck::StorePtr store(X509_STORE_new());
    X509_STORE_add_cert(store.get(), f.chain.root.get());
    request.anchors = {store.get(), 1};
    status = certcheck::judge_chain(request).status;
  }
  state.counters["valid"] = status == certcheck::ChainStatus::valid;
}

}  // namespace

BENCHMARK(JudgeChain);
BENCHMARK(JudgeChainReference);
BENCHMARK(LoadSystemTrustStore)->Unit(benchmark::kMillisecond);
BENCHMARK(FirstJudgementSystemStore)->Unit(benchmark::kMillisecond);
BENCHMARK(FirstJudgementNamedRoot)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
