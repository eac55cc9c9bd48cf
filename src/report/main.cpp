// zarncertreport [--days N] [--format text|json|prometheus|nagios] [--json]
//                [--output FILE] [--sort file|expiry] [--quiet]
//                [--color auto|always|never]
//                [--pass-file FILE | --pass-env NAME]
//                [-w T] [-c T] [--perfdata worst|all|none] PATH...
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <new>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "report/messages.h"
#include "report/nagios_writer.h"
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
  std::string format = "text";
  std::string sort = "file";
  std::string colour = "auto";
  std::string warning = "30d";
  std::string critical = "7d";
  std::string perfdata = "worst";
  std::string pass_file;
  std::string pass_env;
  CLI::Option* days = nullptr;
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

// Usage errors after the parse read as CLI11's own do.
int usage_error(const std::string& message, int status) {
  (void)support::write_line(Stream::err, {message});
  (void)support::write_line(Stream::err,
                            {"Run with --help for more information."});
  return status;
}

// CLI11 would read "010" as octal and "0x10" as hex; N is plain decimal.
const CLI::Validator kDecimalDigits(
    [](std::string& value) -> std::string {
      if (value.empty() ||
          value.find_first_not_of("0123456789") != std::string::npos) {
        return "N must be decimal digits, not '" + value + "'";
      }
      value.erase(0, std::min(value.find_first_not_of('0'), value.size() - 1));
      return {};
    },
    "DIGITS");

// A threshold is parsed once, by its validator, into where it is kept.
CLI::Validator threshold_into(report::Threshold& into) {
  return CLI::Validator(
      [&into](std::string& value) -> std::string {
        if (!report::parse_threshold(value, into)) {
          return "T must be a number with d, h, s or % (at most 100%), not '" +
                 value + "'";
        }
        return {};
      },
      "T");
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
      ->required();
  args.days = app.add_option("--days", args.options.days,
                             "Call a certificate expiring when it has less "
                             "than N days left (0: never)")
                  ->type_name("N")
                  ->transform(kDecimalDigits)
                  ->check(CLI::Range(0, 36500))
                  ->multi_option_policy(kLast);
}

void add_walk_options(CLI::App& app, Args& args) {
  app.add_option("--exclude", args.options.exclude,
                 "Leave out walked entries whose name matches PATTERN, or "
                 "their path below the operand if it holds a /; repeatable")
      ->type_name("PATTERN")
      ->allow_extra_args(false);
  app.add_flag("--unique", args.options.unique,
               "Report each certificate once, by its SHA-256, however many "
               "files hold it");
}

void add_form_options(CLI::App& app, Args& args) {
  app.add_option("--format", args.format,
                 "text, json (one object per line), prometheus (a textfile "
                 "for node_exporter) or nagios (a plugin)")
      ->check(CLI::IsMember({"text", "json", "prometheus", "nagios"}))
      ->multi_option_policy(kLast);
  app.add_flag("--json", "The same as --format json");
  app.add_option("--output", args.options.output,
                 "Write the report to FILE, whole or not at all, instead of "
                 "standard output")
      ->type_name("FILE")
      ->multi_option_policy(kLast);
  app.add_option("--sort", args.sort,
                 "Order of the records: file order, or soonest notAfter first")
      ->check(CLI::IsMember({"file", "expiry"}))
      ->multi_option_policy(kLast);
  app.add_flag("--quiet", args.options.quiet,
               "Only the records that are problems, no summary");
  app.add_option("--color", args.colour, "Colour the status word")
      ->check(CLI::IsMember({"auto", "always", "never"}))
      ->multi_option_policy(kLast);
}

void add_threshold_options(CLI::App& app, Args& args) {
  report::NagiosOptions& nagios = args.options.nagios;
  args.only_for_nagios = {
      app.add_option("-w,--warning", args.warning,
                     "nagios: WARNING below T left (30d; d, h, s, or % of "
                     "the lifetime)")
          ->check(threshold_into(nagios.warning))
          ->multi_option_policy(kLast),
      app.add_option("-c,--critical", args.critical,
                     "nagios: CRITICAL below T left (7d)")
          ->check(threshold_into(nagios.critical))
          ->multi_option_policy(kLast),
      app.add_option("--perfdata", args.perfdata,
                     "nagios: performance data for the soonest to expire, "
                     "every certificate, or none")
          ->check(CLI::IsMember({"worst", "all", "none"}))
          ->multi_option_policy(kLast)};
}

void add_password_options(CLI::App& app, Args& args) {
  CLI::Option* file =
      app.add_option("--pass-file", args.pass_file,
                     "Open PKCS#12 files with the password on the first line "
                     "of FILE")
          ->type_name("FILE")
          ->multi_option_policy(kLast);
  app.add_option("--pass-env", args.pass_env,
                 "Open PKCS#12 files with the password in the environment "
                 "variable NAME")
      ->type_name("NAME")
      ->multi_option_policy(kLast)
      ->excludes(file);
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
  if (options.format != OutputFormat::nagios) {
    for (const CLI::Option* o : args.only_for_nagios) {
      if (o->count() > 0) {
        return usage_error(o->get_name() + " applies to --format nagios only",
                           2);
      }
    }
    return 0;
  }
  if (args.days->count() > 0) {
    return usage_error(
        "--days does not apply to --format nagios: --warning and "
        "--critical replace it",
        3);
  }
  const report::NagiosOptions& n = options.nagios;
  if (n.warning.percent == n.critical.percent &&
      n.warning.value < n.critical.value) {
    return usage_error(
        "--warning " + args.warning + " is below --critical " + args.critical,
        3);
  }
  options.nagios.perfdata = args.perfdata == "all"    ? report::PerfData::all
                            : args.perfdata == "none" ? report::PerfData::none
                                                      : report::PerfData::worst;
  // The thresholds judge the time left; the records' own window is off.
  options.days = 0;
  return 0;
}

// settle turns what was given into the run's options. Returns 0, or the
// status of the error it wrote.
int settle(Args& args, OutputFormat format) {
  report::Options& options = args.options;
  options.format = format;
  if (const int status = settle_nagios(args); status != 0) {
    return status;
  }
  std::string reason;
  if (!support::read_password(args.pass_file, args.pass_env, options.password,
                              reason)) {
    report::complain({reason});
    return report::failure_status(format);
  }
  options.sort_by_expiry = args.sort == "expiry";
  options.colour = format == OutputFormat::text && options.output.empty() &&
                   colour_wanted(args.colour);
  return 0;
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
  Args args;
  add_input_options(app, args);
  add_walk_options(app, args);
  add_form_options(app, args);
  add_threshold_options(app, args);
  add_password_options(app, args);

  const int failure = report::failure_status(format);
  std::ostringstream out;
  std::ostringstream err;
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --help and --version end here with status 0; anything else is a
    // usage error, and says so on standard error only.
    const bool fine = app.exit(e, out, err) == 0;
    if (!write_lines(Stream::out, out.str()) ||
        (fine && !support::finish_standard_output())) {
      report::cannot_write_standard_output(errno);
      return failure;
    }
    (void)write_lines(Stream::err, err.str());
    return fine ? 0 : failure;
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
