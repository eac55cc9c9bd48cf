// The two operations, from their operands to the exit status.
#pragma once

namespace cli {

// run_validate returns 0 when the file passes the date check, else 1.
int run_validate(char** operands, bool quiet_mode);

// run_verify takes cert_pem_file and ca_pem_file and returns 0 when both pass
// the date check and the certificate verifies against the CA file, else -1.
int run_verify(char** operands, bool quiet_mode);

}  // namespace cli
