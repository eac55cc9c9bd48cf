// zarncertreport [--days N] [--json] [--sort file|expiry] [--quiet]
//                [--color auto|always|never]
//                [--pass-file FILE | --pass-env NAME] PATH...
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <string_view>

#include "certcheck/console.h"
#include "certcheck/console_codepage.h"
#include "certcheck/file_reader.h"
#include "certcheck/secret.h"
#include "report/platform.h"
#include "report/report.h"

namespace {

using certcheck::Stream;

// write_lines sends a CLI11 text through the console writer, a line at a
// time. Returns false when a line could not be written.
bool write_lines(Stream stream, const std::string& text) {
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!certcheck::write_line(stream, {line})) {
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
    if (!certcheck::read_file(file.c_str(), text, reason)) {
      (void)certcheck::write_line(
          Stream::err, {"zarncertreport: --pass-file: ", file, ": ", reason});
      return false;
    }
    size_t end = std::min(text.find('\n'), text.size());
    if (end > 0 && text[end - 1] == '\r') {
      --end;
    }
    options.password = std::make_unique<certcheck::Secret>(
        std::string_view(text).substr(0, end));
    certcheck::wipe(text.data(), text.size());
  } else if (!variable.empty()) {
    const char* value = std::getenv(variable.c_str());
    if (value == nullptr) {
      (void)certcheck::write_line(
          Stream::err,
          {"zarncertreport: --pass-env: ", variable, " is not set"});
      return false;
    }
    options.password = std::make_unique<certcheck::Secret>(value);
  }
  return true;
}

int report_main(int argc, char** argv) {
  certcheck::use_utf8_console();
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
  app.add_option("--days", options.days,
                 "Call a certificate expiring when it has less than N days "
                 "left (0: never)")
      ->type_name("N")
      ->transform(kDecimalDigits)
      ->check(CLI::Range(0, 36500))
      ->multi_option_policy(last);
  app.add_flag("--json", options.json, "One JSON object per line, no summary");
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

  std::ostringstream out;
  std::ostringstream err;
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --help and --version end here with status 0; anything else is a
    // usage error, and says so on standard error only.
    const bool fine = app.exit(e, out, err) == 0;
    if (!write_lines(Stream::out, out.str()) ||
        (fine && !certcheck::finish_standard_output())) {
      return report::cannot_write_standard_output();
    }
    (void)write_lines(Stream::err, err.str());
    return fine ? 0 : 2;
  }
  if (!read_password(pass_file, pass_env, options)) {
    return 2;
  }
  options.sort_by_expiry = sort == "expiry";
  options.colour = !options.json && colour_wanted(colour);
  return report::run_report(options);
}

}  // namespace

// Running out of memory anywhere ends the run with a line and status 2,
// never with an abort. CLI11's parse errors are caught where they arise.
int main(int argc, char** argv) {  // NOLINT(bugprone-exception-escape)
  try {
    return report_main(argc, argv);
  } catch (const std::bad_alloc&) {
    (void)certcheck::write_line(Stream::err, {"zarncertreport: out of memory"});
    return 2;
  }
}
