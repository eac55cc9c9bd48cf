// zarncertreport [--days SPAN] [--format text|json|prometheus|nagios] [--json]
//                [--output FILE] [--sort file|expiry] [--quiet]
//                [--color auto|always|never]
//                [--pass-file FILE | --pass-env NAME] [--max-iterations N]
//                [-w SPAN] [-c SPAN] [--perfdata worst|all|none] PATH...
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

#include "report/duration.h"
#include "report/messages.h"
#include "report/options.h"
#include "report/platform.h"
#include "report/report.h"
#include "support/console.h"
#include "support/console_codepage.h"
#include "support/secret.h"

namespace {

using report::OutputFormat;
using support::Stream;

// The command line as given, bound to CLI11, before it is settled into the
// run's options.
struct Args {
  report::Options options;
  report::Threshold window{false, std::int64_t{30} * 86400};
  std::string days;
  std::string format = "text";
  std::string sort = "file";
  std::string colour = "auto";
  std::string warning = "30d";
  std::string critical = "7d";
  std::string perfdata = "worst";
  std::string pass_file;
  std::string pass_env;
  std::string max_iterations;
  CLI::Option* days_option = nullptr;
  std::vector<const CLI::Option*> only_for_nagios;
};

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

// A span is parsed once, by its validator, into where it is kept; digits
// alone are days, and CLI11 never reads "010" as octal or "0x10" as hex.
CLI::Validator span_into(report::Threshold& into, bool percent_allowed) {
  return CLI::Validator(
      [&into, percent_allowed](std::string& value) -> std::string {
        if (!report::parse_duration(value, percent_allowed, into)) {
          return std::string("not a span: '") + value +
                 "' (digits and d, h, m or s" +
                 (percent_allowed ? ", or a percentage" : "") +
                 ", at most 36500d)";
        }
        return {};
      },
      "");
}

// N: decimal digits, at least 1, at most 2^31 - 1.
CLI::Validator count_into(long& into) {
  return CLI::Validator(
      [&into](std::string& value) -> std::string {
        if (value.empty() || value.size() > 10 ||
            value.find_first_not_of("0123456789") != std::string::npos ||
            std::stoll(value) < 1 || std::stoll(value) > 2147483647) {
          return "not a count from 1 to 2147483647: '" + value + "'";
        }
        into = static_cast<long>(std::stoll(value));
        return {};
      },
      "");
}

// Member checks without CLI11's listing in the help, which names the
// choices in each option's own words instead.
CLI::Validator one_of(std::vector<std::string> choices) {
  return CLI::IsMember(std::move(choices)).description("");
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

const auto kLast = CLI::MultiOptionPolicy::TakeLast;

void add_input_options(CLI::App& app, Args& args) {
  app.add_option("PATH", args.options.paths,
                 "A certificate file (PEM, DER, PKCS#7, PKCS#12), a "
                 "directory to walk, or - for standard input")
      ->type_name("")
      ->required();
  args.days_option =
      app.add_option("--days", args.days,
                     "Call a certificate expiring when it has less than SPAN "
                     "left: 30 or 30d days, 12h, 45m, 90s (30; 0: never)")
          ->type_name("SPAN")
          ->check(span_into(args.window, false))
          ->multi_option_policy(kLast);
}

void add_form_options(CLI::App& app, Args& args) {
  app.add_option("--format", args.format,
                 "text, json (one object per line), prometheus (a textfile "
                 "for node_exporter) or nagios (a plugin)")
      ->type_name("FORM")
      ->check(one_of({"text", "json", "prometheus", "nagios"}))
      ->multi_option_policy(kLast);
  app.add_flag("--json", "The same as --format json");
  app.add_option("--output", args.options.output,
                 "Write the report to FILE, whole or not at all, instead of "
                 "standard output")
      ->type_name("FILE")
      ->multi_option_policy(kLast);
  app.add_option("--sort", args.sort,
                 "Order of the records: file (file order) or expiry "
                 "(soonest notAfter first)")
      ->type_name("ORDER")
      ->check(one_of({"file", "expiry"}))
      ->multi_option_policy(kLast);
  app.add_flag("--quiet", args.options.quiet,
               "Only the records that are problems, no summary");
  app.add_option("--color", args.colour,
                 "Colour the status word: auto, always or never")
      ->type_name("WHEN")
      ->check(one_of({"auto", "always", "never"}))
      ->multi_option_policy(kLast);
}

void add_threshold_options(CLI::App& app, Args& args) {
  report::NagiosOptions& nagios = args.options.nagios;
  args.only_for_nagios = {
      app.add_option("-w,--warning", args.warning,
                     "nagios: WARNING below SPAN left, or below a percentage "
                     "of the lifetime (30d)")
          ->type_name("SPAN")
          ->check(span_into(nagios.warning, true))
          ->multi_option_policy(kLast),
      app.add_option("-c,--critical", args.critical,
                     "nagios: CRITICAL below SPAN left (7d)")
          ->type_name("SPAN")
          ->check(span_into(nagios.critical, true))
          ->multi_option_policy(kLast),
      app.add_option("--perfdata", args.perfdata,
                     "nagios: performance data for the soonest to expire "
                     "(worst), every certificate (all), or none")
          ->type_name("WHICH")
          ->check(one_of({"worst", "all", "none"}))
          ->multi_option_policy(kLast)};
}

void add_password_options(CLI::App& app, Args& args) {
  app.add_option("--pass-file", args.pass_file,
                 "Open PKCS#12 files with the password on the first line "
                 "of FILE")
      ->type_name("FILE")
      ->multi_option_policy(kLast);
  app.add_option("--pass-env", args.pass_env,
                 "Open PKCS#12 files with the password in the environment "
                 "variable NAME (not with --pass-file)")
      ->type_name("NAME")
      ->multi_option_policy(kLast);
  app.add_option("--max-iterations", args.max_iterations,
                 "Read no PKCS#12 file whose key derivation asks for more "
                 "than N iterations (1000000)")
      ->type_name("N")
      ->check(count_into(args.options.max_iterations))
      ->multi_option_policy(kLast);
}

// What the run returns, for --help.
constexpr const char* kExitStatus =
    "Exit status: 0 every record valid; 1 a record is not (expiring, "
    "expired, unreadable, ...); 2 a usage error, or output that cannot be "
    "written. With --format nagios: 0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN, "
    "usage errors included. Stopped by signal N: 128 + N.";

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
  // The thresholds judge the time left; the records' own window is off.
  options.window_seconds = 0;
  return 0;
}

// settle turns what was given into the run's options. Returns 0, or the
// status of the error it wrote.
int settle(Args& args, OutputFormat format) {
  report::Options& options = args.options;
  options.format = format;
  options.window_seconds = args.window.value;
  if (const int status = settle_nagios(args); status != 0) {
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
      "Lists every certificate of files (PEM, DER, PKCS#7, PKCS#12) and "
      "directories with its days left.",
      "zarncertreport"};
  app.set_version_flag("--version", "zarncertreport " ZCU_VERSION);
  app.allow_windows_style_options(false);
  app.footer(kExitStatus);
  Args args;
  add_input_options(app, args);
  add_form_options(app, args);
  add_threshold_options(app, args);
  add_password_options(app, args);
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
