// The command line of zarncertreport as a table: each group of options
// declared on the CLI11 app and bound to plain fields, before the whole is
// settled into the run's options.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <string>
#include <vector>

#include "report/options.h"

namespace report {

// The command line as given, bound to CLI11, before it is settled into the
// run's options.
struct Args {
  Options options;
  Threshold window{false, std::int64_t{30} * 86400};
  std::string days;
  Threshold crl_window{false, std::int64_t{3} * 86400};
  std::string crl_days;
  std::string format = "text";
  std::string sort = "file";
  std::string colour = "auto";
  std::string warning = "30d";
  std::string critical = "7d";
  std::string perfdata = "worst";
  std::string pass_file;
  std::string pass_env;
  std::string max_iterations;
  std::string targets_file;
  std::vector<std::string> resolve;
  std::string servername;
  std::string timeout = "10s";
  long jobs = 128;
  long per_address = 4;
  std::string name;
  std::string purpose = "server";
  long security_level = -1;  // -1: the system's
  CLI::Option* servername_option = nullptr;
  CLI::Option* name_option = nullptr;
  CLI::Option* days_option = nullptr;
  std::vector<const CLI::Option*> only_for_nagios;
};

// declare_options declares every option and the operands on app, bound to
// args, with the exit statuses at the end of --help. Each span, count and
// choice is checked, and parsed once, as the parse reads it.
void declare_options(CLI::App& app, Args& args);

}  // namespace report
