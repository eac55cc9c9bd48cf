// Runs the built zarncertreport from a table of command lines and compares
// its standard output, standard error and exit status exactly; the JSON form
// is parsed rather than compared as text.
//
// Cases named posix_ hold what only POSIX systems can carry; heavy_ ones are
// left out of the memcheck run. ZCU_REPORT_EXE overrides the program.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "support/e2e_runner.h"
#include "support/temp_dir.h"
#include "support/test_pki.h"

namespace {

using namespace test_pki;
namespace fs = std::filesystem;

// Separator the report puts between a walked directory and the names under it. Rows for walked
// files join with it, while the posix_ rows, which only run on POSIX, write "/" directly.
const std::string kSep = target_is_windows() ? "\\" : "/";
// Read once when the suite loads. Every minted date is an offset from it, and so is every expected
// ISO time in the rows, so both sides agree to the second however long the suite runs.
const std::time_t kT0 = std::time(nullptr);

// The program each case runs: program_under_test is given the variable's name and the path fixed
// at build time.
std::string report_exe() { return program_under_test("ZCU_REPORT_EXE", ZCU_REPORT_EXE); }

// Certificates by the roles the rows use, each with the offsets (from the
// suite's start) of its dates, kept half a day from a day boundary.
struct Dated {
  // The certificate's CN, and the key Pki::bytes uses to pick this role's file.
  std::string name;
  // Offsets in seconds from kT0. Worked: kGood ends 200.5 days on, so a whole-day count that drops
  // the fraction reads 200, as good_row expects; kOld ended an hour ago, which rounds down to -1.
  long not_before, not_after;
};
const Dated kGood{"good", -kDay, 200 * kDay + kDay / 2};
// Ten days and one hour ahead: days_left 10, inside the default 30-day window, so it is expiring.
// A window of 5 days, 1 day or 240 hours leaves it valid, and 011 days or 300 hours catch it.
const Dated kSoon{"soon", -kDay, 10 * kDay + 3600};
const Dated kOld{"old", -2 * kDay, -3600};
// Starts a day from now, so the report says not-yet-valid; its notAfter 2.5 days ahead gives the
// "2" in its row.
const Dated kFuture{"future", kDay, 2 * kDay + kDay / 2};

// A role's notAfter in the ISO form the report prints, built from the same kT0 as the certificate
// itself.
std::string iso(const Dated& d) { return iso_time(kT0 + d.not_after); }

// row takes status, days left, notAfter, location and subject in that order; a certificate's
// location is its file, ":" and its block number.
std::string good_row(const std::string& where) { return row("valid", "200", iso(kGood), where, "CN=good"); }
// status can be overridden because the same certificate reads "valid" once --days shrinks the
// window below its 10 days.
std::string soon_row(const std::string& where, const std::string& status = "expiring") {
  return row(status, "10", iso(kSoon), where, "CN=soon");
}
// An hour past its notAfter, so days left is -1, not 0.
std::string old_row(const std::string& where) { return row("expired", "-1", iso(kOld), where, "CN=old"); }
// A notAfter the report cannot use prints "-" for both days left and the date.
std::string badtime_row(const std::string& where) { return row("bad-time", "-", "-", where, "CN=badtime"); }

// Every usage error is this program-name prefix, the message, then the same hint line.
std::string usage_error(const std::string& message) {
  return "zarncertreport: " + message + "\nRun with --help for more information.\n";
}

// One row of the table: arguments with {name} placeholders, and the exact standard output,
// standard error and exit status the run must give.
struct ReportCase {
  // Also the gtest test name, so it must be unique and made only of letters, digits and
  // underscores.
  std::string name;
  std::vector<std::string> args;
  std::string out;
  std::string err;
  int status;
  // When set, the test points run.stdin_path at "{name}" and mints it like any other placeholder;
  // names that start "form-" select a file of {forms}.
  std::string stdin_name{};  // a minted file given as standard input
  // When true, only the last line of standard output, the summary, is compared, so the heavy scale
  // cases need not spell out 10,000 rows.
  bool last_line_only = false;
  RunOptions run{};  // without stdin_name, standard input is a pipe held open
};

// Standard output goes to a full device, so writing fails with the "No space left on device" text
// the rows expect after kCannotWrite.
const RunOptions kToFull{.stdout_to = StdoutTo::full};
// A failed write's standard error is this prefix followed by the system's error text; status is
// then 2.
const std::string kCannotWrite = "zarncertreport: cannot write standard output: ";

// {deep}: a tree whose path is longer than PATH_MAX, with an expired
// certificate at the bottom; {deeper}: 2,000 levels with a good one.
const std::vector<std::string> kDeepNames(25, std::string(200, 'd'));
// 2,000 one-letter levels, far deeper than the 64 open descriptors the case's prlimit prefix
// allows, so a walk that held one descriptor per level could not reach the bottom.
const std::vector<std::string> kDeeperNames(2000, "d");
// Each name is followed by "/", so the result ends in a slash and the leaf is appended directly:
// {"x", "y"} gives "x/y/".
std::string joined(const std::vector<std::string>& names) {
  std::string path;
  for (const std::string& n : names) {
    path += n + "/";
  }
  return path;
}

// gtest prints a parameter through this, so a failing case is shown by its name rather than its
// raw bytes.
void PrintTo(const ReportCase& c, std::ostream* os) { *os << c.name; }

// The files of {forms} that hold both certificates, valid then expired.
const char* const kPairForms[] = {"be.pem",  "der.p7c", "empty.p12",  "le.pem",
                                  "legacy.p12", "pem.p7b", "trusted.crt"};
const std::string kNotACertificate = "not a certificate: no PEM block and no DER certificate, PKCS#7 or PKCS#12";

// A two-certificate file: block 1 is the valid certificate, block 2 the expired one.
std::string pair_rows(const std::string& where) { return good_row(where + ":1") + old_row(where + ":2"); }
// A PKCS#12 file's: its certificate names the friendlyName of its bag, as
// the key's entry; the CA's bag has none.
std::string p12_rows(const std::string& where) { return good_row(where + " (zcu):1") + old_row(where + ":2"); }
// Chooses the row shape by the last four characters: a name ending ".p12" or ".pfx" gets the
// friendlyName suffix on its first row, any other form the plain pair.
std::string rows_of(const std::string& where) {
  const std::string end = where.substr(where.size() - 4);
  return end == ".p12" || end == ".pfx" ? p12_rows(where) : pair_rows(where);
}

// Every form, as an operand and in a walk, in text; the JSON test below
// reads the same files.
std::vector<ReportCase> form_cases() {
  // Walked names come back joined with kSep, so walk rows are built on this prefix; operand rows
  // keep the "/" typed in the argument.
  const std::string forms = "{forms}" + kSep;
  // Every pair operand gives this summary; its expired certificate makes the status 1.
  const std::string pair_summary = "2 certificates in 1 file: 1 valid, 1 expired\n";
  // The locked row names the file only, with no block number, because nothing inside could be
  // read.
  const std::string needs = row("locked", "-", "-", "{forms}/secret.pfx", "needs a password");
  // Rows of the walk in byte order up to secret.pfx: be.pem, der.p7c, empty.p12, then good.der,
  // junk.crt, le.pem, legacy.p12, old.cer and pem.p7b; key.pem sorts among them but adds no row.
  std::string walk_before_secret;
  for (const char* name : {"be.pem", "der.p7c", "empty.p12"}) {
    walk_before_secret += rows_of(forms + name);
  }
  // junk.crt gets a file-level row with no block number, unlike every certificate row around it.
  walk_before_secret += good_row(forms + "good.der:1") +
                        row("no-certificate", "-", "-", forms + "junk.crt", "no certificate block") +
                        pair_rows(forms + "le.pem") + p12_rows(forms + "legacy.p12") +
                        old_row(forms + "old.cer:1") + pair_rows(forms + "pem.p7b");
  // trusted.crt sorts after secret.pfx, so it closes the walk whether or not the password is
  // given.
  const std::string trusted = pair_rows(forms + "trusted.crt");
  // The same password the pass file holds, given through the environment instead.
  const RunOptions with_pass{.env = {"ZCU_P12_PASS=s3cret"}};
  // Summary counts, worked: seven pair files give 14 certificates and good.der and old.cer one
  // each, 16 with 8 valid and 8 expired; with the password secret.pfx adds its pair, making 18.
  // The 12 files are those nine plus junk.crt, key.pem and secret.pfx.
  std::vector<ReportCase> cases = {
      {"every_form_in_a_walk", {"{forms}"},
       walk_before_secret + row("locked", "-", "-", forms + "secret.pfx", "needs a password") + trusted +
           "16 certificates in 12 files: 8 valid, 8 expired; 1 no-certificate, 1 locked\n", "", 1},
      {"every_form_in_a_walk_with_the_password", {"--pass-file", "{pass.txt}", "{forms}"},
       walk_before_secret + p12_rows(forms + "secret.pfx") + trusted +
           "18 certificates in 12 files: 9 valid, 9 expired; 1 no-certificate\n", "", 1},
      {"der_certificate_operand", {"{forms}/good.der"}, good_row("{forms}/good.der:1") +
           "1 certificate in 1 file: 1 valid\n", "", 0},
      {"expired_der_certificate_operand", {"{forms}/old.cer"}, old_row("{forms}/old.cer:1") +
           "1 certificate in 1 file: 1 expired\n", "", 1},
      {"pkcs12_password_from_a_file", {"--pass-file", "{pass.txt}", "{forms}/secret.pfx"},
       p12_rows("{forms}/secret.pfx") + pair_summary, "", 1},
      {"pkcs12_password_from_the_environment", {"--pass-env", "ZCU_P12_PASS", "{forms}/secret.pfx"},
       p12_rows("{forms}/secret.pfx") + pair_summary, "", 1, "", false, with_pass},
      {"pkcs12_without_its_password_is_locked", {"{forms}/secret.pfx"},
       needs + "0 certificates in 1 file; 1 locked\n", "", 1},
      {"pkcs12_with_a_wrong_password_is_locked", {"--pass-file", "{wrong-pass.txt}", "{forms}/secret.pfx"},
       row("locked", "-", "-", "{forms}/secret.pfx", "wrong password") + "0 certificates in 1 file; 1 locked\n",
       "", 1},
      {"pkcs12_with_a_wrong_password_from_the_environment", {"--pass-env", "ZCU_P12_PASS", "{forms}/secret.pfx"},
       row("locked", "-", "-", "{forms}/secret.pfx", "wrong password") + "0 certificates in 1 file; 1 locked\n",
       "", 1, "", false, {.env = {"ZCU_P12_PASS=guess"}}},
      {"quiet_locked_pkcs12_fails", {"--quiet", "{forms}/secret.pfx"}, needs, "", 1},
      {"der_on_standard_input", {"-"}, good_row("-:1") + "1 certificate in 1 file: 1 valid\n", "", 0,
       "form-good.der"},
      {"pkcs12_on_standard_input", {"-"}, p12_rows("-") + pair_summary, "", 1, "form-empty.p12"},
      // What kubectl get secrets -A -o yaml prints, piped in.
      {"kubernetes_list_on_standard_input", {"-"},
       good_row("- (Secret/default/a:tls.crt):1") + old_row("- (Secret/kube-system/b:ca.crt):2") +
           pair_summary, "", 1, "secrets.yaml"},
      {"junk_operand_has_no_certificate_as_before", {"{forms}/junk.crt"},
       row("no-certificate", "-", "-", "{forms}/junk.crt", "no certificate block") +
           "0 certificates in 1 file; 1 no-certificate\n", "", 1},
      {"pass_env_unset_is_an_error", {"--pass-env", "ZCU_NO_SUCH_VARIABLE", "{good}"}, "",
       "zarncertreport: --pass-env: ZCU_NO_SUCH_VARIABLE is not set\n", 2},
      {"pass_file_missing_is_an_error", {"--pass-file", "no-such-pass.txt", "{good}"}, "",
       "zarncertreport: --pass-file: no-such-pass.txt: cannot open: No such file or directory\n", 2},
      {"pass_file_and_pass_env_together_are_a_usage_error",
       {"--pass-file", "{pass.txt}", "--pass-env", "ZCU_P12_PASS", "{good}"}, "",
       usage_error("--pass-file excludes --pass-env"), 2},
      // The bound on PKCS#12 key derivations is the operator's to set, and
      // a file past it is a file problem, no certificate.
      {"pkcs12_past_max_iterations_is_a_file_problem", {"--max-iterations", "2048", "{iter-3000.p12}"},
       row("unparsable", "-", "-", "{iter-3000.p12}", "iteration count 3000 over --max-iterations 2048") +
           "0 certificates in 1 file; 1 unparsable\n",
       "", 1},
      {"pkcs12_at_max_iterations_is_read", {"--max-iterations", "3000", "{iter-3000.p12}"},
       good_row("{iter-3000.p12} (zcu):1") + "1 certificate in 1 file: 1 valid\n", "", 0},
      {"pkcs12_under_the_default_bound_is_read", {"{iter-3000.p12}"},
       good_row("{iter-3000.p12} (zcu):1") + "1 certificate in 1 file: 1 valid\n", "", 0},
      {"max_iterations_zero_is_a_usage_error", {"--max-iterations", "0", "{good}"}, "",
       usage_error("--max-iterations: not a count from 1 to 2147483647: '0'"), 2},
  };
  // One operand case per file of kPairForms, read alone; "le.pem" becomes the test name
  // "form_le_pem_operand".
  for (const char* name : kPairForms) {
    const std::string where = "{forms}/" + std::string(name);
    std::string id = std::string("form_") + name + "_operand";
    // A dot is not allowed in a gtest name.
    std::replace(id.begin(), id.end(), '.', '_');
    cases.push_back({id, {where}, rows_of(where) + pair_summary, "", 1});
  }
  return cases;
}

// Declared here so all_cases, which comes first, can call it.
std::vector<ReportCase> cases();

// The parameter list: the main table first, then the forms table. Every name in both must be
// distinct because each becomes a test name.
std::vector<ReportCase> all_cases() {
  std::vector<ReportCase> all = cases();
  for (ReportCase& c : form_cases()) {
    all.push_back(std::move(c));
  }
  return all;
}

// The main table; each group's comment says what its rows show.
std::vector<ReportCase> cases() {
  // {bundle} holds good, soon and old in that order, so blocks 1 to 3 carry those roles. The
  // colour row cuts each plain row with substr(5), substr(8) and substr(7), the lengths of
  // "valid", "expiring" and "expired", and puts the coloured status in their place.
  const std::string bundle_rows = good_row("{bundle}:1") + soon_row("{bundle}:2") + old_row("{bundle}:3");
  // At the default 30-day window there is one of each; any expiring or expired entry makes the
  // status 1.
  const std::string bundle_summary = "3 certificates in 1 file: 1 valid, 1 expiring within 30 days, 1 expired\n";
  const std::string one_valid = "1 certificate in 1 file: 1 valid\n";
  const std::string one_expiring = "1 certificate in 1 file: 1 expiring within 30 days\n";
  // Worked walk of {tree}: "B.pem" comes before "a.crt" because an uppercase letter is a smaller
  // byte than a lowercase one, and "sub" before "z.cert". key.pem counts as a file but gives no
  // row and notes.txt is not taken, which makes "4 certificates in 5 files".
  const std::string tree = "{tree}" + kSep;
  // Worked spans from the option rows: "240h" is exactly 10 days, under {soon}'s 10 days and an
  // hour, so it stays valid; "300h" is 12.5 days and "14520m" is 242 hours, both past it, so it is
  // expiring; "011" is read as 11 days.
  return {
      // What a file holds.
      {"valid_file_passes", {"{good}"}, good_row("{good}:1") + one_valid, "", 0},
      {"bundle_names_every_certificate", {"{bundle}"}, bundle_rows + bundle_summary, "", 1},
      {"expiring_alone_fails", {"{soon}"}, soon_row("{soon}:1") + one_expiring, "", 1},
      {"not_yet_valid_and_bad_time_fail", {"{future}", "{badtime}"},
       row("not-yet-valid", "2", iso(kFuture), "{future}:1", "CN=future") + badtime_row("{badtime}:1") +
           "2 certificates in 2 files: 1 not-yet-valid, 1 bad-time\n", "", 1},
      {"file_ending_inside_a_block_is_unparsable", {"{cut}"},
       good_row("{cut}:1") + row("unparsable", "-", "-", "{cut}:2", "no END marker") +
           "2 certificates in 1 file: 1 valid, 1 unparsable\n", "", 1},
      {"damaged_block_is_unparsable", {"{damaged}"},
       row("unparsable", "-", "-", "{damaged}:1", "does not parse") + good_row("{damaged}:2") +
           "2 certificates in 1 file: 1 valid, 1 unparsable\n", "", 1},
      // The library refuses a UTF8String that is not UTF-8 when it parses.
      {"subject_not_in_utf8_is_unparsable", {"{odd-subject}"},
       row("unparsable", "-", "-", "{odd-subject}:1", "does not parse") +
           "1 certificate in 1 file: 1 unparsable\n", "", 1},
      {"key_only_file_has_no_certificate", {"{key.pem}"},
       row("no-certificate", "-", "-", "{key.pem}", "no certificate block") +
           "0 certificates in 1 file; 1 no-certificate\n", "", 1},
      {"missing_operand_is_unreadable", {"{missing}"},
       row("unreadable", "-", "-", "{missing}", "cannot open: No such file or directory") +
           "0 certificates in 0 files; 1 unreadable\n", "", 1},
      {"standard_input_is_read_whole", {"-"},
       good_row("-:1") + soon_row("-:2") + old_row("-:3") + bundle_summary, "", 1, "bundle"},
      {"empty_standard_input_has_no_certificate", {"-"},
       row("no-certificate", "-", "-", "-", "empty file") +
           "0 certificates in 1 file; 1 no-certificate\n", "", 1, "empty"},
      // OpenSSL's RFC 2253 printing escapes them itself.
      {"control_bytes_in_a_subject_are_escaped", {"{tabbed}"},
       row("valid", "200", iso(kGood), "{tabbed}:1", "CN=a\\09b\\01c") + one_valid, "", 0},

      // CRLs, by their nextUpdate, named by their issuer.
      {"crl_in_pem_is_valid", {"{crl-good.pem}"},
       row("valid", "200", iso(kGood), "{crl-good.pem}:1", "CRL CN=ca") + "0 certificates in 1 file; 1 CRL: 1 valid\n", "", 0},
      // A CRL has its own window, 3 days unless --crl-days says otherwise:
      // one made for 10 days is valid the day it is made.
      {"crl_in_der_made_for_days_is_valid", {"{crl-soon.crl}"},
       row("valid", "10", iso(kSoon), "{crl-soon.crl}:1", "CRL CN=ca") +
           "0 certificates in 1 file; 1 CRL: 1 valid\n", "", 0},
      {"crl_in_der_within_crl_days_fails", {"--crl-days", "14", "{crl-soon.crl}"},
       row("expiring", "10", iso(kSoon), "{crl-soon.crl}:1", "CRL CN=ca") +
           "0 certificates in 1 file; 1 CRL: 1 expiring within 14 days\n", "", 1},
      {"crl_expired_beside_a_certificate_fails", {"{good}", "{crl-old.pem}"},
       good_row("{good}:1") + row("expired", "-1", iso(kOld), "{crl-old.pem}:1", "CRL CN=ca") +
           "1 certificate in 2 files: 1 valid; 1 CRL: 1 expired\n", "", 1},
      {"crl_without_next_update_is_valid", {"{crl-open.pem}"},
       row("valid", "-", "-", "{crl-open.pem}:1", "CRL CN=ca: no nextUpdate") + "0 certificates in 1 file; 1 CRL: 1 valid\n", "",
       0},
      {"crl_numbered_with_the_certificates_of_its_file", {"{with-crl}"},
       good_row("{with-crl}:1") + row("valid", "200", iso(kGood), "{with-crl}:2", "CRL CN=ca") +
           "1 certificate in 1 file: 1 valid; 1 CRL: 1 valid\n", "", 0},
      // --ca checks a CRL's signature against the anchor of its issuer's name.
      {"crl_signed_by_the_anchor_is_valid", {"--ca", "{ca.pem}", "{crl-good.pem}"},
       row("valid", "200", iso(kGood), "{crl-good.pem}:1", "CRL CN=ca") + "0 certificates in 1 file; 1 CRL: 1 valid\n",
       "", 0},
      {"crl_another_key_signed_is_untrusted", {"--ca", "{other-ca.pem}", "{crl-good.pem}"},
       row("untrusted", "200", iso(kGood), "{crl-good.pem}:1",
           "CRL CN=ca: signature does not verify against CN=ca") +
           "0 certificates in 1 file; 1 CRL: 1 untrusted\n",
       "", 1},
      {"crl_issuer_not_among_the_anchors_keeps_its_status", {"--ca", "{stranger.pem}", "{crl-good.pem}"},
       row("valid", "200", iso(kGood), "{crl-good.pem}:1",
           "CRL CN=ca: signature not checked: issuer not among the anchors") +
           "0 certificates in 1 file; 1 CRL: 1 valid\n",
       "", 0},
      // --days is the certificates' window and --crl-days the CRLs'.
      {"days_leaves_the_crls_window", {"--days", "300", "{crl-good.pem}", "{crl-soon.crl}", "{soon}"},
       row("valid", "200", iso(kGood), "{crl-good.pem}:1", "CRL CN=ca") +
           row("valid", "10", iso(kSoon), "{crl-soon.crl}:1", "CRL CN=ca") + soon_row("{soon}:1") +
           "1 certificate in 3 files: 1 expiring within 300 days; 2 CRLs: 2 valid\n",
       "", 1},
      {"crls_in_crl_days_are_expiring", {"--crl-days", "300", "{crl-good.pem}", "{crl-soon.crl}", "{good}"},
       row("expiring", "200", iso(kGood), "{crl-good.pem}:1", "CRL CN=ca") +
           row("expiring", "10", iso(kSoon), "{crl-soon.crl}:1", "CRL CN=ca") + good_row("{good}:1") +
           "1 certificate in 3 files: 1 valid; 2 CRLs: 2 expiring within 300 days\n",
       "", 1},
      {"crl_days_is_a_span", {"--crl-days", "3x", "{good}"}, "",
       usage_error("--crl-days: not a span: '3x' (digits and d, h, m or s, at most 36500d)"), 2},

      // Directories.
      {"directory_is_walked_in_byte_order", {"{tree}"},
       good_row(tree + "B.pem:1") + soon_row(tree + "a.crt:1") + old_row(tree + "sub" + kSep + "c.CER:1") +
           good_row(tree + "z.cert:1") +
           "4 certificates in 5 files: 2 valid, 1 expiring within 30 days, 1 expired\n", "", 1},
      {"empty_directory_has_no_certificate", {"{empty-dir}"},
       row("no-certificate", "-", "-", "{empty-dir}", "no .pem, .crt, .cer, .cert, .der, .p7b, .p7c, .p12, .pfx, .jks, .jceks, .keystore, .truststore, .crl, .yaml, .yml, .json, .kubeconfig, cacerts, config, kubeconfig, kubeconfig .conf, HHHHHHHH.N or HHHHHHHH.rN file") +
           "0 certificates in 0 files; 1 no-certificate\n", "", 1},
      {"walked_key_file_is_passed_over", {"{keys}"},
       good_row("{keys}" + kSep + "good.pem:1") + "1 certificate in 2 files: 1 valid\n", "", 0},
      {"directory_of_keys_has_no_certificate", {"{keys-only}"},
       row("no-certificate", "-", "-", "{keys-only}", "no certificate block") +
           "0 certificates in 1 file; 1 no-certificate\n", "", 1},
      {"posix_dangling_link_is_unreadable", {"{dangling}"},
       row("unreadable", "-", "-", "{dangling}/gone.pem", "cannot open: No such file or directory") +
           "0 certificates in 0 files; 1 unreadable\n", "", 1},
      {"posix_symlink_loop_is_not_followed", {"{loop}"},
       good_row("{loop}/good.pem:1") +
           row("unreadable", "-", "-", "{loop}/self.pem", "cannot open: Too many levels of symbolic links") +
           "1 certificate in 1 file: 1 valid; 1 unreadable\n", "", 1},
      {"posix_fifo_in_directory_is_skipped", {"{fifo-dir}"},
       good_row("{fifo-dir}/good.pem:1") + "1 certificate in 1 file: 1 valid\n", "", 0},
      {"posix_fifo_operand_is_unreadable", {"{fifo-dir}/fifo.pem"},
       row("unreadable", "-", "-", "{fifo-dir}/fifo.pem", "not a regular file") +
           "0 certificates in 0 files; 1 unreadable\n", "", 1},
      {"posix_newline_in_a_name_is_escaped", {"{newline}"},
       good_row("{newline}/new\\nline.pem:1") + one_valid, "", 0},
      {"posix_link_to_a_file_is_followed", {"{linked}"},
       good_row("{linked}/link.pem:1") + one_valid, "", 0},

      // Options.
      {"days_zero_turns_the_window_off", {"--days", "0", "{soon}"},
       soon_row("{soon}:1", "valid") + one_valid, "", 0},
      {"days_with_equals_sign", {"--days=5", "{soon}"}, soon_row("{soon}:1", "valid") + one_valid, "", 0},
      {"days_leading_zero_is_decimal", {"--days", "011", "{soon}"},
       soon_row("{soon}:1") + "1 certificate in 1 file: 1 expiring within 11 days\n", "", 1},
      {"days_one_is_singular", {"--days", "1", "{soon}"}, soon_row("{soon}:1", "valid") + one_valid, "", 0},
      {"repeated_option_takes_the_last", {"--days", "5", "--days", "30", "{soon}"},
       soon_row("{soon}:1") + one_expiring, "", 1},
      {"options_may_follow_paths", {"{soon}", "--days", "5"}, soon_row("{soon}:1", "valid") + one_valid, "", 0},
      {"double_dash_ends_the_options", {"--", "-no-such.pem"},
       row("unreadable", "-", "-", "-no-such.pem", "cannot open: No such file or directory") +
           "0 certificates in 0 files; 1 unreadable\n", "", 1},
      {"sort_expiry_puts_soonest_first", {"--sort", "expiry", "{good}", "{badtime}", "{soon}", "{old}"},
       old_row("{old}:1") + soon_row("{soon}:1") + good_row("{good}:1") + badtime_row("{badtime}:1") +
           "4 certificates in 4 files: 1 valid, 1 expiring within 30 days, 1 expired, 1 bad-time\n", "", 1},
      {"quiet_prints_problems_only", {"--quiet", "{bundle}"},
       soon_row("{bundle}:2") + old_row("{bundle}:3"), "", 1},
      {"quiet_valid_prints_nothing", {"--quiet", "{good}"}, "", "", 0},
      {"colour_always_marks_the_status", {"--color=always", "{bundle}"},
       "\033[32mvalid\033[0m" + good_row("{bundle}:1").substr(5) + "\033[33mexpiring\033[0m" +
           soon_row("{bundle}:2").substr(8) + "\033[31mexpired\033[0m" + old_row("{bundle}:3").substr(7) +
           bundle_summary, "", 1},
      {"colour_auto_off_when_not_a_terminal", {"--color", "auto", "{good}"}, good_row("{good}:1") + one_valid, "", 0},
      {"version_prints_the_version", {"--version"}, "zarncertreport " ZCU_VERSION "\n", "", 0},
      // One span syntax: bare digits are days, and the summary names the
      // window in its own unit.
      {"days_as_hours", {"--days", "240h", "{bundle}"},
       good_row("{bundle}:1") + soon_row("{bundle}:2", "valid") + old_row("{bundle}:3") +
           "3 certificates in 1 file: 2 valid, 1 expired\n",
       "", 1},
      {"days_as_hours_past_the_soon_one", {"--days", "300h", "{soon}"},
       soon_row("{soon}:1") + "1 certificate in 1 file: 1 expiring within 300 hours\n", "", 1},
      {"days_as_days_with_a_unit", {"--days", "11d", "{soon}"},
       soon_row("{soon}:1") + "1 certificate in 1 file: 1 expiring within 11 days\n", "", 1},
      {"days_in_minutes_named_in_hours", {"--days", "14520m", "{soon}"},
       soon_row("{soon}:1") + "1 certificate in 1 file: 1 expiring within 242 hours\n", "", 1},
      {"percent_days_is_a_usage_error", {"--days", "20%", "{good}"}, "",
       usage_error("--days: not a span: '20%' (digits and d, h, m or s, at most 36500d)"), 2},

      // Usage errors.
      {"no_path_is_a_usage_error", {}, "", usage_error("PATH is required"), 2},
      {"negative_days_is_a_usage_error", {"--days", "-1", "{good}"}, "",
       usage_error("--days: not a span: '-1' (digits and d, h, m or s, at most 36500d)"), 2},
      {"signed_days_is_a_usage_error", {"--days", "+5", "{good}"}, "",
       usage_error("--days: not a span: '+5' (digits and d, h, m or s, at most 36500d)"), 2},
      {"blank_in_days_is_a_usage_error", {"--days", " 5", "{good}"}, "",
       usage_error("--days: not a span: ' 5' (digits and d, h, m or s, at most 36500d)"), 2},
      {"hex_days_is_a_usage_error", {"--days", "0x10", "{good}"}, "",
       usage_error("--days: not a span: '0x10' (digits and d, h, m or s, at most 36500d)"), 2},
      {"days_over_range_is_a_usage_error", {"--days", "36501", "{good}"}, "",
       usage_error("--days: not a span: '36501' (digits and d, h, m or s, at most 36500d)"), 2},
      {"unknown_sort_is_a_usage_error", {"--sort", "size", "{good}"}, "",
       usage_error("--sort: size not in {file,expiry}"), 2},
      {"unknown_colour_is_a_usage_error", {"--color", "sometimes", "{good}"}, "",
       usage_error("--color: sometimes not in {auto,always,never}"), 2},
      {"unknown_option_is_a_usage_error", {"--bogus", "{good}"}, "",
       usage_error("unknown option --bogus"), 2},
      // An unknown option is named, even when PATH is missing too; a value
      // that looks like an option is its option's.
      {"unknown_short_option_is_named_before_a_missing_path", {"-z"}, "", usage_error("unknown option -z"), 2},
      {"option_like_value_is_the_options", {"--days", "-z", "{good}"}, "",
       usage_error("--days: not a span: '-z' (digits and d, h, m or s, at most 36500d)"), 2},
      {"option_after_double_dash_is_a_path", {"--", "-z"},
       row("unreadable", "-", "-", "-z", "cannot open: No such file or directory") +
           "0 certificates in 0 files; 1 unreadable\n",
       "", 1},

      // Blocks that hide nothing and ask for nothing.
      {"encrypted_block_is_unparsable", {"{encrypted}"},
       row("unparsable", "-", "-", "{encrypted}:1", "encrypted") + "1 certificate in 1 file: 1 unparsable\n",
       "", 1},
      {"encrypted_block_beside_a_good_one", {"{encrypted-good}"},
       row("unparsable", "-", "-", "{encrypted-good}:1", "encrypted") + good_row("{encrypted-good}:2") +
           "2 certificates in 1 file: 1 valid, 1 unparsable\n", "", 1},
      {"encrypted_block_on_standard_input", {"-"},
       row("unparsable", "-", "-", "-:1", "encrypted") + good_row("-:2") +
           "2 certificates in 1 file: 1 valid, 1 unparsable\n", "", 1, "encrypted-good"},
      // The reason is the block's headers: a Proc-Type of 4 and ENCRYPTED
      // without DEK-Info, then the same words in the body of a block.
      {"encryption_header_alone_is_encrypted_words_in_a_body_are_not", {"{proc-type-bare}"},
       row("unparsable", "-", "-", "{proc-type-bare}:1", "encrypted") +
           row("unparsable", "-", "-", "{proc-type-bare}:2",
               "does not parse") +
           "2 certificates in 1 file: 2 unparsable\n",
       "", 1},
      {"cut_block_does_not_hide_the_next", {"{cut-then-old}"},
       good_row("{cut-then-old}:1") + row("unparsable", "-", "-", "{cut-then-old}:2", "no END marker") +
           old_row("{cut-then-old}:3") + "3 certificates in 1 file: 1 valid, 1 expired, 1 unparsable\n", "", 1},

      // Output that cannot be written ends the run with status 2; SIGPIPE at
      // its default still ends it as it always does.
      {"posix_full_device_is_a_write_error", {"{bundle}"}, "", kCannotWrite + "No space left on device\n", 2,
       "", false, kToFull},
      {"posix_closed_stdout_is_a_write_error", {"{bundle}"}, "", kCannotWrite + "Bad file descriptor\n", 2,
       "", false, {.stdout_to = StdoutTo::closed}},
      {"posix_unread_pipe_is_a_write_error_when_sigpipe_is_ignored", {"{bundle}"}, "",
       kCannotWrite + "Broken pipe\n", 2, "", false,
       {.stdout_to = StdoutTo::broken_pipe, .ignore_sigpipe = true}},
      {"posix_unread_pipe_ends_the_run_by_sigpipe", {"{bundle}"}, "", "", 1000 + SIGPIPE, "", false,
       {.stdout_to = StdoutTo::broken_pipe}},
      {"posix_sorted_run_to_a_full_device_is_a_write_error", {"--sort", "expiry", "{bundle}"}, "",
       kCannotWrite + "No space left on device\n", 2, "", false, kToFull},
      {"posix_version_to_a_full_device_is_a_write_error", {"--version"}, "",
       kCannotWrite + "No space left on device\n", 2, "", false, kToFull},

      // Nothing a terminal would act on reaches it.
      {"posix_c1_byte_in_a_path_is_escaped", {"{c1-dir}"},
       good_row("{c1-dir}/a\\x9Bb.pem:1") + one_valid, "", 0},
      {"controls_and_reordering_in_a_subject_are_escaped", {"{bidi}"},
       row("valid", "200", iso(kGood), "{bidi}:1", "CN=a\\xC2\\x9Bb\\xE2\\x80\\xAEc") + one_valid, "", 0},
      {"posix_colour_auto_on_a_terminal", {"{good}"},
       "\033[32mvalid\033[0m" + good_row("{good}:1").substr(5) + one_valid, "", 0, "", false,
       {.stdout_to = StdoutTo::terminal, .env = {"TERM=xterm", "NO_COLOR="}}},
      {"posix_colour_auto_off_on_a_dumb_terminal", {"{good}"}, good_row("{good}:1") + one_valid, "", 0, "", false,
       {.stdout_to = StdoutTo::terminal, .env = {"TERM=dumb", "NO_COLOR="}}},
      {"posix_colour_auto_off_with_no_color", {"{good}"}, good_row("{good}:1") + one_valid, "", 0, "", false,
       {.stdout_to = StdoutTo::terminal, .env = {"TERM=xterm", "NO_COLOR=1"}}},

      // Walks that lose nothing and never go round.
      {"link_to_the_parent_is_not_followed", {"{loop-up}"}, good_row("{loop-up}" + kSep + "good.pem:1") + one_valid,
       "", 0},
      {"posix_path_beyond_path_max_is_walked", {"{deep}"},
       old_row("{deep}/" + joined(kDeepNames) + "old.pem:1") + "1 certificate in 1 file: 1 expired\n", "", 1},
      {"posix_heavy_2000_levels_within_64_descriptors", {"{deeper}"},
       good_row("{deeper}/" + joined(kDeeperNames) + "good.pem:1") + one_valid, "", 0, "", false,
       {.prefix = {"prlimit", "--nofile=64"}}},
      {"posix_heavy_out_of_memory_is_a_line_and_status_2", {"{huge}"}, "", "zarncertreport: out of memory\n", 2,
       "", false, {.prefix = {"prlimit", "--as=268435456"}}},

      // Scale.
      {"heavy_directory_of_10000_files", {"{many}"},
       "10000 certificates in 10000 files: 10000 valid\n", "", 0, "", true},
      {"heavy_directory_of_10000_files_sorted", {"--sort", "expiry", "{many}"},
       "10000 certificates in 10000 files: 10000 valid\n", "", 0, "", true},
  };
}

// The certificates the files are made of, minted once per process.
struct Pki {
  // Members are initialised in declaration order, so both keys and the CA exist before good, soon
  // and old are minted below.
  KeyPtr ca_key = make_key();
  KeyPtr key = make_key();
  // A self-signed CA that issues every role certificate and every CRL of the suite.
  X509Ptr ca = make_cert({.subject = "ca", .key = ca_key.get(), .is_ca = true});

  // Mints a role's certificate signed by the CA, with raw GeneralizedTime dates at kT0 plus the
  // role's offsets; subject_type lets a subject be encoded as UTF-8 rather than ASCII.
  std::string dated(const Dated& d, long serial, int subject_type = MBSTRING_ASC) const {
    return to_pem(make_cert({.subject = d.name, .subject_type = subject_type, .issuer = ca.get(), .key = key.get(),
                             .issuer_key = ca_key.get(),
                             .raw_not_before = generalized_time(kT0 + d.not_before),
                             .raw_not_after = generalized_time(kT0 + d.not_after),
                             .serial = serial}).get());
  }
  // Serials 10, 11 and 12; the JSON tests expect good's and old's as "0A" and "0C".
  std::string good = dated(kGood, 10), soon = dated(kSoon, 11), old = dated(kOld, 12);

  // A CRL of the CA whose nextUpdate is a role's notAfter, or that has
  // none ("open"); .crl files are DER.
  std::string crl_bytes(const std::string& name) const {
    // Role by substring: "crl-soon.crl" takes kSoon's dates, "crl-old.pem" kOld's, and any other
    // name, "crl-good.pem" and "crl-open.pem" among them, kGood's.
    const Dated& d = name.find("soon") != std::string::npos  ? kSoon
                     : name.find("old") != std::string::npos ? kOld
                                                             : kGood;
    // thisUpdate and nextUpdate are the role's notBefore and notAfter, so a CRL's days left match
    // its role's certificate rows; a name holding "open" gets no nextUpdate at all.
    const certcheck::CrlPtr crl = make_crl({.issuer = ca.get(),
                                            .issuer_key = ca_key.get(),
                                            .has_next_update = name.find("open") == std::string::npos,
                                            .raw_this_update = generalized_time(kT0 + d.not_before),
                                            .raw_next_update = generalized_time(kT0 + d.not_after),
                                            .number = 0x1001});
    // Only the suffix chooses the encoding: "crl-soon.crl" is written as DER, every other CRL as
    // PEM.
    return name.size() > 4 && name.substr(name.size() - 4) == ".crl" ? crl_to_der(crl.get())
                                                                      : crl_to_pem(crl.get());
  }

  // {forms}: a valid and an expired certificate in every form the report
  // reads, with a download that went wrong and a key beside them. A DER
  // certificate file holds one, so there are two of those.
  std::vector<std::pair<std::string, std::string>> forms() const {
    // Read back from the PEM so each form holds the very certificates whose rows the tables
    // expect.
    const X509Ptr g = certcheck::load_pem_certificate(good);
    const X509Ptr o = certcheck::load_pem_certificate(old);
    // The files every_form returns come first in the list; junk.crt, key.pem and secret.pfx are
    // added after them.
    std::vector<std::pair<std::string, std::string>> files = every_form(g.get(), o.get(), key.get());
    // An HTML error page saved where a certificate should be; the report names it no-certificate.
    files.emplace_back("junk.crt", "<html><body>Not Found</body></html>\n");
    files.emplace_back("key.pem", key_to_pem(key.get()));
    // The same pair under a password: locked without it, the pair with it.
    files.emplace_back("secret.pfx", to_pkcs12(key.get(), g.get(), {o.get()}, {.password = "s3cret"}));
    return files;
  }

  // The bytes of a file placeholder or a standard input name. An empty result means nothing is
  // minted for that name, which provide turns into a failed assertion.
  std::string bytes(const std::string& name) const {
    // "form-" plus a file of forms(), e.g. "form-good.der", lets a case feed that file on standard
    // input.
    if (name.rfind("form-", 0) == 0) {
      for (const auto& [file, form_bytes] : forms()) {
        if (name == "form-" + file) return form_bytes;
      }
    }
    // One certificate whose PKCS#12 MAC uses 3000 iterations: --max-iterations 2048 rejects it,
    // while 3000 and the default read it.
    if (name == "iter-3000.p12") {
      const X509Ptr g = certcheck::load_pem_certificate(good);
      return to_pkcs12(key.get(), g.get(), {}, {.mac_iterations = 3000});
    }
    // e.g. "crl-good.pem", "crl-soon.crl", "crl-old.pem" or "crl-open.pem".
    if (name.rfind("crl-", 0) == 0) return crl_bytes(name);
    // A certificate then a CRL in one PEM file, so the CRL is block 2 and is counted with the
    // certificate.
    if (name == "with-crl") return good + crl_bytes("crl-good.pem");
    if (name == "ca.pem") return to_pem(ca.get());
    // The name "ca" again but another key, so the CRL's signature does not verify against this
    // anchor.
    if (name == "other-ca.pem") return to_pem(make_cert({.subject = "ca", .key = key.get(), .is_ca = true}).get());
    // An anchor whose name matches no issuer of the CRL, so its signature is left unchecked.
    if (name == "stranger.pem") return to_pem(make_cert({.subject = "stranger", .key = key.get(), .is_ca = true}).get());
    // Two Secrets in a List as kubectl prints it. The first has no namespace, and its expected row
    // names it "default"; the second names kube-system. Each value is the base64 of a PEM
    // certificate.
    if (name == "secrets.yaml") {
      return "apiVersion: v1\nitems:\n- apiVersion: v1\n  data:\n    tls.crt: " + to_base64(good) +
             "\n  kind: Secret\n  metadata:\n    name: a\n- apiVersion: v1\n  data:\n    ca.crt: " +
             to_base64(old) + "\n  kind: Secret\n  metadata:\n    name: b\n    namespace: kube-system\n"
             "kind: List\nmetadata:\n  resourceVersion: \"\"\n";
    }
    if (name == "good") return good;
    if (name == "soon") return soon;
    if (name == "old") return old;
    // Minted on demand with serial 13.
    if (name == "future") return dated(kFuture, 13);
    if (name == "bundle") return good + soon + old;
    // A notAfter carrying a fraction of a second; the report marks it bad-time with "-" for days
    // and date.
    if (name == "badtime") {
      return to_pem(make_cert({.subject = "badtime", .issuer = ca.get(), .key = key.get(),
                               .issuer_key = ca_key.get(), .raw_not_after = "20301231235959.5Z"}).get());
    }
    // A tab and a 0x01 byte in the CN, which the expected row shows as \09 and \01.
    if (name == "tabbed") {
      Dated d = kGood;
      // The literal is split so that "c" is not read as part of the hex escape.
      d.name = "a\tb\x01" "c";
      return dated(d, 14);
    }
    // good, then soon cut after its third line: the BEGIN line and two body lines are left, so
    // block 2 has no END marker.
    if (name == "cut") {
      // Three nested finds: the first newline, the next one after it, then the third.
      const size_t third_line = soon.find('\n', soon.find('\n', soon.find('\n') + 1) + 1);
      return good + soon.substr(0, third_line + 1);
    }
    // A damaged copy as block 1 and an intact one as block 2, so the damage must not spill into
    // the next block.
    if (name == "damaged") return damage(good) + good;
    // The subject's bytes are stored as a UTF8String though they are not UTF-8, which the library
    // refuses when it parses.
    if (name == "odd-subject") {
      return to_pem(make_cert({.subject = "a\xff\xfe" "b", .subject_type = V_ASN1_UTF8STRING,
                               .key = key.get()}).get());
    }
    if (name == "key.pem") return key_to_pem(key.get());
    // An encrypted block of good only; the row calls it encrypted and reads no certificate.
    if (name == "encrypted") return encrypted(good);
    // The encrypted block is block 1, the plain good one block 2.
    if (name == "encrypted-good") return encrypted(good) + good;
    // Two copies of good. The first has a Proc-Type header and a blank line right after BEGIN,
    // which marks it encrypted; the second has the same words after its first body line, inside
    // the base64, so it just does not parse.
    if (name == "proc-type-bare") {
      // Start of the line after BEGIN.
      const size_t body = good.find('\n') + 1;
      // Start of the third line of good.
      const size_t second = good.find('\n', body) + 1;
      return good.substr(0, body) + "Proc-Type:4, ENCRYPTED\n\n" + good.substr(body) +
             good.substr(0, second) + "Proc-Type: 4,ENCRYPTED\n" + good.substr(second);
    }
    // good, its first 200 bytes with no END, then old: the cut block must end at the next BEGIN,
    // so old is still found as block 3.
    if (name == "cut-then-old") return good + good.substr(0, 200) + old;
    // A UTF-8 subject whose bytes the expected row shows as \x escapes.
    if (name == "bidi") {
      Dated d = kGood;
      // Split into pieces so no hex escape swallows the letter after it.
      d.name = "a\xC2\x9B" "b\xE2\x80\xAE" "c";
      return dated(d, 15, MBSTRING_UTF8);
    }
    // Any unknown name yields nothing; provide asserts on that.
    return {};
  }
};

// Runs one ReportCase. The temporary directory and the Pki last for the whole suite, and each case
// mints only the placeholders its arguments name.
class ReportE2eTest : public ::testing::TestWithParam<ReportCase> {
 protected:
  // Runs once before all cases, so keys and certificates are minted once per suite.
  static void SetUpTestSuite() {
    dir_ = make_temp_dir();
    pki_ = new Pki;
  }
  // Deletes the Pki, then removes the directory and every file the cases made.
  static void TearDownTestSuite() {
    delete pki_;
    remove_tree(dir_);
  }
  // A placeholder's file inside the suite's directory, joined with "/".
  static std::string at(const std::string& name) { return dir_ + "/" + name; }
  // provide makes the file or directory a placeholder names.
  static void provide(const std::string& name) {
    const std::string path = at(name);
    // {missing} must stay absent, and a name holding a slash makes nothing here.
    if (name == "missing" || name.find('/') != std::string::npos) {
      return;
    }
    // Five of these files are counted; notes.txt's extension is not walked, and key.pem is counted
    // but gives no row.
    if (name == "tree") {
      write_file(path + "/B.pem", pki_->good);
      write_file(path + "/a.crt", pki_->soon);
      write_file(path + "/sub/c.CER", pki_->old);
      write_file(path + "/key.pem", pki_->bytes("key.pem"));
      write_file(path + "/notes.txt", pki_->good);
      write_file(path + "/z.cert", pki_->good);
    } else if (name == "empty-dir") {
      fs::create_directories(path);
      write_file(path + "/readme.txt", "not a certificate\n");
    } else if (name == "keys") {
      write_file(path + "/good.pem", pki_->good);
      write_file(path + "/key.pem", pki_->bytes("key.pem"));
    } else if (name == "keys-only") {
      write_file(path + "/key.pem", pki_->bytes("key.pem"));
    } else if (name == "dangling") {
      // Needed because nothing else creates the directory before the link is made in it.
      fs::create_directories(path);
      fs::create_symlink(path + "/nowhere.pem", path + "/gone.pem");
    } else if (name == "loop") {
      write_file(path + "/good.pem", pki_->good);
      fs::create_directory_symlink(".", path + "/again");
      fs::create_symlink("self.pem", path + "/self.pem");
    } else if (name == "fifo-dir") {
      write_file(path + "/good.pem", pki_->good);
      // A FIFO with no writer would block a reader; the walk skips it, and as an operand it is
      // rejected as not a regular file.
      ASSERT_EQ(mkfifo((path + "/fifo.pem").c_str(), 0600), 0);
    } else if (name == "newline") {
      // A newline inside a file name, which the row shows as \n.
      write_file(path + "/new\nline.pem", pki_->good);
    } else if (name == "linked") {
      // The target's .txt extension is not walked, so the only row is for link.pem, read through
      // the link.
      write_file(path + "/target.txt", pki_->good);
      fs::create_symlink("target.txt", path + "/link.pem");
    } else if (name == "many") {
      // 10,000 CA-signed certificates in one PEM string, cut below into one file each.
      const std::string all = make_bundle(10000, pki_->ca.get(), pki_->ca_key.get());
      size_t from = 0;
      for (int i = 0; i < 10000; ++i) {
        // Each piece ends after its END line: the 25-character marker plus its newline is 26
        // bytes.
        const size_t to = all.find("-----END CERTIFICATE-----\n", from) + 26;
        char leaf[32];
        // Zero-padded names, "/00000.pem" to "/09999.pem", so byte order matches creation order.
        std::snprintf(leaf, sizeof leaf, "/%05d.pem", i);
        write_file(path + leaf, all.substr(from, to - from));
        from = to;
      }
    } else if (name == "c1-dir") {
      // A lone C1 byte in a file name, which the row shows as \x9B.
      write_file(path + "/a\x9B" "b.pem", pki_->good);
    } else if (name == "loop-up") {
      write_file(path + "/good.pem", pki_->good);
      // "loop" points at the parent; following it would walk {loop-up} over and over.
      fs::create_directory_symlink("..", path + "/loop");
    } else if (name == "deep") {
      // 25 names of 200 bytes, each with its slash, give over 5,000 bytes of path below {deep}.
      deep_tree(path, kDeepNames, "old.pem", pki_->old);
    } else if (name == "deeper") {
      deep_tree(path, kDeeperNames, "good.pem", pki_->good);
    } else if (name == "huge") {
      // Sparse: read whole, it needs more memory than the run may have.
      write_file(path, "");
      // 512 MiB (512 << 20) of holes, twice the 256 MiB address-space limit the case sets with
      // prlimit.
      fs::resize_file(path, std::uintmax_t{512} << 20);
    } else if (name == "empty") {
      // Zero bytes, fed on standard input to give the "empty file" row.
      write_file(path, "");
    } else if (name == "forms") {
      for (const auto& [file, bytes] : pki_->forms()) {
        write_file(path + "/" + file, bytes);
      }
    } else if (name == "pass.txt") {
      // The trailing newline must not count as part of the password.
      write_file(path, "s3cret\n");
    } else if (name == "wrong-pass.txt") {
      // A wrong password, here with a CRLF ending.
      write_file(path, "guess\r\n");
    } else {
      // Every other name comes from Pki::bytes.
      const std::string bytes = pki_->bytes(name);
      ASSERT_FALSE(bytes.empty()) << "nothing is minted for {" << name << "}";
      write_file(path, bytes);
    }
  }
  // deep_tree makes the chain of directories below path, one name at a time
  // so that no path longer than PATH_MAX is ever used, with a file at the end.
  static void deep_tree(const std::string& path, const std::vector<std::string>& names,
                        const std::string& leaf, const std::string& bytes) {
    // Only the top is made by path; each deeper level is made relative to a descriptor.
    fs::create_directories(path);
    // Held as the parent for the first mkdirat.
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (const std::string& n : names) {
      ASSERT_EQ(mkdirat(fd, n.c_str(), 0700), 0) << std::strerror(errno);
      // The parent is closed once the child is open, so at most two directory descriptors are held
      // at a time.
      const int next = openat(fd, n.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      close(fd);
      fd = next;
    }
    // The leaf is created relative to the deepest directory's descriptor, never by its full path.
    const int out = openat(fd, leaf.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // One write must store the whole content.
    ASSERT_EQ(write(out, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(out);
    close(fd);
  }
  // Suite-wide: set in SetUpTestSuite and read by every case and by provide.
  static inline std::string dir_;
  // Owned by the suite: made in SetUpTestSuite, deleted in TearDownTestSuite.
  static inline Pki* pki_ = nullptr;
};

TEST_P(ReportE2eTest, Run) {
  // A row of all_cases, chosen by the instantiation below.
  const ReportCase& c = GetParam();
#if defined(ZCU_SANITIZED)
  // Only the out_of_memory row runs under an address-space limit.
  if (c.name.find("out_of_memory") != std::string::npos) {
    GTEST_SKIP() << "the sanitizers' shadow memory does not fit under an address-space limit";
  }
#endif
  // Copied so the stdin path can be set without changing the shared table.
  RunOptions run = c.run;
  if (!c.stdin_name.empty()) {
    // Wrapped as a placeholder so the same maker that serves the arguments mints it.
    run.stdin_path = "{" + c.stdin_name + "}";
    provide_placeholders(run.stdin_path, dir_, provide);
  }
  // run_row replaces the placeholders in the arguments with paths in dir_, minting them through
  // provide, and runs the report with the options.
  const RunResult r = run_row(report_exe(), c.args, dir_, provide, run);
  // Placeholders in the expected text are replaced by the same paths before comparing.
  EXPECT_EQ(c.last_line_only ? last_line(r.out) : r.out, with_placeholders(c.out, dir_))
      << "standard output";
  // A usage error names no file, and CLI11's sets are written in braces.
  EXPECT_EQ(r.err, c.status == 2 ? c.err : with_placeholders(c.err, dir_)) << "standard error";
  // Status 2 is a usage or write error, 1 a problem found, 0 all valid; a signal is written as
  // 1000 plus its number, as the SIGPIPE row shows.
  EXPECT_EQ(r.status, c.status) << "exit status";
}

// Each case's name becomes its test name, so names must be unique identifiers; the form rows
// replace dots for that reason.
INSTANTIATE_TEST_SUITE_P(Report, ReportE2eTest, ::testing::ValuesIn(all_cases()),
                         [](const auto& param_info) { return param_info.param.name; });

}  // namespace

namespace {

using nlohmann::json;

// The keys of every JSON record in the order written; run_json checks each line against this list.
const std::vector<std::string> kKeys = {"path",   "block",  "line",   "status",      "days_left",
                                        "not_before", "not_after", "subject", "issuer", "serial",
                                        "sha256", "self_signed", "ca", "error", "format",
                                        "address", "key_type", "tls_version", "scope", "on_path", "limited_by", "notes",
                                        "item", "dns_names", "ip_addresses"};

// The keys of a JSON line, in the order they are written.
std::vector<std::string> keys_in_order(const std::string& line) {
  // ordered_json keeps keys in the order they were parsed, where plain json would sort them.
  const nlohmann::ordered_json object = nlohmann::ordered_json::parse(line);
  std::vector<std::string> keys;
  for (auto it = object.begin(); it != object.end(); ++it) {
    keys.push_back(it.key());
  }
  return keys;
}

// SHA-256 of DER bytes as uppercase hex pairs joined by colons, the form of the sha256 field: 32
// pairs, 95 characters.
std::string hex_sha256(const std::string& der) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(der.data(), der.size(), md, &n, EVP_sha256(), nullptr);
  std::string out;
  // Room for a colon, two digits and the terminating zero.
  char pair[4];
  for (unsigned int i = 0; i < n; ++i) {
    // The first pair has no colon before it.
    std::snprintf(pair, sizeof pair, i == 0 ? "%02X" : ":%02X", md[i]);
    out += pair;
  }
  return out;
}

class ReportJsonTest : public TempDirTest {
 protected:
  // Runs the report in JSON mode, checks that standard error is empty, the status and each line's
  // key order, and returns the lines parsed, in order.
  std::vector<json> run_json(const std::vector<std::string>& args, int status) {
    // --color=always is passed so the check below proves that JSON is never coloured.
    std::vector<std::string> all = {"--json", "--color=always"};
    all.insert(all.end(), args.begin(), args.end());
    RunResult r = run_program(report_exe(), all, dir_);
    if (target_is_windows()) {
      r.out = windows_lines(r.out);
    }
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, status) << r.out;
    EXPECT_EQ(r.out.find('\033'), std::string::npos) << "JSON is never coloured";
    std::vector<json> lines;
    // Only lines ended by a newline are taken; any text after the last one is left out.
    for (size_t from = 0, nl; (nl = r.out.find('\n', from)) != std::string::npos; from = nl + 1) {
      const std::string line = r.out.substr(from, nl - from);
      EXPECT_EQ(keys_in_order(line), kKeys);
      lines.push_back(json::parse(line));
    }
    return lines;
  }
  // Whole days from now to t, rounded down: an hour past gives -3600 / 86400 = 0 with a negative
  // remainder, so -1; 40.5 days ahead gives 40.
  static long days_to(std::time_t t) {
    const std::time_t now = std::time(nullptr);
    // Integer division truncates towards zero, so one is taken off when the remainder is negative.
    return static_cast<long>((t - now) / kDay - ((t - now) % kDay < 0 ? 1 : 0));
  }
};

TEST_F(ReportJsonTest, EveryKeyOfACertificateRecord) {
  KeyPtr root_key = make_key();
  KeyPtr key = make_key();
  X509Ptr root = make_cert({.subject = "root", .key = root_key.get(), .is_ca = true});
  // notAfter 40.5 days ahead gives days_left 40. The SAN interleaves DNS and IP names, which must
  // come out split by kind with their order kept.
  X509Ptr leaf = make_cert({.subject = "leaf", .issuer = root.get(), .key = key.get(),
                            .issuer_key = root_key.get(), .not_before = -kDay,
                            .not_after = 40 * kDay + kDay / 2, .serial = 0xABCDEF,
                            .subject_alt_name = "DNS:leaf.test,IP:2001:db8::1,DNS:www.leaf.test,IP:192.0.2.7"});
  const std::string prefix = "# a comment line\n\n";
  write_file(path("chain.pem"), prefix + to_pem(leaf.get()) + to_pem(root.get()));
  const std::vector<json> lines = run_json({path("chain.pem")}, 0);
  ASSERT_EQ(lines.size(), 2u);
  const json& l = lines[0];
  EXPECT_EQ(l["path"], path("chain.pem"));
  EXPECT_EQ(l["block"], 1);
  EXPECT_EQ(l["line"], 3);
  EXPECT_EQ(l["status"], "valid");
  EXPECT_EQ(l["days_left"], 40);
  // "YYYY-MM-DDTHH:MM:SSZ" is 20 characters.
  EXPECT_EQ(l["not_after"].get<std::string>().size(), 20u);
  EXPECT_EQ(l["subject"], "CN=leaf");
  EXPECT_EQ(l["issuer"], "CN=root");
  // The serial as uppercase hex without a prefix.
  EXPECT_EQ(l["serial"], "ABCDEF");
  EXPECT_EQ(l["sha256"], hex_sha256(to_der(leaf.get())));
  EXPECT_EQ(l["self_signed"], false);
  EXPECT_EQ(l["ca"], false);
  EXPECT_EQ(l["dns_names"], json::array({"leaf.test", "www.leaf.test"}));
  EXPECT_EQ(l["ip_addresses"], json::array({"2001:db8::1", "192.0.2.7"}));
  EXPECT_TRUE(l["error"].is_null());
  EXPECT_EQ(l["format"], "pem");
  const json& r = lines[1];
  EXPECT_EQ(r["block"], 2);
  const std::string leaf_pem = to_pem(leaf.get());
  // The root's BEGIN follows the leaf's last line: 3 plus the number of newlines in the leaf's
  // PEM.
  EXPECT_EQ(r["line"], 3 + std::count(leaf_pem.begin(), leaf_pem.end(), '\n'));
  EXPECT_EQ(r["self_signed"], true);
  EXPECT_EQ(r["ca"], true);
  EXPECT_EQ(r["dns_names"], json::array());
  EXPECT_EQ(r["ip_addresses"], json::array());
}

// A CRL's line, exactly: the issuer as subject, its number as serial, no
// field of a certificate's own.
TEST_F(ReportJsonTest, CrlRecordInFull) {
  KeyPtr key = make_key();
  X509Ptr ca = make_cert({.subject = "Example CA", .key = key.get(), .is_ca = true});
  const certcheck::CrlPtr crl = make_crl({.issuer = ca.get(),
                                          .issuer_key = key.get(),
                                          .raw_this_update = "20260101000000Z",
                                          .raw_next_update = "20991231120000Z",
                                          .number = 0x0F2C});
  // The CA certificate first, then the CRL, so the CRL is block 2.
  write_file(path("crl.pem"), to_pem(ca.get()) + crl_to_pem(crl.get()));
  const std::vector<json> lines = run_json({path("crl.pem")}, 0);
  ASSERT_EQ(lines.size(), 2u);
  const std::string ca_pem = to_pem(ca.get());
  // Line of the CRL's BEGIN: one past the count of newlines in the CA's PEM.
  const long line = 1 + std::count(ca_pem.begin(), ca_pem.end(), '\n');
  const long days = days_to(4102401600);  // 2099-12-31T12:00:00Z
  // The expected record in full: the certificate-only keys are null, scope is "crl", and with no
  // --ca the note says the signature was not checked.
  json want = json::parse(
      R"({"path":"","block":2,"line":)" + std::to_string(line) +
      R"(,"status":"valid","days_left":)" + std::to_string(days) +
      R"(,"not_before":"2026-01-01T00:00:00Z","not_after":"2099-12-31T12:00:00Z","subject":"CN=Example CA",)"
      R"("issuer":null,"serial":"0F2C","sha256":")" + hex_sha256(crl_to_der(crl.get())) +
      R"(","self_signed":null,"ca":null,"error":null,"format":"pem",)"
      R"("address":null,"key_type":null,"tls_version":null,"scope":"crl","on_path":null,"limited_by":null,)"
      R"("notes":["signature not checked"],"item":null,"dns_names":null,"ip_addresses":null})");
  // Set after parsing so the path needs no JSON escaping inside the literal.
  want["path"] = path("crl.pem");
  EXPECT_EQ(lines[1], want);
}

TEST_F(ReportJsonTest, KubernetesValueNamesItsItem) {
  KeyPtr key = make_key();
  // notAfter 40.5 days ahead, so the record is valid and the run's status is 0.
  X509Ptr cert = make_cert({.subject = "k", .key = key.get(), .not_before = -kDay,
                            .not_after = 40 * kDay + kDay / 2});
  write_file(path("s.json"), R"({"kind": "Secret", "metadata": {"name": "n", "namespace": "ns"},)"
                             "\n\"data\": {\"tls.crt\": \"" + to_base64(to_der(cert.get())) + "\"}}\n");
  const std::vector<json> lines = run_json({path("s.json")}, 0);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["item"], "Secret/ns/n:tls.crt");
  EXPECT_EQ(lines[0]["line"], 2);
  EXPECT_EQ(lines[0]["block"], 1);
  EXPECT_EQ(lines[0]["format"], "der");
  EXPECT_EQ(lines[0]["subject"], "CN=k");
}

TEST_F(ReportJsonTest, FileLevelRecordsHaveNullsBesidePathStatusAndError) {
  // A file that does not exist gives one file-level record and status 1.
  const std::vector<json> lines = run_json({path("missing.pem")}, 1);
  ASSERT_EQ(lines.size(), 1u);
  for (const std::string& key : kKeys) {
    SCOPED_TRACE(key);
    // A file-level record fills these four keys and leaves every other key null.
    if (key == "path" || key == "status" || key == "error" || key == "scope") {
      EXPECT_FALSE(lines[0][key].is_null());
    } else {
      EXPECT_TRUE(lines[0][key].is_null());
    }
  }
  EXPECT_EQ(lines[0]["status"], "unreadable");
  EXPECT_EQ(lines[0]["error"], "cannot open: No such file or directory");
}

TEST_F(ReportJsonTest, FarDatesAreExact) {
  KeyPtr key = make_key();
  struct Far {
    std::string raw, iso;
    std::time_t at;
  };
  // 2055-06-15T12:00:00Z and the last second of 9999, as seconds since 1970.
  const Far far[] = {{"20550615120000Z", "2055-06-15T12:00:00Z", 2696673600},
                     {"99991231235959Z", "9999-12-31T23:59:59Z", 253402300799}};
  std::string pem;
  for (const Far& f : far) {
    // Both certificates go into one PEM file, blocks 1 and 2 in the order of far.
    pem += to_pem(make_cert({.subject = "far", .key = key.get(), .raw_not_after = f.raw}).get());
  }
  write_file(path("far.pem"), pem);
  // Read before the run, and again after it below, because the day may turn while the report runs.
  const long before[] = {days_to(far[0].at), days_to(far[1].at)};
  const std::vector<json> lines = run_json({path("far.pem")}, 0);
  ASSERT_EQ(lines.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(far[i].raw);
    EXPECT_EQ(lines[i]["not_after"], far[i].iso);
    // The day may turn between the two clock readings, never more.
    const long days = lines[i]["days_left"].get<long>();
    // Either reading matches; a result between them could not happen.
    EXPECT_TRUE(days == before[i] || days == days_to(far[i].at)) << days;
  }
}

// The library refuses a name whose UTF8String is not UTF-8, so such a
// certificate is unparsable; bytes that are not UTF-8 still reach the JSON
// through a path, and are replaced there.
TEST_F(ReportJsonTest, BytesThatAreNotUtf8NeverBreakTheJson) {
  KeyPtr key = make_key();
  const std::string cert = to_pem(make_cert({.subject = "a\xff\xfe" "b",
                                              .subject_type = V_ASN1_UTF8STRING,
                                              .key = key.get()}).get());
  write_file(path("odd.pem"), cert);
  // Parsing fails, so the record is unparsable and the status is 1.
  std::vector<json> lines = run_json({path("odd.pem")}, 1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["status"], "unparsable");
  EXPECT_EQ(lines[0]["error"], "does not parse");
  if (target_is_windows()) {
    return;  // such a name cannot exist there
  }
  // A file named with two bytes that are not UTF-8; its content holds no certificate.
  write_file(path("\xff\xfe.pem"), "no certificate here\n");
  lines = run_json({path("\xff\xfe.pem")}, 1);
  ASSERT_EQ(lines.size(), 1u);
  // Each such byte comes back as the three-byte sequence written here, so the JSON stays UTF-8.
  EXPECT_EQ(lines[0]["path"], path("\xEF\xBF\xBD\xEF\xBF\xBD.pem"));
  EXPECT_EQ(lines[0]["status"], "no-certificate");
}

}  // namespace

namespace {

// C1 controls, which a terminal may act on, leave as \u escapes; the
// parsed value is the name as it was.
TEST_F(ReportJsonTest, C1ControlsAreEscaped) {
  KeyPtr key = make_key();
  const std::string subject = "a\xC2\x9B" "b";
  write_file(path("c1.pem"), to_pem(make_cert({.subject = subject, .subject_type = MBSTRING_UTF8,
                                                 .key = key.get()}).get()));
  // Run without --color, searching the raw output, which run_json would parse before it could be
  // looked at.
  RunResult r = run_program(report_exe(), {"--json", path("c1.pem")}, dir_);
  EXPECT_EQ(r.status, 0) << r.err;
  // The raw bytes must not appear anywhere in the output.
  EXPECT_EQ(r.out.find("\xC2\x9B"), std::string::npos) << r.out;
  // The escape is written with lowercase hex.
  EXPECT_NE(r.out.find("CN=a\\u009bb"), std::string::npos) << r.out;
  const json line = json::parse(r.out.substr(0, r.out.find('\n')));
  // Parsing the escape gives back the subject's original bytes.
  EXPECT_EQ(line["subject"], "CN=" + subject);
}

}  // namespace

namespace {

// Each form's records through JSON, in a walk and as an operand: the format,
// the block numbers, a line only for text, and the certificates in order.
TEST_F(ReportJsonTest, EveryFormThroughJson) {
  // A Pki of its own, since this fixture does not share the other suite's.
  const Pki pki;
  for (const auto& [file, bytes] : pki.forms()) {
    write_file(path("forms/" + file), bytes);
  }
  // The password for secret.pfx, so that it gives its pair in the walk and alone.
  write_file(path("pass.txt"), "s3cret\n");
  struct Form {
    std::string file, format;
    bool lines;
    std::vector<std::string> subjects;
  };
  const std::vector<std::string> pair = {"CN=good", "CN=old"};
  const Form kForms[] = {
      {"be.pem", "pem", true, pair},           {"der.p7c", "pkcs7", false, pair},
      {"empty.p12", "pkcs12", false, pair},    {"good.der", "der", false, {"CN=good"}},
      {"le.pem", "pem", true, pair},           {"legacy.p12", "pkcs12", false, pair},
      {"old.cer", "der", false, {"CN=old"}},   {"pem.p7b", "pkcs7", true, pair},
      {"secret.pfx", "pkcs12", false, pair},   {"trusted.crt", "pem", true, pair},
  };
  // The walk with the password; status 1 because every pair file holds an expired certificate.
  const std::vector<json> walked = run_json({"--pass-file", path("pass.txt"), path("forms")}, 1);
  // Index into walked, moved on as each form's records are matched.
  size_t at = 0;
  for (const Form& f : kForms) {
    SCOPED_TRACE(f.file);
    // The file alone: status 0 only for good.der, whose single certificate is valid.
    const std::vector<json> alone = run_json({"--pass-file", path("pass.txt"), path("forms/" + f.file)},
                                             f.subjects == std::vector<std::string>{"CN=good"} ? 0 : 1);
    ASSERT_EQ(alone.size(), f.subjects.size());
    if (f.file == "le.pem") {
      // junk.crt's record lies between good.der's and le.pem's in the walk and has no entry in
      // kForms.
      ++at;  // junk.crt comes between good.der and le.pem
    }
    for (size_t i = 0; i < alone.size(); ++i) {
      ASSERT_LT(at, walked.size());
      // The lone run's record and the walk's must agree on every field checked.
      for (const json& l : {alone[i], walked[at++]}) {
        EXPECT_EQ(l["format"], f.format);
        // Blocks are counted from 1 within each file.
        EXPECT_EQ(l["block"], i + 1);
        // Only the text forms have a line number; DER, PKCS#12 and DER PKCS#7 records give null.
        EXPECT_EQ(l["line"].is_null(), !f.lines);
        EXPECT_EQ(l["subject"], f.subjects[i]);
        EXPECT_EQ(l["status"], f.subjects[i] == "CN=good" ? "valid" : "expired");
        // Serial 10 is 0x0A and 12 is 0x0C, written as whole bytes.
        EXPECT_EQ(l["serial"], f.subjects[i] == "CN=good" ? "0A" : "0C");
      }
    }
  }
  // Every walked record was matched: the 18 certificates plus junk.crt's one.
  ASSERT_EQ(walked.size(), at);
  // junk.crt is at index 7: be.pem, der.p7c and empty.p12 take 0 to 5 and good.der takes 6.
  const json& junk = walked[7];
  EXPECT_EQ(junk["status"], "no-certificate");
  EXPECT_TRUE(junk["format"].is_null());
}

TEST_F(ReportJsonTest, LockedIsAFileLevelRecord) {
  const Pki pki;
  const X509Ptr good = certcheck::load_pem_certificate(pki.good);
  // A password-protected PKCS#12 read with no password given, so it is locked.
  write_file(path("secret.p12"), to_pkcs12(pki.key.get(), good.get(), {}, {.password = "s3cret"}));
  const std::vector<json> lines = run_json({path("secret.p12")}, 1);
  ASSERT_EQ(lines.size(), 1u);
  for (const std::string& key : kKeys) {
    SCOPED_TRACE(key);
    // Only path, status, error and scope are filled, as for a file that cannot be opened.
    EXPECT_EQ(lines[0][key].is_null(), key != "path" && key != "status" && key != "error" && key != "scope");
  }
  EXPECT_EQ(lines[0]["status"], "locked");
  EXPECT_EQ(lines[0]["error"], "needs a password");
}

// Equal names make no self-signed certificate unless its own key verifies
// it; a serial of 0 is written as a whole byte.
TEST_F(ReportJsonTest, SelfSignedByAnotherKeyAndSerialZero) {
  KeyPtr key = make_key();
  KeyPtr other = make_key();
  // Serial 0, signed by its own key, so it is self-signed.
  write_file(path("roots.pem"),
             to_pem(make_cert({.subject = "root", .key = key.get(), .is_ca = true, .serial = 0}).get()) +
                 to_pem(make_cert({.subject = "root", .key = key.get(), .issuer_key = other.get(),
                                   .is_ca = true, .serial = 7}).get()));
  const std::vector<json> lines = run_json({path("roots.pem")}, 0);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]["self_signed"], true);
  EXPECT_EQ(lines[0]["serial"], "00");
  EXPECT_EQ(lines[1]["self_signed"], false);
  EXPECT_EQ(lines[1]["serial"], "07");
}

}  // namespace

namespace {

using namespace test_pki;

// A fixture with nothing of its own beyond TempDirTest's directory.
class ReportHelpTest : public TempDirTest {};

// The help names each option's argument in its own words, never CLI11's
// types and checks, and ends with what the exit statuses mean.
TEST_F(ReportHelpTest, PlainArgumentsAndTheExitStatuses) {
  RunResult r = run_program(report_exe(), {"--help"}, dir_);
  if (target_is_windows()) {
    r.out = windows_lines(r.out);
  }
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // Type names and check texts of CLI11 must not leak into the help.
  for (const char* clutter : {"TEXT", "INT", "DIGITS", ":{", " in [", "Excludes"}) {
    EXPECT_EQ(r.out.find(clutter), std::string::npos) << clutter << " in\n" << r.out;
  }
  // Each option as it should be shown, with its argument's own name.
  for (const char* named : {"--days SPAN", "--format FORM", "-w,--warning SPAN", "--max-iterations N"}) {
    EXPECT_NE(r.out.find(named), std::string::npos) << named;
  }
  // rfind starting at size - 2 skips the final newline, so last is the newline before the last
  // line.
  const size_t last = r.out.rfind('\n', r.out.size() - 2);
  ASSERT_NE(last, std::string::npos);
  // The first 13 characters of that line, "Exit status: ".
  EXPECT_EQ(r.out.substr(last + 1, 13), "Exit status: ") << r.out;
}

}  // namespace
