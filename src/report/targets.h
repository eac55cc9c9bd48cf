// The run's operands: those of the command line, then those of --targets,
// each an endpoint or a file by whether it starts with a scheme.
#pragma once

#include <string>
#include <vector>

#include "report/options.h"

namespace report {

// gather_operands settles paths and the lines of targets_file (none when
// empty; standard input for "-") into operands, in that order. Blank lines
// and lines starting with "#" are skipped. An endpoint that is one before
// it again (the same protocol, port, host in any case and path) is left
// out and counted in seen_twice. Returns false with the error, which names
// the target and its line, for a malformed endpoint or a file that cannot
// be read; nothing has connected by then.
bool gather_operands(const std::vector<std::string>& paths,
                     const std::string& targets_file,
                     std::vector<Operand>& operands, size_t& seen_twice,
                     std::string& error);

// targets_name is the --targets file as messages name it: "standard input"
// for "-".
std::string targets_name(const std::string& targets_file);

// gather_pins settles the --resolve values; false with the error.
bool gather_pins(const std::vector<std::string>& values,
                 std::vector<tls::Pin>& pins, std::string& error);

}  // namespace report
