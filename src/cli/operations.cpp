#include "cli/operations.h"

#include "cli/validate.h"
#include "cli/verify.h"
#include "support/console.h"

namespace cli {
namespace {

using support::Stream;
using support::write_line;

// A success that could not be written is no success: the caller takes its
// operation's failure status, and adds no line of its own.
bool said(std::initializer_list<std::string_view> pieces, bool quiet_mode) {
  return quiet_mode || write_line(Stream::out, pieces);
}

}  // namespace

int run_validate(char** operands, bool quiet_mode) {
  const char* cert_pem_file = operands[0];
  if (!validate_pem_file(cert_pem_file)) {
    return 1;
  }
  if (!said({"cert [", cert_pem_file, "] passes validation"}, quiet_mode) ||
      !support::finish_standard_output()) {
    return 1;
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
  if (!said({"ca [", ca_pem_file, "] passes validation"}, quiet_mode) ||
      !said({"cert [", cert_pem_file, "] passes validation"}, quiet_mode)) {
    return -1;
  }
  if (!verify_pem_files(ca_pem_file, cert_pem_file)) {
    return -1;
  }
  if (!said({"ca [", ca_pem_file, "] verifies cert [", cert_pem_file, "]"},
            quiet_mode) ||
      !support::finish_standard_output()) {
    return -1;
  }
  return 0;
}

}  // namespace cli
