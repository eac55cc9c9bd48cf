// The whole run of zarncertreport, once its command line is read.
#pragma once

#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "report/nagios_writer.h"
#include "support/secret.h"

namespace report {

enum class OutputFormat { text, json, prometheus, nagios };

struct Options {
  std::time_t days = 30;  // the early-warning window; 0 turns it off
  OutputFormat format = OutputFormat::text;
  std::string output;  // a file to write atomically instead of stdout
  NagiosOptions nagios;
  bool sort_by_expiry = false;
  bool quiet = false;
  bool colour = false;
  std::vector<std::string> paths;
  // The password for PKCS#12 files, when one was given; the run's only copy.
  std::unique_ptr<support::Secret> password;
};

// run_report writes a line for each record of the paths (problems only when
// quiet), then the summary unless quiet or JSON, all to standard output or
// to the output file; the Prometheus and Nagios forms are written at the
// end, whole. Returns 0 when every record is valid, else 1; in the Nagios
// form, the plugin's state. Output that cannot be written is 2 (3 for
// Nagios), with the reason on standard error.
int run_report(const Options& options);

// cannot_write_standard_output says on standard error why standard output
// failed, from errno, and returns the status for it, 2.
int cannot_write_standard_output();

}  // namespace report
