/*
 * Declares every command-line option of the report on a CLI11 app, binding each option to a field
 * of Args. Options that need checking get validators that parse the text as it is read and write
 * the result straight into a second field, such as a Threshold or a millisecond count. The lambdas
 * capture those fields by reference, so the Args passed to declare_options must outlive the app's
 * parsing. Most single-valued options use TakeLast, so when an option is repeated its last value
 * wins.
 */
#include "report/option_table.h"

#include <string_view>
#include <utility>

#include "report/duration.h"
#include "tls/target.h"

namespace report {
namespace {

// A span is parsed once, by its validator, into where it is kept; digits
// alone are days, and CLI11 never reads "010" as octal or "0x10" as hex.
CLI::Validator span_into(Threshold& into, bool percent_allowed) {
  // The lambda keeps a reference to into, so the Threshold is written during parsing and must
  // still exist then; the empty string given as the second argument leaves the validator with no
  // text of its own in the help.
  return CLI::Validator(
      [&into, percent_allowed](std::string& value) -> std::string {
        // When this succeeds, the parsed span is in into and not in the option's own field; when
        // it fails, CLI11 reports the returned text as the usage error.
        if (!parse_duration(value, percent_allowed, into)) {
          // The message names percentages only where percent_allowed is true, so --days and
          // --crl-days never offer them.
          return std::string("not a span: '") + value +
                 "' (digits and d, h, m or s" +
                 (percent_allowed ? ", or a percentage" : "") +
                 ", at most 36500d)";
        }
        // An empty string is CLI11's sign that the value passed.
        return {};
      },
      "");
}

// N: decimal digits, from 1 to 2^31 - 1.
CLI::Validator count_into(long& into) {
  return CLI::Validator(
      [&into](std::string& value) -> std::string {
        std::int64_t n = 0;
        // The bound passed to parse_count is 2^31 - 1, and zero is refused here, so every count
        // stored is from 1 to 2147483647 and fits a long on any platform.
        if (!parse_count(value, 2147483647, n) || n < 1) {
          return "not a count from 1 to 2147483647: '" + value + "'";
        }
        into = static_cast<long>(n);
        return {};
      },
      "");
}

// Member checks without CLI11's listing in the help, which names the
// choices in each option's own words instead.
CLI::Validator one_of(std::vector<std::string> choices) {
  // Blanking the description keeps CLI11 from appending its own list of choices to the help, while
  // values outside choices are still refused.
  return CLI::IsMember(std::move(choices)).description("");
}

const auto kLast = CLI::MultiOptionPolicy::TakeLast;

void add_input_options(CLI::App& app, Args& args) {
  // An empty type name keeps CLI11 from printing a type placeholder after PATH in the usage line.
  app.add_option("PATH", args.options.paths,
                 "A certificate file (PEM, DER, PKCS#7, PKCS#12, JKS), a "
                 "directory to walk, - for standard input, or an endpoint: "
                 "https://HOST[:PORT], smtp://HOST, tls://HOST:PORT, ...")
      ->type_name("");
  app.add_option("--targets", args.targets_file,
                 "Read further operands from FILE (- for standard input), "
                 "one a line; blank lines and lines starting with # are "
                 "skipped, and a target given twice is probed once")
      ->type_name("FILE")
      ->multi_option_policy(kLast);
  // The returned Option pointer is kept in Args, and the text goes to args.days while the
  // validator writes the parsed span into args.window; percentages are refused here.
  args.days_option =
      app.add_option("--days", args.days,
                     "Call a certificate expiring when it has less than SPAN "
                     "left: 30 or 30d days, 12h, 45m, 90s (30; 0: never)")
          ->type_name("SPAN")
          ->check(span_into(args.window, false))
          ->multi_option_policy(kLast);
  // Parsed into args.crl_window, the window that the Nagios writer compares a CRL's nextUpdate
  // against.
  app.add_option("--crl-days", args.crl_days,
                 "Call a CRL expiring when its nextUpdate is less than SPAN "
                 "away, and with --format nagios WARNING (3; 0: never)")
      ->type_name("SPAN")
      ->check(span_into(args.crl_window, false))
      ->multi_option_policy(kLast);
}

void add_walk_options(CLI::App& app, Args& args) {
  // With allow_extra_args(false) each --exclude takes exactly one pattern, so a word that follows
  // it is not swallowed as a further pattern; repeating the option adds patterns rather than
  // replacing them.
  app.add_option("--exclude", args.options.exclude,
                 "Leave out walked entries whose name matches PATTERN, or "
                 "their path below the operand if it holds a /; repeatable")
      ->type_name("PATTERN")
      ->allow_extra_args(false);
  app.add_flag("--unique", args.options.unique,
               "Report each certificate once, by its SHA-256, however many "
               "files hold it");
}

// A probe's time limit: digits with s or ms (digits alone are seconds).
CLI::Validator timeout_into(std::int64_t& into) {
  // Example: "500ms" loses its "ms" and is scaled by 1, giving 500; "10s" and "10" both give 10
  // times 1000, so 10000 ms.
  return CLI::Validator(
      [&into](std::string& value) -> std::string {
        std::string digits = value;
        std::int64_t scale = 1000;
        // The size must exceed 2 so that "ms" alone is not taken for a unit with no digits: it
        // falls to the next branch, becomes "m" and then fails as a count.
        if (digits.size() > 2 &&
            digits.compare(digits.size() - 2, 2, "ms") == 0) {
          digits.resize(digits.size() - 2);
          scale = 1;
        } else if (!digits.empty() && digits.back() == 's') {
          digits.pop_back();
        }
        std::int64_t n = 0;
        // The bound of 86400 applies to the digits before scaling, in seconds or in milliseconds
        // alike, and zero is refused.
        if (!parse_count(digits, 86400, n) || n < 1) {
          return "not a timeout: '" + value +
                 "' (digits and s or ms, from 1ms to 86400s)";
        }
        // into is in milliseconds and reaches args.options.endpoints.timeout_ms.
        into = n * scale;
        return {};
      },
      "");
}

// A name that goes onto the wire is checked as it is read: a line break
// or a blank in it would be a command of the dialogue, not a name.
CLI::Validator wire_name(bool (*allowed)(std::string_view), const char* what) {
  // allowed is called on the whole value, and what is inserted into the refusal so that each
  // option names the kind of name it wants.
  return CLI::Validator(
      [allowed, what](std::string& value) -> std::string {
        if (allowed(value)) {
          return {};
        }
        return std::string("not ") + what + ": '" + value +
               "' (at most 255 bytes of letters, digits, '-', '_' and dots)";
      },
      "");
}

void add_endpoint_options(CLI::App& app, Args& args) {
  tls::EndpointOptions& e = args.options.endpoints;
  // The pointer to the --servername option is kept in Args alongside the value, which must pass
  // tls::is_server_name.
  args.servername_option =
      app.add_option("--servername", args.servername,
                     "Send NAME as the server name (SNI) to every endpoint")
          ->type_name("NAME")
          ->check(wire_name(tls::is_server_name,
                            "a DNS name (an address is sent as none)"))
          ->multi_option_policy(kLast);
  // Each occurrence is one HOST:PORT:ADDR list, added to args.resolve; its form is not checked
  // here.
  app.add_option("--resolve", args.resolve,
                 "Connect to ADDR (or each of them) for HOST:PORT instead of "
                 "resolving HOST; repeatable")
      ->type_name("HOST:PORT:ADDR[,ADDR...]")
      ->allow_extra_args(false);
  app.add_flag("--one-address", e.one_address,
               "Probe only the first address of each endpoint's name");
  app.add_flag("--one-key-type", e.one_key_type,
               "Probe once, not again offering only the other family of "
               "keys' signatures (ECDSA after an RSA leaf, RSA after others)");
  app.add_option("--timeout", args.timeout,
                 "Give each address's probe (connect, STARTTLS, handshake) "
                 "at most DURATION: 10s, 500ms (10s)")
      ->type_name("DURATION")
      ->check(timeout_into(e.timeout_ms))
      ->multi_option_policy(kLast);
  // Parsed by count_into back into the same field, args.jobs, so the value stored is already the
  // checked long.
  app.add_option("--jobs", args.jobs, "Probe up to N addresses at once (128)")
      ->type_name("N")
      ->check(count_into(args.jobs))
      ->multi_option_policy(kLast);
  // Like --jobs, parsed into args.per_address itself.
  app.add_option("--per-address", args.per_address,
                 "Probe one address and port at most N at once (4)")
      ->type_name("N")
      ->check(count_into(args.per_address))
      ->multi_option_policy(kLast);
  app.add_option("--ehlo", e.ehlo,
                 "Introduce the report to SMTP servers as NAME (this "
                 "machine's name)")
      ->type_name("NAME")
      ->check(wire_name(tls::is_ehlo_name,
                        "a DNS name or an address literal ([192.0.2.1], "
                        "[IPv6:2001:db8::1])"))
      ->multi_option_policy(kLast);
  app.add_flag("--fetch-issuers", args.options.fetch_issuers,
               "Fetch an issuer that a chain did not send from its http:// "
               "caIssuers URL (at most 64 KiB, within --timeout) and note "
               "whether it completes the path; the chain stays incomplete");
}

void add_chain_options(CLI::App& app, Args& args) {
  app.add_flag("--chain", args.options.chain,
               "Judge each file as the chain a server would send: the first "
               "certificate is the leaf (endpoints' chains are always judged)");
  args.name_option =
      app.add_option("--name", args.name,
                     "With --chain, the leaf must carry HOST (a DNS name or "
                     "an IP address)")
          ->type_name("HOST")
          ->multi_option_policy(kLast);
  // Only "server" or "client" pass, and it is kept as given in args.purpose.
  app.add_option("--purpose", args.purpose,
                 "With --chain, judge the leaf as a TLS server's certificate "
                 "(server) or a TLS client's (client); endpoints are servers")
      ->type_name("USE")
      ->check(one_of({"server", "client"}))
      ->multi_option_policy(kLast);
  // Range(0, 5) refuses anything outside 0 to 5, and its blank description keeps the range out of
  // the help.
  app.add_option("--security-level", args.security_level,
                 "Refuse keys and signatures weaker than OpenSSL's security "
                 "level N, 0 to 5 (the system's, 2 on Debian)")
      ->type_name("N")
      ->check(CLI::Range(0, 5).description(""))
      ->multi_option_policy(kLast);
  app.add_option("--ca", args.options.ca,
                 "Trust the certificates of PATH (a file in any form, or a "
                 "directory) instead of the system's; repeatable")
      ->type_name("PATH")
      ->allow_extra_args(false);
}

void add_form_options(CLI::App& app, Args& args) {
  // The four words here are the only forms accepted; --json below is bound to no field of Args.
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
  NagiosOptions& nagios = args.options.nagios;
  // The three options are collected in args.only_for_nagios; -w and -c accept a percentage, which
  // the Nagios writer takes of a certificate's lifetime.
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
                 "Open PKCS#12 files, and check Java keystores, with the "
                 "password on the first line of FILE")
      ->type_name("FILE")
      ->multi_option_policy(kLast);
  app.add_option("--pass-env", args.pass_env,
                 "Open PKCS#12 files, and check Java keystores, with the "
                 "password in the environment variable NAME (not with "
                 "--pass-file)")
      ->type_name("NAME")
      ->multi_option_policy(kLast);
  // The text goes to args.max_iterations, and count_into writes the checked count into
  // args.options.max_iterations.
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

}  // namespace

// CLI11 lists options in the help in the order they are added, so the order of these calls is the
// order of the help, with the exit statuses as its footer.
void declare_options(CLI::App& app, Args& args) {
  add_input_options(app, args);
  add_walk_options(app, args);
  add_endpoint_options(app, args);
  add_chain_options(app, args);
  add_form_options(app, args);
  add_threshold_options(app, args);
  add_password_options(app, args);
  app.footer(kExitStatus);
}

}  // namespace report
