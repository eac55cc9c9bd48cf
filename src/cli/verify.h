// Chain verification of the two files of verify, with its failure lines.
#pragma once

#include <string>

#include "certcheck/chain_verify.h"

namespace cli {

// verify_failure_line returns the line verify writes for a result that did
// not verify: the OpenSSL call that failed ("X509_STORE_new failed") when a
// step of the check could not be taken, else X509_verify_cert's return
// value, its error code and OpenSSL's text for the code.
std::string verify_failure_line(const certcheck::VerifyResult& result);

// verify_pem_files loads every certificate of the CA file and the first
// certificate of the certificate file, checks that certificate's dates and
// verifies it against the CA file's certificates. On false it has written
// one line to standard error.
[[nodiscard]] bool verify_pem_files(const char* ca_path, const char* cert_path);

}  // namespace cli
