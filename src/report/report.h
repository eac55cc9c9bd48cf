// The whole run of zarncertreport, once its command line is read.
#pragma once

#include "report/options.h"

namespace report {

// run_report hands every record of the paths to the form the options name,
// writing to standard output or to the output file, and returns the form's
// status: 0 when every record is valid, else 1; in the Nagios form, the
// plugin's state. Output that cannot be written is failure_status, with the
// reason on standard error.
int run_report(const Options& options);

// cannot_write_standard_output says on standard error why standard output
// failed, from the errno value error.
void cannot_write_standard_output(int error);

}  // namespace report
