// clang-format off
// wincrypt.h needs windows.h first, and defines names such as X509_NAME
// that OpenSSL's headers take back, so they come after it.
#include <windows.h>
#include <wincrypt.h>
#include <openssl/err.h>
#include <openssl/x509.h>
// clang-format on

#include <memory>

#include "support/trust_store.h"

namespace support {
namespace {

struct CertStoreClose {
  void operator()(void* store) const { CertCloseStore(store, 0); }
};
using CertStorePtr = std::unique_ptr<void, CertStoreClose>;

}  // namespace

TrustStore load_system_trust_store() {
  TrustStore trust;
  trust.store.reset(X509_STORE_new());
  const CertStorePtr root(CertOpenSystemStoreW(0, L"ROOT"));
  if (!trust.store || !root) {
    return trust;
  }
  // Each call frees the context it is given; the last returns null.
  PCCERT_CONTEXT context = nullptr;
  while ((context = CertEnumCertificatesInStore(root.get(), context)) !=
         nullptr) {
    const unsigned char* der = context->pbCertEncoded;
    const certcheck::X509Ptr cert(
        d2i_X509(nullptr, &der, static_cast<long>(context->cbCertEncoded)));
    // The store takes its own reference; one it refuses is left out.
    if (cert && X509_STORE_add_cert(trust.store.get(), cert.get()) == 1) {
      ++trust.anchors;
    }
  }
  ERR_clear_error();
  return trust;
}

}  // namespace support
