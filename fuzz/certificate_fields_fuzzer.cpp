// The report's own certificate template against d2i_X509 on the same
// bytes, taken as DER and, when they hold a PEM block, as that block's DER:
// both must accept the same bytes, read the same length, and every record
// made without an X509 must be the one made from it. Any difference aborts.
#include <openssl/err.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "../tests/support/record_fields.h"
#include "certcheck/certificate_fields.h"
#include "certcheck/certificate_record.h"
#include "certcheck/pem_loader.h"

namespace {

[[noreturn]] void disagree(const char* what) {
  std::fprintf(stderr, "certificate_fields: %s\n", what);
  std::abort();
}

void compare(std::string_view der) {
  size_t used = 0;
  const bool fields =
      certcheck::decode_certificate_fields(der, used) != nullptr;
  const auto* start = reinterpret_cast<const unsigned char*>(der.data());
  const unsigned char* p = start;
  const certcheck::X509Ptr cert(
      der.empty() ? nullptr
                  : d2i_X509(nullptr, &p, static_cast<long>(der.size())));
  if (fields != (cert != nullptr)) {
    disagree(fields ? "the template accepts what d2i_X509 rejects"
                    : "d2i_X509 accepts what the template rejects");
  }
  if (cert && used != static_cast<size_t>(p - start)) {
    disagree("the two read different lengths");
  }
  // A fixed moment, so a crash reproduces whatever the day.
  const certcheck::JudgingTime at =
      certcheck::judging_time(std::time_t{1798761600}, std::time_t{30} * 86400);
  if (std::optional<certcheck::CertificateRecord> r =
          certcheck::record_without_x509(der, at)) {
    if (!cert) {
      disagree("a record from bytes that d2i_X509 rejects");
    }
    const std::string field =
        test_pki::differing_field(*r, certcheck::make_record(cert.get(), at));
    if (!field.empty()) {
      disagree(field.c_str());
    }
  }
}

}  // namespace

// libFuzzer's entry point, which no header declares.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  compare(bytes);
  if (const std::optional<std::string> der =
          certcheck::load_pem_certificate_der(bytes)) {
    compare(*der);
  }
  ERR_clear_error();
  return 0;
}
