// Runs the built zarncertreport in its monitoring forms, Prometheus and
// Nagios, and with --output, comparing its output exactly. The run's clock
// is read before and after it, and the output must be exactly what one of
// those seconds gives. Rows named posix_ hold what only POSIX systems carry.
// ZCU_PERFDATA_LOG names a file that collects each Nagios verdict line, for
// the Monitoring Plugins' parser (scripts/check-perfdata).
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "support/e2e_runner.h"
#include "support/other_user.h"
#include "support/temp_dir.h"
#include "support/test_pki.h"

// The process environment, handed whole to posix_spawn in the killed-run test so the child sees
// the same variables as this test binary, the ZCU_ ones among them.
extern char** environ;

namespace {

using namespace test_pki;
namespace fs = std::filesystem;

// Asks program_under_test for the executable, passing the name ZCU_REPORT_EXE and the build-time
// value of that macro.
std::string report_exe() { return program_under_test("ZCU_REPORT_EXE", ZCU_REPORT_EXE); }

// Read once when the binary starts. Every Dated offset and every expected timestamp is measured
// from it, so minted dates and expected output share one origin.
const std::time_t kT0 = std::time(nullptr);

// A certificate of the rows: its name and its dates from the suite's start.
struct Dated {
  const char* name;
  // Seconds from kT0, negative for a moment before it: kOld ended 3600 s before kT0.
  long not_before, not_after;
};
// Two hundred days left, beyond the 30-day warn value perf uses by default, so it counts as ok.
const Dated kGood{"good", -kDay, 200 * kDay};
// Ten days left lies between perf's default 7-day critical and 30-day warning, so Nagios calls it
// a warning.
const Dated kSoon{"soon", -80 * kDay, 10 * kDay};
// An hour past its end: at now = kT0 + 2, left() gives -3602, which duration prints as "1h 0m"
// ago.
const Dated kOld{"old", -2 * kDay, -3600};
// Lifetime 75 + 15 = 90 days. 20% of it is 18 days and 10% is 9 days, the thresholds its row
// expects, and 15 left sits between them.
const Dated kQuarter{"quarter", -75 * kDay, 15 * kDay};  // 90 days, 15 left
// Lifetime 40 + 20 = 60 minutes. 50% is 1800 s and 40% is 1440 s, and about 1200 s left is below
// both, so its row is critical.
const Dated kHour{"hour", -40 * 60, 20 * 60};           // an hour, 20 minutes left

std::string n(long v) { return std::to_string(v); }
// Epoch seconds of the certificate's notAfter, or notBefore, as decimal text, the value a
// Prometheus timestamp line carries.
std::string at(const Dated& d, bool after) { return n(static_cast<long>(kT0) + (after ? d.not_after : d.not_before)); }

// One parameterised row. out is built for a given second, because the time left and the run
// timestamp depend on when the run judged. args and err may hold {name} placeholders.
struct MonitorCase {
  std::string name;
  std::vector<std::string> args;
  std::function<std::string(std::time_t now)> out;
  std::string err;
  int status;
  // Passed unchanged to run_row. Every row here leaves it at its default.
  RunOptions run{};
};

// gtest calls this to print a parameter, so a failing row is shown by its name instead of its raw
// bytes.
void PrintTo(const MonitorCase& c, std::ostream* os) { *os << c.name; }

// The standard error of a usage error outside the Nagios form: the program prefix, the message and
// a hint line.
std::string usage(const std::string& message) {
  return "zarncertreport: " + message + "\nRun with --help for more information.\n";
}
// The Nagios form says a usage error on standard output as well.
std::string unknown(const std::string& message) { return "CERTS UNKNOWN - " + message + "\n"; }

// The Prometheus lines of one certificate's three families.
struct PromCert {
  // where is the path label as the output writes it, already escaped, with {name} placeholders.
  // block is the certificate's 1-based position in its file, as text.
  std::string where, block;
  Dated d;
  // serial is the upper-case hex the output shows, 0A for serial 10. sha256_hex is "SHA256"
  // because without_fingerprints masks the real digest.
  std::string subject, status, serial, sha256_hex;
};

// The label set is left open, without its closing brace, so the info line can append sha256,
// status and its fixed labels before closing it.
std::string labels(const PromCert& c) {
  return "{path=\"" + c.where + "\",block=\"" + c.block + "\",subject=\"" + c.subject +
         "\",issuer=\"CN=ca\",serial=\"" + c.serial + "\"";
}

std::string header(const std::string& name, const std::string& help) {
  return "# HELP " + name + " " + help + "\n# TYPE " + name + " gauge\n";
}

// Each of the 15 statuses gets a line, in this fixed order, with 0 when counts does not name it.
// If counts names a status twice, the later pair wins. files feeds zarncert_files_read.
std::string records_family(const std::vector<std::pair<std::string, int>>& counts, std::time_t now,
                           int files) {
  std::string out = header("zarncert_records",
                           "Records of the last run by status, every record "
                           "counted: certificates, CRLs, chains "
                           "and what gave none.");
  for (const char* s :
       {"valid", "expiring", "expired", "revoked", "not-yet-valid", "bad-time",
        "unparsable", "unreadable", "no-certificate", "locked", "unreachable",
        "untrusted", "incomplete", "name-mismatch", "key-mismatch"}) {
    int count = 0;
    for (const auto& [status, k] : counts) {
      if (status == s) {
        count = k;
      }
    }
    out += "zarncert_records{status=\"" + std::string(s) + "\"} " + n(count) + "\n";
  }
  out += header("zarncert_last_run_timestamp_seconds",
                "When the last run judged the certificates, in seconds since 1970.");
  // now is the second the run is assumed to have judged at. The test tries each candidate second
  // in turn.
  out += "zarncert_last_run_timestamp_seconds " + n(static_cast<long>(now)) + "\n";
  out += header("zarncert_files_read", "Files the last run read.");
  out += "zarncert_files_read " + n(files) + "\n";
  out += header("zarncert_excluded", "Entries the last run left out by --exclude.");
  // The excluded, seen-twice and repeated counts are fixed at 0. No row uses --exclude or
  // --unique, and no row gives an operand twice.
  out += "zarncert_excluded 0\n";
  out += header("zarncert_seen_twice",
                "Files the last run met again, through a link or another "
                "operand, and did not read again, "
                "and endpoints given again and probed once.");
  out += "zarncert_seen_twice 0\n";
  out += header("zarncert_repeated", "Certificates the last run had reported already and left out under --unique.");
  out += "zarncert_repeated 0\n";
  return out;
}

// The notAfter family comes first for every certificate, then notBefore, then info, then the file
// errors only when errors is non-empty, then the run families. errors holds whole lines, each with
// its own line feed.
std::string prometheus(const std::vector<PromCert>& certs, const std::string& errors,
                       const std::vector<std::pair<std::string, int>>& counts, std::time_t now, int files) {
  std::string out;
  // true comes first, so the notAfter family comes before notBefore, as the output must order
  // them.
  for (bool after : {true, false}) {
    const std::string name = std::string("zarncert_certificate_") + (after ? "not_after" : "not_before") +
                             "_timestamp_seconds";
    out += header(name, std::string("The certificate's ") + (after ? "notAfter" : "notBefore") +
                            ", in seconds since 1970.");
    for (const PromCert& c : certs) {
      out += name + labels(c) + "} " + at(c.d, after) + "\n";
    }
  }
  out += header("zarncert_certificate_info", "Each certificate read, with its status; always 1.");
  for (const PromCert& c : certs) {
    out += "zarncert_certificate_info" + labels(c) + ",sha256=\"" + c.sha256_hex + "\",status=\"" + c.status +
           "\",self_signed=\"false\",ca=\"false\",dns_names=\"\"} 1\n";
  }
  if (!errors.empty()) {
    out += header("zarncert_file_error", "A file or block that gave no certificate, with the reason; always 1.");
    out += errors;
  }
  return out + records_family(counts, now, files);
}

class MonitoringTest : public ::testing::TestWithParam<MonitorCase> {
 protected:
  // Made once for the whole suite: a temporary directory, the CA key, one leaf key shared by all
  // leaves, and the CA certificate. They are released into raw pointers that outlive each test,
  // and TearDownTestSuite frees them.
  static void SetUpTestSuite() {
    dir_ = make_temp_dir();
    ca_key_ = make_key().release();
    key_ = make_key().release();
    ca_ = make_cert({.subject = "ca", .key = ca_key_, .is_ca = true}).release();
  }
  static void TearDownTestSuite() {
    X509_free(ca_);
    EVP_PKEY_free(key_);
    EVP_PKEY_free(ca_key_);
    remove_tree(dir_);
  }
  // Mints a leaf signed by ca_, dated from kT0 by d's offsets. The subject defaults to d.name, so
  // kGood gives CN=good. A given serial always yields the same serial label, but the fingerprint
  // changes with each call.
  static X509Ptr cert(const Dated& d, long serial, const std::string& subject = "") {
    return make_cert({.subject = subject.empty() ? d.name : subject, .subject_type = MBSTRING_UTF8,
                      .issuer = ca_, .key = key_, .issuer_key = ca_key_,
                      .raw_not_before = generalized_time(kT0 + d.not_before),
                      .raw_not_after = generalized_time(kT0 + d.not_after), .serial = serial});
  }
  static std::string pem(const Dated& d, long serial) { return to_pem(cert(d, serial).get()); }
  // Makes the input a {name} placeholder stands for, under dir_. "missing" is never created, so
  // reads of it fail, and names with a slash are not made here. Any other unknown name fails the
  // test, so each placeholder a row uses needs a branch.
  static void provide(const std::string& name) {
    const std::string path = dir_ + "/" + name;
    if (name == "missing" || name.find('/') != std::string::npos) {
      return;
    }
    if (name == "fleet") {
      // Serials 10, 11 and 12 become serial labels 0A, 0B and 0C and blocks 1, 2 and 3 in the
      // fleet rows, in this order.
      write_file(path + "/bundle.pem", pem(kGood, 10) + pem(kSoon, 11) + pem(kOld, 12));
      // Text with no certificate block: the no-certificate record of junk.crt.
      write_file(path + "/junk.crt", "<html>Not Found</html>\n");
      const X509Ptr good = cert(kGood, 10);
      // A PKCS#12 under a password no run gives, so it is reported as locked.
      write_file(path + "/locked.p12", to_pkcs12(key_, good.get(), {}, {.password = "s3cret"}));
    } else if (name == "good.pem") {
      write_file(path, pem(kGood, 10));
    } else if (name == "soon.pem") {
      write_file(path, pem(kSoon, 11));
    } else if (name == "old.pem") {
      write_file(path, pem(kOld, 12));
    } else if (name == "quarter.pem") {
      write_file(path, pem(kQuarter, 13));
    } else if (name == "hour.pem") {
      write_file(path, pem(kHour, 14));
    } else if (name == "odd-subject.pem") {
      write_file(path, to_pem(cert(kGood, 15, "a\"b\\c").get()));
    } else if (name == "names") {
      write_file(path + "/a'b=c.pem", pem(kSoon, 11));
      // A file name holding a line feed is made only off Windows, which rejects such names. The
      // posix_ row reads that file.
      if (!target_is_windows()) {
        write_file(path + "/new\nline\xff.pem", pem(kGood, 10));
      }
    } else if (name == "empty-dir") {
      fs::create_directories(path);
    } else {
      // FAIL() only returns from this void function. The test goes on, and it fails as well.
      FAIL() << "nothing is made for {" << name << "}";
    }
  }

 public:
  // Public so that the free function expanded can reach the suite's directory.
  static const std::string& dir() { return dir_; }

 protected:
  // Inline statics, so the class needs no out-of-line definitions.
  static inline std::string dir_;
  static inline EVP_PKEY* ca_key_ = nullptr;
  static inline EVP_PKEY* key_ = nullptr;
  static inline X509* ca_ = nullptr;
};

// Fingerprints change with every minting; the JSON test checks them.
std::string without_fingerprints(std::string out) {
  // Masks both spellings, Prometheus' sha256="..." and JSON's "sha256":"...", by replacing the
  // text up to the next quote with SHA256. A key with no closing quote is left as it is. The next
  // search starts one past the key.
  for (const char* key : {"sha256=\"", "\"sha256\":\""}) {
    for (size_t at = out.find(key); at != std::string::npos; at = out.find(key, at + 1)) {
      const size_t from = at + std::string(key).size();
      const size_t to = out.find('"', from);
      if (to != std::string::npos) {
        out.replace(from, to - from, "SHA256");
      }
    }
  }
  return out;
}

// Renders a span in its two largest units, truncating, with the sign dropped. Callers add "left"
// or "ago". 1195 gives "19m 55s" and 3602 gives "1h 0m".
std::string duration(long s) {
  const long a = s < 0 ? -s : s;
  if (a >= kDay) {
    return n(a / kDay) + "d " + n(a % kDay / 3600) + "h";
  }
  if (a >= 3600) {
    return n(a / 3600) + "h " + n(a % 3600 / 60) + "m";
  }
  if (a >= 60) {
    return n(a / 60) + "m " + n(a % 60) + "s";
  }
  return n(a) + "s";
}

// Seconds until notAfter as of now. kT0 - now is zero or negative, so the value shrinks as the
// suite runs: kHour at now = kT0 + 5 gives 1195.
long left(const Dated& d, std::time_t now) { return static_cast<long>(kT0 - now) + d.not_after; }

// One Nagios perfdata entry: the quoted label, the seconds left, then warn and crit as "N:"
// ranges, with empty min and max. The defaults are 30 and 7 days.
std::string perf(const std::string& label, const Dated& d, std::time_t now, long warn = 30 * kDay,
                 long crit = 7 * kDay) {
  return "'" + label + "'=" + n(left(d, now)) + "s;" + n(warn) + ":;" + n(crit) + ":;;";
}

// The separator the program writes between a walked directory and its entries.
const std::string kSep = target_is_windows() ? "\\" : "/";
// The reason given for the fleet's junk.crt, shared by the Prometheus and Nagios rows.
const std::string kJunkReason = "no certificate block";

std::vector<MonitorCase> cases() {
  // The prefix of fleet entries as Nagios prints them, where a backslash stays single.
  const std::string fleet = "{fleet}" + kSep;
  // A label value escapes its backslashes, Windows' separators among them.
  const std::string labelled = "{fleet}" + (target_is_windows() ? std::string("\\\\") : "/");
  // The bundle's three certificates in block order, with statuses that follow their dates: good is
  // valid, soon is expiring, old is expired.
  const PromCert good{labelled + "bundle.pem", "1", kGood, "CN=good", "valid", "0A", "SHA256"};
  const PromCert soon{labelled + "bundle.pem", "2", kSoon, "CN=soon", "expiring", "0B", "SHA256"};
  const PromCert old{labelled + "bundle.pem", "3", kOld, "CN=old", "expired", "0C", "SHA256"};
  // Two file-level lines, junk.crt then locked.p12, in the order the output must list them.
  const std::string fleet_errors =
      "zarncert_file_error{path=\"" + labelled + "junk.crt\",block=\"\",status=\"no-certificate\",reason=\"" +
      kJunkReason + "\"} 1\n" + "zarncert_file_error{path=\"" + labelled +
      "locked.p12\",block=\"\",status=\"locked\",reason=\"needs a password\"} 1\n";
  std::vector<MonitorCase> rows = {
      // Prometheus: every family, escaping, the empty run.
      {"prometheus_every_family", {"--format", "prometheus", "{fleet}"},
       [=](std::time_t now) {
         // Three files read and one record for each of five statuses. The expired certificate
         // makes the exit status 1.
         return prometheus({good, soon, old}, fleet_errors,
                           {{"valid", 1}, {"expiring", 1}, {"expired", 1}, {"no-certificate", 1}, {"locked", 1}},
                           now, 3);
       },
       "", 1},
      {"prometheus_all_valid_passes", {"--format=prometheus", "{good.pem}"},
       [=](std::time_t now) {
         PromCert c = good;
         c.where = "{good.pem}";
         return prometheus({c}, "", {{"valid", 1}}, now, 1);
       },
       "", 0},
      {"prometheus_quote_and_backslash_in_a_subject_are_escaped", {"--format", "prometheus", "{odd-subject.pem}"},
       [=](std::time_t now) {
         // Unescaped once for C++, the subject label reads CN=a\\\"b\\\\c. That is two levels of
         // escaping laid over the minted subject a"b\c.
         PromCert c{"{odd-subject.pem}", "1", kGood, "CN=a\\\\\\\"b\\\\\\\\c", "valid", "0F", "SHA256"};
         return prometheus({c}, "", {{"valid", 1}}, now, 1);
       },
       "", 0},
      {"prometheus_empty_run_still_writes_the_run_metrics", {"--format", "prometheus", "{empty-dir}"},
       [=](std::time_t now) {
         // An empty directory gives one no-certificate record, whose reason lists the accepted
         // names, and no certificate families at all. The run families still follow, with 0 files
         // read.
         return header("zarncert_file_error", "A file or block that gave no certificate, with the reason; always 1.") +
                "zarncert_file_error{path=\"{empty-dir}\",block=\"\",status=\"no-certificate\",reason=\"no .pem, "
                ".crt, .cer, .cert, .der, .p7b, .p7c, .p12, .pfx, .jks, .jceks, .keystore, .truststore, .crl, .yaml, .yml, .json, .kubeconfig, cacerts, config, kubeconfig, kubeconfig .conf, HHHHHHHH.N or HHHHHHHH.rN file\"} 1\n" +
                records_family({{"no-certificate", 1}}, now, 0);
       },
       "", 1},
      {"format_json_and_json_are_one_setting", {"--json", "--format", "text", "--quiet", "{old.pem}"},
       [](std::time_t) {
         // The text line shows the later --format text won over --json. 128 bytes holds these
         // fields, padded to the printf widths given.
         char line[128];
         std::snprintf(line, sizeof line, "%-19s %8s %-20s %s %s\n", "expired",
                       "-1", iso_time(kT0 + kOld.not_after).c_str(),
                       "{old.pem}:1", "CN=old");
         return std::string(line);
       },
       "", 1},

      // Nagios: every state, thresholds, perfdata.
      {"nagios_ok", {"--format", "nagios", "{good.pem}"},
       [](std::time_t now) { return "CERTS OK - 1 ok | " + perf("{good.pem}:1", kGood, now) + "\n"; }, "", 0},
      {"nagios_warning_below_the_warning_threshold", {"--format", "nagios", "{soon.pem}"},
       [](std::time_t now) {
         // A detail line follows the perfdata for each problem, with the time left rendered by
         // duration.
         return "CERTS WARNING - 1 expiring | " + perf("{soon.pem}:1", kSoon, now) + "\nWARNING {soon.pem}:1 CN=soon: " +
                duration(left(kSoon, now)) + " left\n";
       },
       "", 1},
      {"nagios_critical_when_expired", {"--format", "nagios", "{old.pem}"},
       [](std::time_t now) {
         return "CERTS CRITICAL - 1 expired | " + perf("{old.pem}:1", kOld, now) + "\nCRITICAL {old.pem}:1 CN=old: expired " +
                duration(left(kOld, now)) + " ago\n";
       },
       "", 2},
      {"nagios_unreadable_operand_is_unknown", {"--format", "nagios", "{missing}"},
       [](std::time_t) {
         // A file that gave no certificate has no perfdata, so the line has no " | " part.
         return std::string("CERTS UNKNOWN - 1 unreadable\nUNKNOWN {missing}: unreadable: cannot open: No such file or "
                            "directory\n");
       },
       "", 3},
      {"nagios_walk_worst_first", {"--format", "nagios", "{fleet}"},
       [=](std::time_t now) {
         // The summary counts run worst first. Perfdata here holds only kOld's entry, and the
         // detail lines run critical before warning.
         return "CERTS CRITICAL - 1 expired, 1 expiring, 1 ok, 1 no-certificate, 1 locked | " +
                perf(fleet + "bundle.pem:3", kOld, now) + "\nCRITICAL " + fleet + "bundle.pem:3 CN=old: expired " +
                duration(left(kOld, now)) + " ago\nCRITICAL " + fleet + "junk.crt: no-certificate: " + kJunkReason +
                "\nCRITICAL " + fleet + "locked.p12: locked: needs a password\nWARNING " + fleet +
                "bundle.pem:2 CN=soon: " + duration(left(kSoon, now)) + " left\n";
       },
       "", 2},
      {"nagios_percent_of_a_90_day_lifetime", {"--format", "nagios", "-w", "20%", "-c", "10%", "{quarter.pem}"},
       [](std::time_t now) {
         return "CERTS WARNING - 1 expiring | " + perf("{quarter.pem}:1", kQuarter, now, 18 * kDay, 9 * kDay) +
                "\nWARNING {quarter.pem}:1 CN=quarter: " + duration(left(kQuarter, now)) + " left\n";
       },
       "", 1},
      {"nagios_percent_of_an_hour_lifetime", {"--format", "nagios", "--warning=50%", "--critical=40%", "{hour.pem}"},
       [](std::time_t now) {
         // About 1200 s left is at most the 1440 s critical value: still an expiring status, but a
         // CRITICAL verdict.
         return "CERTS CRITICAL - 1 expiring | " + perf("{hour.pem}:1", kHour, now, 1800, 1440) +
                "\nCRITICAL {hour.pem}:1 CN=hour: " + duration(left(kHour, now)) + " left\n";
       },
       "", 2},
      {"nagios_seconds_thresholds", {"--format", "nagios", "-w", "2h", "-c", "3600s", "{hour.pem}"},
       [](std::time_t now) {
         // 2h is 7200 s and 3600s stays 3600, so 1200 s left is below both.
         return "CERTS CRITICAL - 1 expiring | " + perf("{hour.pem}:1", kHour, now, 7200, 3600) +
                "\nCRITICAL {hour.pem}:1 CN=hour: " + duration(left(kHour, now)) + " left\n";
       },
       "", 2},
      {"nagios_perfdata_all", {"--format", "nagios", "--perfdata", "all", "{good.pem}", "{soon.pem}"},
       [](std::time_t now) {
         // Under --perfdata all the ok certificate gets an entry too, in operand order, separated
         // by one space.
         return "CERTS WARNING - 1 expiring, 1 ok | " + perf("{good.pem}:1", kGood, now) + " " +
                perf("{soon.pem}:1", kSoon, now) + "\nWARNING {soon.pem}:1 CN=soon: " + duration(left(kSoon, now)) +
                " left\n";
       },
       "", 1},
      {"nagios_perfdata_none", {"--format", "nagios", "--perfdata=none", "{good.pem}"},
       [](std::time_t) { return std::string("CERTS OK - 1 ok\n"); }, "", 0},
      {"nagios_quote_and_equals_sign_in_a_label_are_replaced", {"--format", "nagios", "{names}" + kSep + "a'b=c.pem"},
       [=](std::time_t now) {
         // In the perfdata label the quote and the equals sign become underscores, while the
         // detail line keeps the path as it stands.
         return "CERTS WARNING - 1 expiring | " + perf("{names}" + kSep + "a_b_c.pem:1", kSoon, now) + "\nWARNING {names}" +
                kSep + "a'b=c.pem:1 CN=soon: " + duration(left(kSoon, now)) + " left\n";
       },
       "", 1},

      // Usage errors: 3 in the Nagios form, 2 otherwise.
      {"nagios_warning_below_critical_is_a_usage_error", {"--format", "nagios", "-w", "1d", "-c", "2d", "{good.pem}"},
       [](std::time_t) { return unknown("--warning 1d is below --critical 2d"); },
       usage("--warning 1d is below --critical 2d"), 3},
      {"nagios_days_is_a_usage_error", {"--format", "nagios", "--days", "3", "{good.pem}"},
       [](std::time_t) { return unknown("--days does not apply to --format nagios: --warning and --critical replace it"); },
       usage("--days does not apply to --format nagios: --warning and --critical replace it"), 3},
      {"nagios_unknown_option_is_3", {"--format", "nagios", "--bogus", "{good.pem}"},
       [](std::time_t) { return unknown("unknown option --bogus"); }, usage("unknown option --bogus"), 3},
      {"nagios_bad_threshold_is_3", {"--format=nagios", "-w", "5x", "{good.pem}"},
       [](std::time_t) {
         return unknown("--warning: not a span: '5x' (digits and d, h, m or s, or a percentage, at most 36500d)");
       },
       usage("--warning: not a span: '5x' (digits and d, h, m or s, or a percentage, at most 36500d)"), 3},
      {"nagios_password_error_is_unknown_on_stdout",
       {"--format", "nagios", "--pass-env", "ZCU_NO_SUCH_VARIABLE", "{good.pem}"},
       [](std::time_t) { return unknown("--pass-env: ZCU_NO_SUCH_VARIABLE is not set"); },
       "zarncertreport: --pass-env: ZCU_NO_SUCH_VARIABLE is not set\n", 3},
      // What a user typed is escaped on both streams, as a subject is.
      {"nagios_hostile_bytes_in_a_usage_error_are_escaped",
       {"--format", "nagios", "tls://a\x1b[2J\xe2\x80\xae" "b:443"},
       [](std::time_t) {
         return unknown("bad target 'tls://a\\x1B[2J\\xE2\\x80\\xAEb:443': malformed host a\\x1B[2J\\xE2\\x80\\xAEb");
       },
       usage("bad target 'tls://a\\x1B[2J\\xE2\\x80\\xAEb:443': malformed host a\\x1B[2J\\xE2\\x80\\xAEb"), 3},
      {"nagios_ehlo_with_a_line_break_is_3", {"--format", "nagios", "--ehlo", "x\r\nQUIT", "smtp://127.0.0.1"},
       [](std::time_t) {
         return unknown("--ehlo: not a DNS name or an address literal ([192.0.2.1], [IPv6:2001:db8::1]): 'x\\x0D\\nQUIT' (at most 255 bytes of letters, digits, '-', '_' and dots)");
       },
       usage("--ehlo: not a DNS name or an address literal ([192.0.2.1], [IPv6:2001:db8::1]): 'x\\x0D\\nQUIT' (at most 255 bytes of letters, digits, '-', '_' and dots)"), 3},
      {"nagios_unknown_option_before_a_missing_path", {"--format=nagios", "-z"},
       [](std::time_t) { return unknown("unknown option -z"); }, usage("unknown option -z"), 3},
      {"threshold_without_nagios_is_a_usage_error", {"-c", "5d", "{good.pem}"},
       [](std::time_t) { return std::string(); }, usage("--critical applies to --format nagios only"), 2},
      {"unknown_format_is_a_usage_error", {"--format", "xml", "{good.pem}"},
       [](std::time_t) { return std::string(); }, usage("--format: xml not in {text,json,prometheus,nagios}"), 2},

      // --output that cannot be written: status 2, 3 for Nagios, and nothing on stdout.
      {"output_into_a_missing_directory_fails", {"--format", "prometheus", "--output", "{missing}/certs.prom", "{good.pem}"},
       [](std::time_t) { return std::string(); },
       "zarncertreport: cannot write {missing}/certs.prom: cannot create a temporary file in {missing}/: No such file "
       "or directory\n",
       2},
      {"nagios_output_into_a_missing_directory_is_3", {"--format", "nagios", "--output", "{missing}/n.txt", "{good.pem}"},
       [](std::time_t) {
         return unknown("cannot write {missing}/n.txt: cannot create a temporary file in {missing}/: No such file or "
                        "directory");
       },
       "zarncertreport: cannot write {missing}/n.txt: cannot create a temporary file in {missing}/: No such file or "
       "directory\n",
       3},
  };
  // Only off Windows, as provide makes this file only there.
  if (!target_is_windows()) {
    rows.push_back({"posix_line_feed_and_bytes_not_utf8_in_a_path", {"--format", "prometheus", "{names}/new\nline\xff.pem"},
                    [=](std::time_t now) {
                      // The line feed comes back escaped as \n, and the byte that is not UTF-8 as
                      // the three bytes given here.
                      PromCert c{"{names}/new\\nline\xEF\xBF\xBD.pem", "1", kGood, "CN=good", "valid", "0A", "SHA256"};
                      return prometheus({c}, "", {{"valid", 1}}, now, 1);
                    },
                    "", 0});
  }
  return rows;
}

// The expected text with its placeholders replaced; the braces of
// Prometheus' label sets are not placeholders.
std::string expanded(std::string text) {
  // "{path=" and "{status=" open label sets. Their brace becomes \x01 so with_placeholders leaves
  // it alone, and \x01 turns back into { afterwards.
  for (const char* label : {"{path=", "{status="}) {
    text = replace_all(text, label, std::string("\x01") + (label + 1));
  }
  return replace_all(with_placeholders(text, MonitoringTest::dir()), "\x01", "{");
}

TEST_P(MonitoringTest, Run) {
  const MonitorCase& c = GetParam();
  // The clock is read before and after the run, so the run judged at some second in [before,
  // after].
  const std::time_t before = std::time(nullptr);
  RunResult r = run_row(report_exe(), c.args, dir_, provide, c.run);
  // Masked before comparing, since the expected PromCert values carry "SHA256".
  r.out = without_fingerprints(r.out);
  const std::time_t after = std::time(nullptr);
  std::string want;
  // The first matching second wins. If none matches, want holds the last second's text, and the
  // failure shows that. If the clock went back, the loop never runs and want stays empty.
  for (std::time_t now = before; now <= after; ++now) {
    want = expanded(c.out(now));
    if (r.out == want) {
      break;
    }
  }
  EXPECT_EQ(r.out, want) << "standard output";
  // CLI11's sets are written in braces, which are no placeholders.
  const bool ours = c.err.find(" not in {") == std::string::npos;
  EXPECT_EQ(r.err, ours ? with_placeholders(c.err, dir_) : c.err)
      << "standard error";
  EXPECT_EQ(r.status, c.status) << "exit status";
  const char* log = std::getenv("ZCU_PERFDATA_LOG");
  // Matches an argument equal to "nagios", as in "--format nagios". A single "--format=nagios"
  // argument does not match.
  const bool nagios = std::find(c.args.begin(), c.args.end(), "nagios") != c.args.end();
  if (log != nullptr && *log != '\0' && nagios && !r.out.empty()) {
    // Appends the verdict line only. An output with no line feed appends nothing, since npos + 1
    // wraps to 0.
    std::ofstream(log, std::ios::app) << r.out.substr(0, r.out.find('\n') + 1);
  }
}

// Each test is named by its row's name field, so row names must be unique and valid as gtest
// names.
INSTANTIATE_TEST_SUITE_P(Report, MonitoringTest, ::testing::ValuesIn(cases()),
                         [](const auto& param_info) { return param_info.param.name; });

}  // namespace

namespace {

using namespace test_pki;

// --output: the file is replaced whole, keeps its mode, and nothing is left
// beside it.
class OutputFileTest : public TempDirTest {
 protected:
  // Each test gets a fresh good.pem in its own temporary directory.
  void SetUp() override {
    TempDirTest::SetUp();
    KeyPtr key = make_key();
    write_file(path("good.pem"), to_pem(make_cert({.subject = "good", .key = key.get()}).get()));
  }
  // Lists out/, so a test can check that no temporary file is left beside the output.
  std::vector<std::string> names() const {
    std::vector<std::string> all;
    for (const auto& e : fs::directory_iterator(path("out"))) {
      all.push_back(e.path().filename().string());
    }
    return all;
  }
};

TEST_F(OutputFileTest, ReplacesTheFileWholeAndKeepsItsMode) {
  fs::create_directories(path("out"));
  write_file(path("out/certs.prom"), "old\n");
  // 0600 on the old file. The run must keep this mode on the file that replaces it.
  fs::permissions(path("out/certs.prom"), fs::perms::owner_read | fs::perms::owner_write);
  const RunResult r =
      run_program(report_exe(), {"--format", "prometheus", "--output", path("out/certs.prom"), path("good.pem")},
                  dir_);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  const std::string written = slurp(path("out/certs.prom"));
  // The file starts with a HELP line, so none of the old "old\n" remains.
  EXPECT_EQ(written.rfind("# HELP zarncert_", 0), 0u) << written;
  EXPECT_NE(written.find("zarncert_files_read 1"), std::string::npos);
  EXPECT_EQ(names(), std::vector<std::string>{"certs.prom"});
  if (!target_is_windows()) {
    EXPECT_EQ(fs::status(path("out/certs.prom")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // A new file is 0644, whatever the umask.
    const RunResult fresh =
        run_program(report_exe(), {"--output", path("out/new.txt"), path("good.pem")}, dir_);
    EXPECT_EQ(fresh.status, 0);
    EXPECT_EQ(fs::status(path("out/new.txt")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  }
}

#ifndef _WIN32
// Guarded at compile time for the POSIX calls and at run time for a Windows target.
TEST_F(OutputFileTest, PosixReadOnlyDirectoryLeavesTheFile) {
  if (target_is_windows()) {
    GTEST_SKIP() << "POSIX permissions";
  }
  fs::create_directories(path("out"));
  write_file(path("out/certs.prom"), "old\n");
  // r-x for everyone: entries can be read but not created, so the temporary file cannot be made.
  fs::permissions(path("out"), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                   fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  // Root writes anywhere: the run is made as nobody, who may read the tree.
  ProgramForOthers program{report_exe(), ""};
  RunOptions as_nobody;
  // Only as root is the program run through program_for_others_in and as_nobody_prefix. A
  // non-empty why_not skips the test.
  if (geteuid() == 0) {
    program = program_for_others_in(program.exe, dir_);
    if (!program.why_not.empty()) {
      GTEST_SKIP() << program.why_not;
    }
    as_nobody.prefix = as_nobody_prefix();
  }
  const RunResult r = run_program(program.exe,
                                  {"--format", "nagios", "--output",
                                   path("out/certs.prom"), path("good.pem")},
                                  dir_, as_nobody);
  const std::string message = "cannot write " + path("out/certs.prom") + ": cannot create a temporary file in " +
                              path("out/") + ": Permission denied";
  EXPECT_EQ(r.out, "CERTS UNKNOWN - " + message + "\n");
  EXPECT_EQ(r.err, "zarncertreport: " + message + "\n");
  EXPECT_EQ(r.status, 3);
  // The old content and the single name show that nothing was replaced or left behind.
  EXPECT_EQ(slurp(path("out/certs.prom")), "old\n");
  EXPECT_EQ(names(), std::vector<std::string>{"certs.prom"});
}

// Killed while it works, the run leaves the old file whole: the new one
// only ever replaces it by a rename.
TEST_F(OutputFileTest, PosixKilledRunLeavesTheOldFileWhole) {
  if (target_is_windows()) {
    GTEST_SKIP() << "spawned without the launcher";
  }
  KeyPtr key = make_key();
  X509Ptr root = make_cert({.subject = "root", .key = key.get(), .is_ca = true});
  // 5000 certificates make the run long enough for some delays to land while it works.
  write_file(path("many.pem"), make_bundle(5000, root.get(), key.get()));
  fs::create_directories(path("out"));
  // The old file says files_read 7, so it cannot be mistaken for a finished run's 1.
  const std::string old = "# HELP zarncert_files_read Files the last run read.\nzarncert_files_read 7\n";
  write_file(path("out/certs.prom"), old);
  const std::string exe = report_exe();
  const std::string out = path("out/certs.prom");
  const std::string many = path("many.pem");
  // posix_spawn takes non-const char pointers. The strings outlive the loop, and the list ends in
  // nullptr.
  std::vector<char*> argv = {const_cast<char*>(exe.c_str()), const_cast<char*>("--format"),
                             const_cast<char*>("prometheus"), const_cast<char*>("--output"),
                             const_cast<char*>(out.c_str()), const_cast<char*>(many.c_str()), nullptr};
  // Three delays, so kills land at different points. Any of them may also find the run already
  // finished.
  for (const int delay_ms : {20, 150, 400}) {
    SCOPED_TRACE(delay_ms);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), environ), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    kill(pid, SIGKILL);
    int status = 0;
    // waitpid reaps the child, so its status tells a killed run from a finished one.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    const std::string now = slurp(out);
    // Either the old file, or, should the run have finished first, a new
    // one that is whole.
    if (WIFSIGNALED(status)) {
      EXPECT_EQ(now, old);
    } else {
      EXPECT_NE(now.find("zarncert_files_read 1\n"), std::string::npos);
    }
  }
}
#endif

}  // namespace

namespace {

using namespace test_pki;

class EveryFormTest : public TempDirTest {};

// A file that no form may count as a certificate: UTF-16 with a byte order
// mark and an odd length. Each form says the same of it: one file-level
// record, no certificate.
TEST_F(EveryFormTest, BadUtf16IsAFileProblemInEveryForm) {
  const std::string bad = path("bad16.pem");
  // Two byte-order-mark bytes, then one byte: an odd length.
  write_file(bad, std::string("\xFF\xFE", 2) + "A");
  struct Case {
    const char* format;
    std::vector<std::string> lines;  // what the output must hold, in order
    std::vector<std::string> absent;
    int status;
  };
  // The Prometheus label doubles Windows backslashes. The other forms show the path as it is.
  const std::string shown = target_is_windows() ? replace_all(bad, "\\", "\\\\") : bad;
  // Each form's lines must appear in this order. The text form's spacing matches its fixed
  // columns.
  const Case kCases[] = {
      {"text",
       {"unparsable                 - -                    " + bad +
            " bad UTF-16",
        "0 certificates in 1 file; 1 unparsable"},
       {},
       1},
      {"json",
       {"\"block\":null", "\"status\":\"unparsable\"",
        "\"error\":\"bad UTF-16\""},
       {},
       1},
      {"prometheus",
       {"zarncert_file_error{path=\"" + shown +
            "\",block=\"\",status=\"unparsable\",reason=\"bad UTF-16\"} 1",
        "zarncert_records{status=\"unparsable\"} 1"},
       {"zarncert_certificate_info"},
       1},
      {"nagios",
       {"CERTS CRITICAL - 1 unparsable",
        "CRITICAL " + bad + ": unparsable: bad UTF-16"},
       {" | "},
       2},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.format);
    RunResult r = run_program(report_exe(), {"--format", c.format, bad}, dir_);
    if (target_is_windows()) {
      // windows_lines is applied to the output on Windows before any matching.
      r.out = windows_lines(r.out);
    }
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, c.status);
    size_t at = 0;
    for (const std::string& line : c.lines) {
      const size_t found = r.out.find(line, at);
      EXPECT_NE(found, std::string::npos) << line << "\nin\n" << r.out;
      // A missing line leaves at where it was, so later lines are still looked for and reported on
      // their own.
      at = found == std::string::npos ? at : found + line.size();
    }
    for (const std::string& text : c.absent) {
      // Prometheus must write no certificate_info family, and Nagios no perfdata section.
      EXPECT_EQ(r.out.find(text), std::string::npos) << text;
    }
  }
}

}  // namespace
