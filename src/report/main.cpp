// zarncertreport [--days N] [--format text|json|prometheus|nagios] [--json]
//                [--output FILE] [--sort file|expiry] [--quiet]
//                [--color auto|always|never]
//                [--pass-file FILE | --pass-env NAME]
//                [-w T] [-c T] [--perfdata worst|all|none] PATH...
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "report/platform.h"
#include "report/report.h"
#include "support/console.h"
#include "support/console_codepage.h"
#include "support/file_reader.h"
#include "support/secret.h"

namespace {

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

// Usage errors after the parse read as CLI11's own do.
int usage_error(const std::string& message, int status = 2) {
  (void)support::write_line(Stream::err, {message});
  (void)support::write_line(Stream::err,
                            {"Run with --help for more information."});
  return status;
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

// The password is read once, before the run, and its one copy is the
// Secret: the file's bytes are wiped as soon as the first line is taken.
// Returns false with a line on standard error when it cannot be had.
bool read_password(const std::string& file, const std::string& variable,
                   report::Options& options) {
  if (!file.empty()) {
    std::string text;
    std::string reason;
    if (!support::read_file(file.c_str(), text, reason)) {
      (void)support::write_line(
          Stream::err, {"zarncertreport: --pass-file: ", file, ": ", reason});
      return false;
    }
    size_t end = std::min(text.find('\n'), text.size());
    if (end > 0 && text[end - 1] == '\r') {
      --end;
    }
    options.password = std::make_unique<support::Secret>(
        std::string_view(text).substr(0, end));
    support::wipe(text.data(), text.size());
  } else if (!variable.empty()) {
    const char* value = std::getenv(variable.c_str());
    if (value == nullptr) {
      (void)support::write_line(
          Stream::err,
          {"zarncertreport: --pass-env: ", variable, " is not set"});
      return false;
    }
    options.password = std::make_unique<support::Secret>(value);
  }
  return true;
}

// A usage error is 3 in the Nagios form, whose callers read 2 as CRITICAL.
// The form is found before the parse, since the error may come first.
bool nagios_wanted(int argc, char** argv) {
  bool nagios = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") {
      break;
    }
    if (arg == "--json") {
      nagios = false;
    } else if (arg == "--format" && i + 1 < argc) {
      nagios = std::string_view(argv[++i]) == "nagios";
    } else if (arg.rfind("--format=", 0) == 0) {
      nagios = arg.substr(9) == "nagios";
    }
  }
  return nagios;
}

const CLI::Validator kThreshold(
    [](std::string& value) -> std::string {
      report::Threshold t;
      if (!report::parse_threshold(value, t)) {
        return "T must be a number with d, h, s or % (at most 100%), not '" +
               value + "'";
      }
      return {};
    },
    "T");

// --json and --format are one setting: the later one on the command line
// counts.
report::OutputFormat format_of(const CLI::App& app,
                               const CLI::Option* json_option,
                               const CLI::Option* format_option,
                               std::string format) {
  for (const CLI::Option* o : app.parse_order()) {
    if (o == json_option) {
      format = "json";
    } else if (o == format_option) {
      format = o->as<std::string>();
    }
  }
  return format == "json"         ? report::OutputFormat::json
         : format == "prometheus" ? report::OutputFormat::prometheus
         : format == "nagios"     ? report::OutputFormat::nagios
                                  : report::OutputFormat::text;
}

// The Nagios form's options as given, before they are checked.
struct NagiosArgs {
  std::string warning, critical, perfdata;
  std::vector<const CLI::Option*> only_for_nagios;
  bool days_given = false;
};

// settle_nagios checks the Nagios options against the form and puts them
// into options. Returns 0, or the status of the usage error it wrote.
int settle_nagios(const NagiosArgs& args, report::Options& options) {
  if (options.format != report::OutputFormat::nagios) {
    for (const CLI::Option* o : args.only_for_nagios) {
      if (o->count() > 0) {
        return usage_error(o->get_name() + " applies to --format nagios only");
      }
    }
    return 0;
  }
  if (args.days_given) {
    return usage_error(
        "--days does not apply to --format nagios: --warning and "
        "--critical replace it",
        3);
  }
  // Both passed their validator in the parse.
  (void)report::parse_threshold(args.warning, options.nagios.warning);
  (void)report::parse_threshold(args.critical, options.nagios.critical);
  if (options.nagios.warning.percent == options.nagios.critical.percent &&
      options.nagios.warning.value < options.nagios.critical.value) {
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

int report_main(int argc, char** argv) {
  support::use_utf8_console();
  // A fixed name, so that --help reads the same whatever the program is called.
  CLI::App app{
      "Lists every certificate of files (PEM, DER, PKCS#7, PKCS#12) and "
      "directories with its days left.",
      "zarncertreport"};
  app.set_version_flag("--version", "zarncertreport " ZCU_VERSION);
  app.allow_windows_style_options(false);
  report::Options options;
  std::string sort = "file";
  std::string colour = "auto";
  const auto last = CLI::MultiOptionPolicy::TakeLast;
  CLI::Option* days_option =
      app.add_option("--days", options.days,
                     "Call a certificate expiring when it has less than N days "
                     "left (0: never)")
          ->type_name("N")
          ->transform(kDecimalDigits)
          ->check(CLI::Range(0, 36500))
          ->multi_option_policy(last);
  std::string format = "text";
  CLI::Option* format_option =
      app.add_option("--format", format,
                     "text, json (one object per line), prometheus (a "
                     "textfile for node_exporter) or nagios (a plugin)")
          ->check(CLI::IsMember({"text", "json", "prometheus", "nagios"}))
          ->multi_option_policy(last);
  CLI::Option* json_option =
      app.add_flag("--json", "The same as --format json");
  std::string output;
  app.add_option("--output", output,
                 "Write the report to FILE, whole or not at all, instead of "
                 "standard output")
      ->type_name("FILE")
      ->multi_option_policy(last);
  std::string warning = "30d";
  std::string critical = "7d";
  std::string perfdata = "worst";
  CLI::Option* warning_option =
      app.add_option("-w,--warning", warning,
                     "nagios: WARNING below T left (30d; d, h, s, or % of "
                     "the lifetime)")
          ->transform(kThreshold)
          ->multi_option_policy(last);
  CLI::Option* critical_option =
      app.add_option("-c,--critical", critical,
                     "nagios: CRITICAL below T left (7d)")
          ->transform(kThreshold)
          ->multi_option_policy(last);
  CLI::Option* perfdata_option =
      app.add_option("--perfdata", perfdata,
                     "nagios: performance data for the soonest to expire, "
                     "every certificate, or none")
          ->check(CLI::IsMember({"worst", "all", "none"}))
          ->multi_option_policy(last);
  app.add_option("--sort", sort,
                 "Order of the records: file order, or soonest notAfter first")
      ->check(CLI::IsMember({"file", "expiry"}))
      ->multi_option_policy(last);
  app.add_flag("--quiet", options.quiet,
               "Only the records that are problems, no summary");
  app.add_option("--color", colour, "Colour the status word")
      ->check(CLI::IsMember({"auto", "always", "never"}))
      ->multi_option_policy(last);
  std::string pass_file;
  std::string pass_env;
  CLI::Option* file_option =
      app.add_option("--pass-file", pass_file,
                     "Open PKCS#12 files with the password on the first line "
                     "of FILE")
          ->type_name("FILE")
          ->multi_option_policy(last);
  app.add_option("--pass-env", pass_env,
                 "Open PKCS#12 files with the password in the environment "
                 "variable NAME")
      ->type_name("NAME")
      ->multi_option_policy(last)
      ->excludes(file_option);
  app.add_option("PATH", options.paths,
                 "A certificate file (PEM, DER, PKCS#7, PKCS#12), a "
                 "directory to walk, or - for standard input")
      ->required();

  const int usage_status = nagios_wanted(argc, argv) ? 3 : 2;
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
      return report::cannot_write_standard_output();
    }
    (void)write_lines(Stream::err, err.str());
    return fine ? 0 : usage_status;
  }
  options.format = format_of(app, json_option, format_option, format);
  options.output = output;
  const NagiosArgs nagios{warning,
                          critical,
                          perfdata,
                          {warning_option, critical_option, perfdata_option},
                          days_option->count() > 0};
  if (const int status = settle_nagios(nagios, options); status != 0) {
    return status;
  }
  if (!read_password(pass_file, pass_env, options)) {
    return usage_status;
  }
  options.sort_by_expiry = sort == "expiry";
  options.colour = options.format == report::OutputFormat::text &&
                   options.output.empty() && colour_wanted(colour);
  return report::run_report(options);
}

}  // namespace

// Running out of memory anywhere ends the run with a line and status 2,
// never with an abort. CLI11's parse errors are caught where they arise.
int main(int argc, char** argv) {  // NOLINT(bugprone-exception-escape)
  try {
    return report_main(argc, argv);
  } catch (const std::bad_alloc&) {
    (void)support::write_line(Stream::err, {"zarncertreport: out of memory"});
    return 2;
  }
}
