#include "cli/operations.h"

#include "certcheck/console.h"
#include "cli/validate.h"
#include "cli/verify.h"

namespace cli {

using certcheck::Stream;
using certcheck::write_line;

int run_validate(char** operands, bool quiet_mode) {
  const char* cert_pem_file = operands[0];
  if (!validate_pem_file(cert_pem_file)) {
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
  // The CA file first, the reverse of the command line: the trust anchors
  // are named when they are bad, whatever the certificate file holds.
  if (!validate_pem_file(ca_pem_file) || !validate_pem_file(cert_pem_file)) {
    return -1;
  }
  if (!quiet_mode) {
    write_line(Stream::out, {"ca [", ca_pem_file, "] passes validation"});
    write_line(Stream::out, {"cert [", cert_pem_file, "] passes validation"});
  }
  if (!verify_pem_files(ca_pem_file, cert_pem_file)) {
    return -1;
  }
  if (!quiet_mode) {
    write_line(Stream::out,
               {"ca [", ca_pem_file, "] verifies cert [", cert_pem_file, "]"});
  }
  return 0;
}

}  // namespace cli
