/*
 * Checks a certificate against the certificates of a CA file and turns any failure into one line
 * on standard error. verify_pem_files loads the CA list first, then the certificate, checks the
 * certificate's dates, runs the chain verification, releases both, and only then tests the result.
 * verify_failure_line picks its text from the step that failed.
 */
#include "cli/verify.h"

#include <openssl/x509.h>

#include <cstdio>
#include <optional>
#include <string>

#include "certcheck/chain_verify.h"
#include "certcheck/date_check.h"
#include "certcheck/pem_loader.h"
#include "cli/file_text.h"
#include "support/console.h"

namespace cli {

using support::Stream;
using support::write_line;

std::string verify_failure_line(const certcheck::VerifyResult& result) {
  switch (result.failed_step) {
    case certcheck::VerifyStep::store_new:
      return "X509_STORE_new failed";
    case certcheck::VerifyStep::ctx_new:
      return "X509_STORE_CTX_new failed";
    case certcheck::VerifyStep::chain_new:
      return "sk_X509_new_null failed";
    case certcheck::VerifyStep::ctx_init:
      return "X509_STORE_CTX_init failed";
    // none means every step ran, so control leaves the switch and the line reports the
    // verification's own numbers.
    case certcheck::VerifyStep::none:
      break;
  }
  // Two ints and the fixed text take far fewer than 128 characters.
  char numbers[128];
  std::snprintf(numbers, sizeof numbers,
                "%d, errorCode=%d, msg=", result.verify_return, result.error);
  // If OpenSSL gives null here, the message stays empty and no null pointer is appended.
  const char* message = X509_verify_cert_error_string(result.error);
  return std::string("X509_verify_cert returned ") + numbers +
         (message != nullptr ? message : "");
}

bool verify_pem_files(const char* ca_path, const char* cert_path) {
  std::optional<certcheck::CertificateList> ca_list =
      certcheck::load_pem_certificates(read_file_contents(ca_path));
  if (!ca_list) {
    (void)write_line(Stream::err, {"ca [", ca_path, "] failed to load"});
    return false;
  }
  certcheck::X509Ptr cert =
      certcheck::load_pem_certificate(read_file_contents(cert_path));
  if (!cert) {
    (void)write_line(Stream::err, {"cert [", cert_path, "] failed to load"});
    return false;
  }
  // PEM's reader may pick a block that the date check's marker scan did not
  // judge, so the certificate that is verified is checked for its dates too.
  if (!certcheck::certificate_in_date(cert.get())) {
    (void)write_line(Stream::err,
                     {"pem file [", cert_path, "] fails date validity"});
    return false;
  }
  const certcheck::VerifyResult result =
      certcheck::verify_certificate(cert.get(), *ca_list);
  // The result is held by value, so both the certificate and the CA list can be released before it
  // is tested.
  cert.reset();
  certcheck::free_certificate_list(ca_list);
  if (!certcheck::verified(result)) {
    (void)write_line(Stream::err, {verify_failure_line(result)});
    return false;
  }
  return true;
}

}  // namespace cli
