// The chain judgement over exactly the inputs of bench/chain_probe.c: the
// same store, chain, clock reading, purpose and host name, judged N times,
// so the two programs' instructions differ by the judgement's own work.
//   zcu_chain_judge ANCHORS CHAIN N [HOST]
// Prints the last judgement's status and problems.
#include <openssl/pem.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "certcheck/chain_judgement.h"
#include "certcheck/openssl_ptr.h"

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    return 2;
  }
  const certcheck::StorePtr store(X509_STORE_new());
  if (!store || X509_STORE_load_file(store.get(), argv[1]) != 1) {
    return 1;
  }
  const certcheck::BioPtr in(BIO_new_file(argv[2], "r"));
  if (!in) {
    return 1;
  }
  certcheck::CertificateList chain;
  while (X509* x = PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr)) {
    chain.emplace_back(x);
  }
  if (chain.empty()) {
    return 1;
  }
  certcheck::ChainRequest request;
  request.presented = certcheck::borrowed_chain(chain);
  const auto anchors = static_cast<std::size_t>(
      sk_X509_OBJECT_num(X509_STORE_get0_objects(store.get())));
  request.anchors = {store.get(), anchors};
  request.at = {std::time(nullptr), 30L * 24 * 60 * 60};
  request.purpose = certcheck::ChainPurpose::tls_server;
  if (argc == 5) {
    request.name = argv[4];
  }
  const long n = std::atol(argv[3]);
  certcheck::ChainJudgement j;
  for (long i = 0; i < n; ++i) {
    j = certcheck::judge_chain(request);
  }
  std::string text(certcheck::chain_status_name(j.status));
  for (const certcheck::ChainProblem& p : j.problems) {
    text += "; " + p.text;
  }
  std::printf("%s\n", text.c_str());
  return 0;
}
