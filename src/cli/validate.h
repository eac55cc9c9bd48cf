// The date-validity check of a PEM file, with its failure lines.
#pragma once

namespace cli {

// validate_pem_file returns true when the file holds at least one certificate
// block that parses and every parsed certificate is in date. On false it has
// written one line to standard error. It writes nothing on success.
[[nodiscard]] bool validate_pem_file(const char* path);

}  // namespace cli
