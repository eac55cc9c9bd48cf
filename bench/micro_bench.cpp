// Our loader, date check and verification beside reference loops that do only
// the library's part of the same work, on minted bundles. Figures, never
// pass/fail: compare the ours/reference pairs at the same size.
#include <benchmark/benchmark.h>
#include <openssl/pem.h>

#include <ctime>
#include <map>

#include "certcheck/chain_verify.h"
#include "certcheck/date_check.h"
#include "certcheck/pem_loader.h"
#include "support/test_pki.h"

namespace {

using namespace test_pki;

// Benchmarks the project's PEM loader, date check and chain verification beside reference loops
// that make only the OpenSSL calls for the same work, at bundle sizes of 1, 150, 1000 and 10000
// certificates. All of them share one minted chain, made on first use, and bundles signed by its
// root and cached per size, so each ours/reference pair reads identical input. Setup such as
// loading or block finding happens before the timed loop, which holds only the work being
// compared.
const Chain& chain() {
  static const Chain c = make_chain();
  return c;
}

// Each size is minted once and kept for the whole run, so the second benchmark of a pair reuses
// the first one's bytes and does not pay to mint them.
const std::string& bundle(int n) {
  static std::map<int, std::string> cache;
  auto it = cache.find(n);
  if (it == cache.end()) {
    it = cache.emplace(n, make_bundle(n, chain().root.get(), chain().root_key.get())).first;
  }
  return it->second;
}

void Loader(benchmark::State& state) {
  const std::string& text = bundle(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto list = certcheck::load_pem_certificates(text);
    benchmark::DoNotOptimize(list);
  }
  // Counting certificates rather than iterations makes the reported rate per certificate, so the
  // different sizes can be compared.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// One memory BIO per block and PEM_read_bio_X509, the blocks found beforehand.
void LoaderReference(benchmark::State& state) {
  const std::string& text = bundle(static_cast<int>(state.range(0)));
  std::vector<std::string_view> blocks;
  for (size_t at = text.find("-----BEGIN"); at != std::string::npos;) {
    // The 25 is the length of "-----END CERTIFICATE-----", so each view ends just after its
    // closing marker.
    const size_t end = text.find("-----END CERTIFICATE-----", at) + 25;
    blocks.push_back(std::string_view(text).substr(at, end - at));
    at = text.find("-----BEGIN", end);
  }
  for (auto _ : state) {
    std::vector<X509Ptr> certs;
    for (std::string_view b : blocks) {
      BIO* bio = BIO_new_mem_buf(b.data(), static_cast<int>(b.size()));
      certs.emplace_back(PEM_read_bio_X509(bio, nullptr, nullptr, nullptr));
      BIO_free(bio);
    }
    benchmark::DoNotOptimize(certs);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void DateCheck(benchmark::State& state) {
  auto list = certcheck::load_pem_certificates(bundle(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    bool all = true;
    for (const X509Ptr& c : *list) {
      // The check comes before the && so every certificate is checked on every pass, even after
      // one fails.
      all = certcheck::certificate_in_date(c.get()) && all;
    }
    benchmark::DoNotOptimize(all);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void DateCheckReference(benchmark::State& state) {
  auto list = certcheck::load_pem_certificates(bundle(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    // The clock is read once per pass and shared by all certificates in the list.
    std::time_t now = std::time(nullptr);
    bool all = true;
    for (const X509Ptr& c : *list) {
      all = X509_cmp_time(X509_get0_notBefore(c.get()), &now) == -1 &&
            X509_cmp_time(X509_get0_notAfter(c.get()), &now) == 1 && all;
    }
    benchmark::DoNotOptimize(all);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// A CA file of n certificates: n - 1 bundle certificates and the root.
certcheck::CertificateList ca_list(int n) {
  // For n of 1, one bundle certificate is loaded and then dropped, leaving only the root. For n of
  // 150, there are 149 bundle certificates plus the root.
  auto list = certcheck::load_pem_certificates(bundle(n - 1 > 0 ? n - 1 : 1));
  if (n == 1) {
    list->clear();
  }
  // The list entry gets its own reference, so the shared root in chain() keeps its own.
  X509_up_ref(chain().root.get());
  list->emplace_back(chain().root.get());
  return std::move(*list);
}

void Verify(benchmark::State& state) {
  const certcheck::CertificateList cas = ca_list(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        certcheck::verify_certificate(chain().root_leaf.get(), cas));
  }
}

void VerifyReference(benchmark::State& state) {
  const certcheck::CertificateList cas = ca_list(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // The store is built inside the timed loop, so each pass also pays for adding all n CAs.
    X509_STORE* store = X509_STORE_new();
    for (const X509Ptr& c : cas) {
      X509_STORE_add_cert(store, c.get());
    }
    X509_STORE_CTX* ctx = X509_STORE_CTX_new();
    X509_STORE_CTX_init(ctx, store, chain().root_leaf.get(), nullptr);
    benchmark::DoNotOptimize(X509_verify_cert(ctx));
    X509_STORE_CTX_free(ctx);
    X509_STORE_free(store);
  }
}

// Appended to each registration, this runs it at the four sizes and reports in milliseconds.
#define SIZES ->Arg(1)->Arg(150)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)
BENCHMARK(Loader) SIZES;
BENCHMARK(LoaderReference) SIZES;
BENCHMARK(DateCheck) SIZES;
BENCHMARK(DateCheckReference) SIZES;
BENCHMARK(Verify) SIZES;
BENCHMARK(VerifyReference) SIZES;

}  // namespace

BENCHMARK_MAIN();
