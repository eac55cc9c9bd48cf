// Chain verification of the two files of verify, with its failure lines.
#pragma once

namespace cli {

// verify_pem_files loads every certificate of the CA file and the first
// certificate of the certificate file, checks that certificate's dates and
// verifies it against the CA file's certificates. On false it has written
// one line to standard error.
[[nodiscard]] bool verify_pem_files(const char* ca_path, const char* cert_path);

}  // namespace cli
