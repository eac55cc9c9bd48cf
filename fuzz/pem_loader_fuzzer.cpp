// Both loaders on arbitrary bytes, and the date check on whatever they parse.
#include <openssl/err.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "certcheck/date_check.h"
#include "certcheck/pem_loader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto list = certcheck::load_pem_certificates(text)) {
    for (const certcheck::X509Ptr& cert : *list) {
      (void)certcheck::certificate_in_date(cert.get());
    }
  }
  if (certcheck::X509Ptr cert = certcheck::load_pem_certificate(text)) {
    (void)certcheck::certificate_in_date(cert.get());
  }
  ERR_clear_error();
  return 0;
}
