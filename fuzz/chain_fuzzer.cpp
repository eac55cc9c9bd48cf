// A file judged as a presented chain: its certificates read, a PEM key
// beside them compared with the leaf, and the chain judged against a store
// that trusts the file's last certificate, so that paths reach an anchor
// as often as they miss one. A file's certificate records must each be
// marked on or off the path; one of a Kubernetes value is marked only when
// a chain of its item was judged; the chain records must come last. The
// policy (purpose, security level, strict checking) varies with the input's
// size, so every lever's refusals and their words are reached without
// taking bytes from the file.
#include <openssl/err.h>
#include <openssl/x509_vfy.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>

#include "certcheck/chain_file.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "chain: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto path = std::make_shared<const std::string>("fuzz.pem");
  const certcheck::JudgingTime at =
      certcheck::judging_time(std::time(nullptr), 30 * std::time_t{86400});
  const int level = static_cast<int>(size % 6);
  const bool strict = (size / 6) % 2 == 0;
  const auto purpose = static_cast<certcheck::ChainPurpose>((size / 12) % 3);
  const certcheck::JudgeChain judge =
      [&](const certcheck::ChainRequest& request) {
        certcheck::StorePtr store(X509_STORE_new());
        if (store && !request.presented.empty()) {
          (void)X509_STORE_add_cert(store.get(), request.presented.back());
        }
        certcheck::ChainRequest r = request;
        r.anchors = {store.get(), store ? 1u : 0u};
        r.security_level = level;
        r.strict = strict;
        return certcheck::judge_chain(r);
      };
  const certcheck::FileChainCheck check{&judge, std::string("www.example.test"),
                                        nullptr, purpose};
  bool chain_seen = false;
  std::unordered_set<std::string> marked, chains;
  (void)certcheck::for_each_chain_record(
      path, bytes, at, {}, check, [&](certcheck::CertificateRecord&& r) {
        if (r.scope == certcheck::Scope::chain) {
          chain_seen = true;
          chains.insert(r.item.value_or(""));
          return true;
        }
        if (chain_seen) {
          fail("a record after the chains'");
        }
        if (r.scope != certcheck::Scope::certificate) {
          return true;
        }
        if (!r.item && !r.on_path) {
          fail("a certificate of a judged chain not marked on or off the path");
        }
        if (r.on_path) {
          marked.insert(r.item.value_or(""));
        }
        return true;
      });
  for (const std::string& item : marked) {
    if (chains.count(item) == 0) {
      fail("a certificate marked beside no chain of its item");
    }
  }
  ERR_clear_error();
  return 0;
}
