// The report's own words on standard error.
#pragma once

#include <initializer_list>
#include <string_view>

#include "report/options.h"

namespace report {

// complain writes "zarncertreport: " and the pieces as one line on
// standard error; every message of the program's own starts so. Each
// piece is escaped by printable, the subjects' escape.
void complain(std::initializer_list<std::string_view> pieces);

// complain_as complains of a failure that comes before any output, and in
// the Nagios form also writes the plugin's "CERTS UNKNOWN - <message>" on
// standard output: a plugin that prints nothing there shows as no output
// at all in every monitoring system.
void complain_as(OutputFormat format, std::string_view message);

}  // namespace report
