// zarncertutil [--quiet] <operation> ...
#include <string_view>

#include "cli/operations.h"
#include "cli/quiet_mode.h"
#include "cli/usage.h"
#include "support/console_codepage.h"

namespace {

struct Operation {
  std::string_view word;
  int operand_count;
  int (*run)(char** operands, bool quiet_mode);
};

constexpr Operation kOperations[] = {
    {"validate", 1, cli::run_validate},
    {"verify", 2, cli::run_verify},
};

}  // namespace

int main(int argc, char** argv) {
  support::use_utf8_console();
  if (argc < 2) {
    cli::print_usage();
    return -1;
  }
  bool quiet_mode = false;
  const int word = cli::scan_quiet_options(argc, argv, quiet_mode);
  if (word == argc) {
    // A command line of --quiet options alone ends silently.
    return -1;
  }
  // Everything after the operation word is an operand, --quiet included;
  // operands beyond those an operation takes are ignored.
  for (const Operation& op : kOperations) {
    if (op.word == argv[word]) {
      if (argc - word - 1 < op.operand_count) {
        break;
      }
      return op.run(argv + word + 1, quiet_mode);
    }
  }
  cli::print_usage();
  return -1;
}
