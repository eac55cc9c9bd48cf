#include "cli/usage.h"

#include "support/console.h"

namespace cli {

using support::Stream;
using support::write_line;

// The usage text always comes with a failure status, so a line that cannot
// be written changes nothing.
void print_usage() {
  (void)write_line(Stream::out,
                   {"usage: zarncertutil [--quiet] <operation> ..."});
  (void)write_line(Stream::out, {"\tOperations:"});
  (void)write_line(Stream::out, {"\t\tvalidate <cert_pem_file>"});
  (void)write_line(Stream::out, {"\t\tverify <cert_pem_file> <ca_pem_file>"});
}

}  // namespace cli
