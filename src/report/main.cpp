// zarncertreport [--days SPAN] [--format text|json|prometheus|nagios] [--json]
//                [--output FILE] [--sort file|expiry] [--quiet]
//                [--color auto|always|never]
//                [--pass-file FILE | --pass-env NAME] [--max-iterations N]
//                [-w SPAN] [-c SPAN] [--perfdata worst|all|none]
//                [--exclude PATTERN]... [--unique] PATH...
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "report/messages.h"
#include "report/option_table.h"
#include "report/options.h"
#include "report/platform.h"
#include "report/report.h"
#include "report/targets.h"
#include "support/console.h"
#include "support/console_codepage.h"
#include "support/secret.h"
#include "tls/security_level.h"

namespace {

using report::Args;
using report::OutputFormat;
using support::Stream;

// write_lines sends a CLI11 text through the console writer, a line at a
// time. Returns false when a line could not be written.
bool write_lines(Stream stream, const std::string& text) {
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!support::write_line(stream, {line})) {
      return false;
    }
  }
  return true;
}

// A usage error: the message on standard error, where a person looks, and
// in the Nagios form the plugin's UNKNOWN line on standard output, where
// the monitoring system looks. Returns the status for it.
int usage_error(OutputFormat format, const std::string& message) {
  report::complain_as(format, message);
  (void)support::write_line(Stream::err,
                            {"Run with --help for more information."});
  return report::failure_status(format);
}

// The form is decided here, once, before the parse, since a usage error
// may come first and is 3 in the Nagios form. --json and --format are one
// setting: the later one on the command line counts.
OutputFormat form_named(int argc, char** argv) {
  std::string_view name = "text";
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") {
      break;
    }
    if (arg == "--json") {
      name = "json";
    } else if (arg == "--format" && i + 1 < argc) {
      name = argv[++i];
    } else if (arg.rfind("--format=", 0) == 0) {
      name = arg.substr(9);
    }
  }
  return name == "json"         ? OutputFormat::json
         : name == "prometheus" ? OutputFormat::prometheus
         : name == "nagios"     ? OutputFormat::nagios
                                : OutputFormat::text;
}

bool colour_wanted(const std::string& mode) {
  if (mode != "auto") {
    return mode == "always";
  }
  const char* no_colour = std::getenv("NO_COLOR");
  const char* term = std::getenv("TERM");
  return (no_colour == nullptr || *no_colour == '\0') &&
         (term == nullptr || std::string_view(term) != "dumb") &&
         report::stdout_takes_colour();
}

// settle_nagios checks the Nagios options against the form. Returns 0, or
// the status of the usage error it wrote.
int settle_nagios(Args& args) {
  report::Options& options = args.options;
  const OutputFormat format = options.format;
  if (format != OutputFormat::nagios) {
    for (const CLI::Option* o : args.only_for_nagios) {
      if (o->count() > 0) {
        return usage_error(format,
                           o->get_name() + " applies to --format nagios only");
      }
    }
    return 0;
  }
  if (args.days_option->count() > 0) {
    return usage_error(format,
                       "--days does not apply to --format nagios: --warning "
                       "and --critical replace it");
  }
  const report::NagiosOptions& n = options.nagios;
  if (n.warning.percent == n.critical.percent &&
      n.warning.value < n.critical.value) {
    return usage_error(format, "--warning " + args.warning +
                                   " is below --critical " + args.critical);
  }
  options.nagios.perfdata = args.perfdata == "all"    ? report::PerfData::all
                            : args.perfdata == "none" ? report::PerfData::none
                                                      : report::PerfData::worst;
  // The thresholds judge the time left; the records' own windows are off.
  options.window_seconds = 0;
  options.crl_window_seconds = 0;
  return 0;
}

// settle_endpoints gathers the operands, the pins and the limits of the
// probes. Returns 0, or the status of the usage error it wrote.
int settle_endpoints(Args& args, OutputFormat format) {
  report::Options& options = args.options;
  std::string error;
  if (args.targets_file == "-" &&
      std::find(options.paths.begin(), options.paths.end(), "-") !=
          options.paths.end()) {
    return usage_error(format,
                       "--targets - and the operand - both read standard "
                       "input");
  }
  if (!report::gather_operands(options.paths, args.targets_file,
                               options.operands, options.targets_seen_twice,
                               error) ||
      !report::gather_pins(args.resolve, options.endpoints.pins, error)) {
    return usage_error(format, error);
  }
  if (options.operands.empty()) {
    return usage_error(
        format, args.targets_file.empty()
                    ? "PATH is required"
                    : "no operand: " + report::targets_name(args.targets_file) +
                          " names none");
  }
  if (args.servername_option->count() > 0) {
    options.endpoints.servername = args.servername;
  }
  if (args.name_option->count() > 0) {
    if (!options.chain) {
      return usage_error(format, "--name applies to --chain only");
    }
    options.name = args.name;
  }
  if (args.purpose == "client") {
    if (!options.chain) {
      return usage_error(format, "--purpose applies to --chain only");
    }
    options.purpose = certcheck::ChainPurpose::tls_client;
  }
  options.security_level = args.security_level >= 0
                               ? static_cast<int>(args.security_level)
                               : tls::system_security_level();
  options.endpoints.jobs = static_cast<size_t>(args.jobs);
  options.endpoints.per_address = static_cast<size_t>(args.per_address);
  return 0;
}

// settle turns what was given into the run's options. Returns 0, or the
// status of the error it wrote.
int settle(Args& args, OutputFormat format) {
  report::Options& options = args.options;
  options.format = format;
  options.window_seconds = args.window.value;
  options.crl_window_seconds = args.crl_window.value;
  options.nagios.crl_window_seconds = args.crl_window.value;
  if (const int status = settle_nagios(args); status != 0) {
    return status;
  }
  if (const int status = settle_endpoints(args, format); status != 0) {
    return status;
  }
  if (!args.pass_file.empty() && !args.pass_env.empty()) {
    return usage_error(format, "--pass-file excludes --pass-env");
  }
  std::string reason;
  if (!support::read_password(args.pass_file, args.pass_env, options.password,
                              reason)) {
    report::complain_as(format, reason);
    return report::failure_status(format);
  }
  options.sort_by_expiry = args.sort == "expiry";
  options.colour = format == OutputFormat::text && options.output.empty() &&
                   colour_wanted(args.colour);
  return 0;
}

// unknown_option returns the first argument before "--" that looks like an
// option and is none of the app's, or nothing. CLI11 would name a missing
// PATH instead, or call it an argument that was not expected.
std::optional<std::string> unknown_option(const CLI::App& app, int argc,
                                          char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") {
      break;
    }
    if (arg.size() < 2 || arg[0] != '-') {
      continue;
    }
    const bool long_name = arg[1] == '-';
    const std::string name(long_name ? arg.substr(0, arg.find('='))
                                     : arg.substr(0, 2));
    const CLI::Option* option = app.get_option_no_throw(name);
    if (option == nullptr) {
      return std::string(arg);
    }
    // The next argument is this one's value, whatever it looks like:
    // --days -1 is a bad span, not an unknown option.
    const bool value_inline =
        long_name ? name.size() < arg.size() : arg.size() > 2;
    if (option->get_items_expected_max() > 0 && !value_inline) {
      ++i;
    }
  }
  return std::nullopt;
}

// parse reads the command line. Returns -1 when the run is to go on, else
// the status to end with: 0 after --help or --version.
int parse(CLI::App& app, int argc, char** argv, OutputFormat format) {
  if (const auto unknown = unknown_option(app, argc, argv)) {
    return usage_error(format, "unknown option " + *unknown);
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() != 0) {
      return usage_error(format, e.what());
    }
    std::ostringstream out;
    std::ostringstream err;
    (void)app.exit(e, out, err);
    if (!write_lines(Stream::out, out.str()) ||
        !support::finish_standard_output()) {
      report::cannot_write_standard_output(errno);
      return report::failure_status(format);
    }
    return 0;
  }
  return -1;
}

int report_main(int argc, char** argv, OutputFormat format) {
  support::use_utf8_console();
  // A fixed name, so that --help reads the same whatever the program is called.
  CLI::App app{
      "Lists every certificate and CRL, with its days left, of files (PEM, "
      "DER, PKCS#7, PKCS#12, Java keystores), directories, Kubernetes "
      "Secrets and kubeconfigs, and TLS endpoints.",
      "zarncertreport"};
  app.set_version_flag("--version", "zarncertreport " ZCU_VERSION);
  app.allow_windows_style_options(false);
  Args args;
  declare_options(app, args);
  if (const int status = parse(app, argc, argv, format); status >= 0) {
    return status;
  }
  if (const int status = settle(args, format); status != 0) {
    return status;
  }
  return report::run_report(args.options);
}

}  // namespace

// Running out of memory anywhere ends the run with a line and the status of
// a failure, never with an abort. CLI11's parse errors are caught where they
// arise.
int main(int argc, char** argv) {  // NOLINT(bugprone-exception-escape)
  const OutputFormat format = form_named(argc, argv);
  try {
    return report_main(argc, argv, format);
  } catch (const std::bad_alloc&) {
    report::complain({"out of memory"});
    return report::failure_status(format);
  }
}
