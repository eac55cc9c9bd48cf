// Chain verification of a fuzzed certificate text against a fuzzed CA text.
// The input is the certificate text, a NUL byte, then the CA text.
#include <openssl/err.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "certcheck/chain_verify.h"
#include "certcheck/pem_loader.h"

// libFuzzer's entry point, which no header declares.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t nul = input.find('\0');
  if (nul == std::string_view::npos) {
    return 0;
  }
  certcheck::X509Ptr cert =
      certcheck::load_pem_certificate(input.substr(0, nul));
  auto cas = certcheck::load_pem_certificates(input.substr(nul + 1));
  if (cert && cas) {
    (void)certcheck::verify_certificate(cert.get(), *cas);
  }
  ERR_clear_error();
  return 0;
}
