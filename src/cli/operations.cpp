#include "cli/operations.h"

#include "certcheck/chain_verify.h"
#include "certcheck/console.h"
#include "certcheck/date_check.h"

namespace cli {

using certcheck::Stream;
using certcheck::write_line;

int run_validate(char** operands, bool quiet_mode) {
  const char* cert_pem_file = operands[0];
  if (!certcheck::validate_pem_file(cert_pem_file)) {
    return 1;
  }
  if (!quiet_mode) {
    write_line(Stream::out, {"cert [", cert_pem_file, "] passes validation"});
  }
  return 0;
}

int run_verify(char** operands, bool quiet_mode) {
  const char* cert_pem_file = operands[0];
  const char* ca_pem_file = operands[1];
  // The CA file is validated before the certificate file.
  if (!certcheck::validate_pem_file(ca_pem_file) ||
      !certcheck::validate_pem_file(cert_pem_file)) {
    return -1;
  }
  if (!quiet_mode) {
    write_line(Stream::out, {"ca [", ca_pem_file, "] passes validation"});
    write_line(Stream::out, {"cert [", cert_pem_file, "] passes validation"});
  }
  if (!certcheck::verify_pem_files(ca_pem_file, cert_pem_file)) {
    return -1;
  }
  if (!quiet_mode) {
    write_line(Stream::out,
               {"ca [", ca_pem_file, "] verifies cert [", cert_pem_file, "]"});
  }
  return 0;
}

}  // namespace cli
