#include "cli/usage.h"

#include "certcheck/console.h"

namespace cli {

using certcheck::Stream;
using certcheck::write_line;

void print_usage() {
  write_line(Stream::out, {"usage: zarncertutil [--quiet] <operation> ..."});
  write_line(Stream::out, {"\tOperations:"});
  write_line(Stream::out, {"\t\tvalidate <cert_pem_file>"});
  write_line(Stream::out, {"\t\tverify <cert_pem_file> <ca_pem_file>"});
}

}  // namespace cli
