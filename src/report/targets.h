// The run's operands: those of the command line, then those of --targets,
// each an endpoint or a file by whether it starts with a scheme.
#pragma once

#include <string>
#include <vector>

#include "report/options.h"

namespace report {

// gather_operands settles paths and the lines of targets_file (none when
// empty) into operands, in that order. Blank lines and lines starting with
// "#" are skipped. Returns false with the error, which names the target
// and its line, for a malformed endpoint or a file that cannot be read;
// nothing has connected by then.
bool gather_operands(const std::vector<std::string>& paths,
                     const std::string& targets_file,
                     std::vector<Operand>& operands, std::string& error);

// gather_pins settles the --resolve values; false with the error.
bool gather_pins(const std::vector<std::string>& values,
                 std::vector<tls::Pin>& pins, std::string& error);

}  // namespace report
