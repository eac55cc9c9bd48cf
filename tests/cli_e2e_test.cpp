// Runs the built program from a table of command lines and compares its
// standard output, standard error and exit status exactly.
//
// Cases named posix_ hold what only POSIX systems can carry.
// ZCU_EXE overrides the program to run; ZCU_LAUNCHER and ZCU_TARGET are read
// by the runner (support/e2e_runner.h).
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "support/e2e_runner.h"
#include "support/temp_dir.h"
#include "support/test_pki.h"

namespace {

using namespace test_pki;

// Expected on standard output for command-line errors; --quiet alone prints nothing, yet --quiet
// with an incomplete operation still prints it.
const std::string kUsage =
    "usage: zarncertutil [--quiet] <operation> ...\n"
    "\tOperations:\n"
    "\t\tvalidate <cert_pem_file>\n"
    "\t\tverify <cert_pem_file> <ca_pem_file>\n";

// A long name that exists: nested directories, each name 200 characters.
const std::string kDeepDir = [] {
  // 15 levels of 200 characters plus a slash make 15 × 201 = 3015 characters before good.pem,
  // while no single name is over 200.
  std::string d;
  for (int i = 0; i < 15; ++i) {
    d += std::string(200, static_cast<char>('a' + i)) + "/";
  }
  return d;
}();

struct E2eCase {
  std::string name;
  std::vector<std::string> args;
  std::string out;
  std::string err;
  // As the program returns it; -1 is compared as its low byte, 255.
  int status;
  RunOptions run{};  // standard input is a pipe held open unless named
};

const RunOptions kToFull{.stdout_to = StdoutTo::full};
const RunOptions kToClosed{.stdout_to = StdoutTo::closed};
// With SIGPIPE ignored, writing to a pipe nobody reads fails as an error instead of ending the
// process, which the row expects as status 1.
const RunOptions kToUnreadPipe{.stdout_to = StdoutTo::broken_pipe, .ignore_sigpipe = true};

// Names the row in gtest's messages instead of dumping its fields.
void PrintTo(const E2eCase& c, std::ostream* os) { *os << c.name; }

std::string verify_error(int code) { return verify_failure_text(code) + "\n"; }

// {name} stands for the minted file `name`; the same text in the expected
// output stands for its path.
std::vector<E2eCase> cases() {
  const std::string pass = "] passes validation\n";
  // verified("{good}", "{ca}") gives "ca [{ca}] passes validation", "cert [{good}] passes
  // validation" and "ca [{ca}] verifies cert [{good}]", one per line; the CA file is checked
  // first.
  auto verified = [&](const std::string& cert, const std::string& ca) {
    return "ca [" + ca + pass + "cert [" + cert + pass + "ca [" + ca +
           "] verifies cert [" + cert + "]\n";
  };
  // Only the first two of those lines, for rows where both files pass their dates and verification
  // then fails.
  auto validated = [&](const std::string& cert, const std::string& ca) {
    return "ca [" + ca + pass + "cert [" + cert + pass;
  };
  auto not_loaded = [](const std::string& f) {
    return "pem file [" + f + "] failed to load\n";
  };
  auto out_of_date = [](const std::string& f) {
    return "pem file [" + f + "] fails date validity\n";
  };
  // Validate failures exit 1, while verify failures and command-line errors exit -1; the rows
  // whose output cannot be written fail with their operation's status and no error line.
  return {
      // The command line.
      {"no_arguments_prints_usage", {}, kUsage, "", -1},
      {"quiet_only_prints_nothing", {"--quiet"}, "", "", -1},
      {"quiet_twice_prints_nothing", {"--quiet", "--quiet"}, "", "", -1},
      {"quiet_validate_without_file_prints_usage", {"--quiet", "validate"}, kUsage, "", -1},
      {"quiet_verify_with_one_file_prints_usage", {"--quiet", "verify", "{good}"}, kUsage, "", -1},
      {"validate_without_file_prints_usage", {"validate"}, kUsage, "", -1},
      {"verify_without_files_prints_usage", {"verify"}, kUsage, "", -1},
      {"quieter_is_an_unknown_operation", {"--quieter", "validate", "{good}"}, kUsage, "", -1},
      {"upper_case_quiet_is_an_unknown_operation", {"--QUIET", "validate", "{good}"}, kUsage, "", -1},
      {"capitalised_operation_prints_usage", {"Validate", "{good}"}, kUsage, "", -1},
      {"empty_operation_prints_usage", {"", "{good}"}, kUsage, "", -1},
      {"unknown_operation_prints_usage", {"check", "{good}"}, kUsage, "", -1},
      {"quiet_after_operation_is_a_file_name", {"validate", "--quiet"}, "", not_loaded("--quiet"), 1},

      // validate
      {"validate_good_passes", {"validate", "{good}"}, "cert [{good}" + pass, "", 0},
      {"validate_ignores_extra_operands", {"validate", "{good}", "{expired}"}, "cert [{good}" + pass, "", 0},
      {"validate_quiet_good_prints_nothing", {"--quiet", "validate", "{good}"}, "", "", 0},
      {"validate_quiet_expired_still_fails", {"--quiet", "validate", "{expired}"}, "", out_of_date("{expired}"), 1},
      {"validate_expired_fails", {"validate", "{expired}"}, "", out_of_date("{expired}"), 1},
      {"validate_not_yet_valid_fails", {"validate", "{future}"}, "", out_of_date("{future}"), 1},
      {"validate_expired_after_missing_line_break_fails", {"validate", "{joined}"}, "", out_of_date("{joined}"), 1},
      {"validate_judges_text_before_first_nul_only", {"validate", "{nul-expired}"}, "cert [{nul-expired}" + pass, "", 0},
      {"validate_missing_file_fails_to_load", {"validate", "{missing}"}, "", not_loaded("{missing}"), 1},
      {"validate_empty_name_fails_to_load", {"validate", ""}, "", not_loaded(""), 1},
      {"validate_directory_fails_to_load", {"validate", "{}"}, "", not_loaded("{}"), 1},
      {"posix_validate_fifo_without_writer_fails_to_load", {"validate", "{fifo}"}, "", not_loaded("{fifo}"), 1},
      {"posix_validate_dev_null_fails_to_load", {"validate", "/dev/null"}, "", not_loaded("/dev/null"), 1},
      {"validate_der_fails_to_load", {"validate", "{der}"}, "", not_loaded("{der}"), 1},
      {"validate_key_only_fails_to_load", {"validate", "{key}"}, "", not_loaded("{key}"), 1},
      {"validate_random_50mb_fails_to_load", {"validate", "{random}"}, "", not_loaded("{random}"), 1},
      {"validate_over_2gib_fails_to_load", {"validate", "{sparse}"}, "", not_loaded("{sparse}"), 1},
      {"validate_nested_asn1_fails_to_load", {"validate", "{nested}"}, "", not_loaded("{nested}"), 1},
      {"validate_oversized_asn1_fails_to_load", {"validate", "{oversized}"}, "", not_loaded("{oversized}"), 1},
      {"validate_name_with_blanks_and_brackets", {"validate", "{a b [c].pem}"}, "cert [{a b [c].pem}" + pass, "", 0},
      {"validate_cyrillic_name", {"validate", "{сертификат.pem}"}, "cert [{сертификат.pem}" + pass, "", 0},
      {"posix_validate_name_not_in_utf8", {"validate", "{\xff\xfe.pem}"}, "cert [{\xff\xfe.pem}" + pass, "", 0},
      {"validate_leading_dash_name", {"validate", "-x.pem"}, "cert [-x.pem" + pass, "", 0},
      {"validate_long_missing_path_fails_to_load", {"validate", "{" + std::string(3000, 'm') + "}"}, "",
       not_loaded("{" + std::string(3000, 'm') + "}"), 1},
      {"validate_long_existing_path_passes", {"validate", "{" + kDeepDir + "good.pem}"},
       "cert [{" + kDeepDir + "good.pem}" + pass, "", 0},
      {"validate_bundle_of_150_passes", {"validate", "{bundle-150}"}, "cert [{bundle-150}" + pass, "", 0},
      {"heavy_validate_bundle_of_20000_passes", {"validate", "{bundle}"}, "cert [{bundle}" + pass, "", 0},

      // verify
      {"verify_leaf_by_root_passes", {"verify", "{good}", "{ca}"}, verified("{good}", "{ca}"), "", 0},
      {"verify_quiet_prints_nothing", {"--quiet", "verify", "{good}", "{ca}"}, "", "", 0},
      {"verify_ignores_extra_operands", {"verify", "{good}", "{ca}", "{missing}"}, verified("{good}", "{ca}"), "", 0},
      {"verify_intermediate_then_root_passes", {"verify", "{chain-leaf}", "{int-root}"},
       verified("{chain-leaf}", "{int-root}"), "", 0},
      {"verify_root_then_intermediate_passes", {"verify", "{chain-leaf}", "{root-int}"},
       verified("{chain-leaf}", "{root-int}"), "", 0},
      {"verify_intermediate_without_root_fails_code_2", {"verify", "{chain-leaf}", "{int}"},
       validated("{chain-leaf}", "{int}"), verify_error(2), -1},
      {"verify_missing_issuer_fails_code_20", {"verify", "{good}", "{other-ca}"},
       validated("{good}", "{other-ca}"), verify_error(20), -1},
      {"verify_self_signed_elsewhere_fails_code_18", {"verify", "{ca}", "{other-ca}"},
       validated("{ca}", "{other-ca}"), verify_error(18), -1},
      {"verify_self_signed_in_ca_file_passes", {"verify", "{ca}", "{ca}"}, verified("{ca}", "{ca}"), "", 0},
      {"verify_issuer_not_marked_ca_passes", {"verify", "{nonca-leaf}", "{nonca-ca}"},
       verified("{nonca-leaf}", "{nonca-ca}"), "", 0},
      {"verify_issuer_without_cert_sign_fails_code_32", {"verify", "{nosign-leaf}", "{nosign-ca}"},
       validated("{nosign-leaf}", "{nosign-ca}"), verify_error(32), -1},
      {"verify_expired_ca_stops_at_date_check", {"verify", "{good}", "{expired-ca}"}, "",
       out_of_date("{expired-ca}"), -1},
      {"verify_expired_cert_stops_at_date_check", {"verify", "{expired}", "{ca}"}, "", out_of_date("{expired}"), -1},
      {"posix_verify_fifo_ca_fails_to_load", {"verify", "{good}", "{fifo}"}, "", not_loaded("{fifo}"), -1},
      {"verify_missing_ca_fails_to_load", {"verify", "{good}", "{missing}"}, "", not_loaded("{missing}"), -1},
      {"verify_checks_the_ca_file_first", {"verify", "{missing}", "{expired-ca}"}, "",
       out_of_date("{expired-ca}"), -1},
      {"verify_takes_first_certificate_only", {"verify", "{first-only}", "{ca}"},
       verified("{first-only}", "{ca}"), "", 0},
      {"verify_damaged_first_block_fails_to_load", {"verify", "{damaged-first}", "{ca}"},
       validated("{damaged-first}", "{ca}"), "cert [{damaged-first}] failed to load\n", -1},
      {"verify_expired_x509_label_block_fails_dates", {"verify", "{x509-label}", "{ca}"},
       validated("{x509-label}", "{ca}"), out_of_date("{x509-label}"), -1},
      {"verify_expired_block_after_marker_in_text_fails_dates", {"verify", "{marker-note}", "{ca}"}, "",
       out_of_date("{marker-note}"), -1},
      {"verify_ca_joined_without_line_break_passes", {"verify", "{chain-leaf}", "{int-root-joined}"},
       verified("{chain-leaf}", "{int-root-joined}"), "", 0},
      {"heavy_verify_with_10000_ca_certificates_passes", {"verify", "{big-leaf}", "{big-cas}"},
       verified("{big-leaf}", "{big-cas}"), "", 0},

      // A success line that cannot be written is a failure, with no line of
      // its own; with nothing to write, quiet mode still passes.
      {"posix_validate_to_a_full_device_fails", {"validate", "{good}"}, "", "", 1, kToFull},
      {"posix_validate_to_a_closed_stdout_fails", {"validate", "{good}"}, "", "", 1, kToClosed},
      {"posix_validate_to_an_unread_pipe_fails", {"validate", "{good}"}, "", "", 1, kToUnreadPipe},
      {"posix_quiet_validate_to_a_full_device_passes", {"--quiet", "validate", "{good}"}, "", "", 0, kToFull},
      {"posix_verify_to_a_full_device_fails", {"verify", "{good}", "{ca}"}, "", "", -1, kToFull},
      {"posix_verify_to_a_closed_stdout_fails", {"verify", "{good}", "{ca}"}, "", "", -1, kToClosed},

      // Encrypted blocks never ask for a pass phrase: standard input stays
      // open, so a prompt would wait until the deadline.
      {"validate_encrypted_block_alone_fails_to_load", {"validate", "{encrypted}"}, "",
       not_loaded("{encrypted}"), 1},
      {"validate_skips_an_encrypted_block_beside_a_good_one", {"validate", "{encrypted-good}"},
       "cert [{encrypted-good}" + pass, "", 0},
      {"verify_encrypted_first_certificate_fails_to_load", {"verify", "{encrypted-good}", "{ca}"},
       validated("{encrypted-good}", "{ca}"), "cert [{encrypted-good}] failed to load\n", -1},
      {"verify_skips_an_encrypted_block_in_the_ca_file", {"verify", "{good}", "{encrypted-ca}"},
       verified("{good}", "{encrypted-ca}"), "", 0},
      {"verify_encrypted_ca_file_fails_to_load", {"verify", "{good}", "{encrypted}"}, "",
       not_loaded("{encrypted}"), -1},

      // A BEGIN marker inside a block starts the block again, so the block cut
      // short no longer hides the expired one after it.
      {"validate_cut_block_does_not_hide_an_expired_one", {"validate", "{cut-then-expired}"}, "",
       out_of_date("{cut-then-expired}"), 1},
  };
}

std::string pem_block(const std::string& der) {
  // EVP_EncodeBlock writes 4 characters per started group of 3 bytes plus a terminating NUL; the
  // 9-byte oversized body takes 4 × 3 + 1 = 13, and n = 12 are kept.
  std::string b64(4 * ((der.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()),
                                reinterpret_cast<const unsigned char*>(der.data()),
                                static_cast<int>(der.size()));
  b64.resize(static_cast<size_t>(n));
  std::string body;
  // The body is cut into 64-character lines.
  for (size_t i = 0; i < b64.size(); i += 64) {
    body += b64.substr(i, 64) + "\n";
  }
  return "-----BEGIN CERTIFICATE-----\n" + body + "-----END CERTIFICATE-----\n";
}

// Indefinite lengths nested far deeper than the parser allows.
std::string nested_asn1() {
  std::string der;
  // 5000 repetitions make 10000 bytes, followed by 10000 zero bytes, 20000 in all before encoding.
  for (int i = 0; i < 5000; ++i) {
    der += "\x30\x80";
  }
  return pem_block(der + std::string(10000, '\0'));
}

std::string random_bytes(size_t n) {
  // A fixed seed gives the same bytes on every run, so a failure repeats.
  std::mt19937 rng(7);
  std::string noise(n, '\0');
  for (char& ch : noise) {
    // Only the low byte of each 32-bit draw is kept.
    ch = static_cast<char>(rng() & 0xff);
  }
  return noise;
}

// The keys and certificates the files are cut from, minted once per process;
// each file is written only when a case names it.
struct Pki {
  // Member order matters: c and other_key are built before the certificates and texts that read
  // them, and expired calls by_root, which reads c, during construction.
  Chain c = make_chain();
  KeyPtr other_key = make_key();
  X509Ptr other_ca = make_cert({.subject = "other", .key = other_key.get(), .is_ca = true});
  X509Ptr nonca = make_cert({.subject = "root-nonca", .key = other_key.get(),
                             .basic_constraints = false});
  X509Ptr nosign = make_cert({.subject = "root-nosign", .key = other_key.get(),
                              .key_usage = "digitalSignature"});
  // The root-issued leaf that most rows pass.
  std::string good = to_pem(c.root_leaf.get());
  std::string expired = to_pem(by_root(-2 * kDay, -kDay).get());

  // Signed by c.root, so these leaves verify against the ca file and differ only in their dates.
  X509Ptr by_root(long not_before, long not_after) const {
    return make_cert({.subject = "ee-dated", .issuer = c.root.get(), .key = c.leaf_key.get(),
                      .issuer_key = c.root_key.get(), .not_before = not_before,
                      .not_after = not_after, .serial = 7});
  }
  // No subject is given; signed with other_key, the leaf chains to nonca, nosign or other_ca,
  // whichever is passed, since all three hold that key.
  std::string issued_by(const X509Ptr& issuer) const {
    return to_pem(make_cert({.issuer = issuer.get(), .key = c.leaf_key.get(),
                             .issuer_key = other_key.get(), .serial = 8})
                      .get());
  }

  // bytes returns the contents of the minted file `name`.
  std::string bytes(const std::string& name) const {
    auto pem = [](const X509Ptr& x) { return to_pem(x.get()); };
    // The deep path is matched by its /good.pem ending.
    if (name == "good" || name == "big-leaf" || name == "a b [c].pem" ||
        name == "сертификат.pem" || name == "\xff\xfe.pem" || name.find("/good.pem") != std::string::npos) {
      return good;
    }
    if (name == "ca") return pem(c.root);
    if (name == "expired") return expired;
    if (name == "future") return pem(by_root(kDay, 2 * kDay));
    if (name == "expired-ca") {
      // Carries c.root's key but is expired, so the date check refuses it before any verification.
      return pem(make_cert({.subject = "root", .key = c.root_key.get(), .is_ca = true,
                            .not_before = -2 * kDay, .not_after = -kDay}));
    }
    if (name == "joined") return without_final_newline(good) + expired;
    // The NUL hides expired; validate reads only up to it, so the row passes.
    if (name == "nul-expired") return good + std::string(1, '\0') + expired;
    if (name == "der") return to_der(c.root_leaf.get());
    if (name == "key") return key_to_pem(other_key.get());
    if (name == "chain-leaf") return pem(c.leaf);
    if (name == "int-root") return pem(c.intermediate) + pem(c.root);
    if (name == "int-root-joined") return without_final_newline(pem(c.intermediate)) + pem(c.root);
    if (name == "root-int") return pem(c.root) + pem(c.intermediate);
    if (name == "int") return pem(c.intermediate);
    if (name == "other-ca") return pem(other_ca);
    if (name == "nonca-ca") return pem(nonca);
    if (name == "nonca-leaf") return issued_by(nonca);
    if (name == "nosign-ca") return pem(nosign);
    if (name == "nosign-leaf") return issued_by(nosign);
    // The second certificate is issued by other_ca and would not verify against ca; the row passes
    // because verify reads only the first.
    if (name == "first-only") return good + issued_by(other_ca);
    // Only the first block is damaged, so validate passes the file while verify cannot load its
    // first certificate.
    if (name == "damaged-first") return damage(good) + good;
    if (name == "x509-label") return relabel(expired, "X509 CERTIFICATE") + good;
    // The marker sits inside a line of text, and the row expects the expired block after it to be
    // judged.
    if (name == "marker-note") return "note: -----BEGIN CERTIFICATE-----\n" + expired + good;
    if (name == "encrypted") return encrypted(good);
    if (name == "encrypted-good") return encrypted(good) + good;
    if (name == "encrypted-ca") return encrypted(pem(c.root)) + pem(c.root);
    // The first 200 bytes of good open a block that never ends, and expired's BEGIN right after
    // restarts it.
    if (name == "cut-then-expired") return good + good.substr(0, 200) + expired;
    if (name == "nested") return nested_asn1();
    // A SEQUENCE that claims nearly 2 GiB of content.
    if (name == "oversized") return pem_block(std::string("\x30\x84\x7f\xff\xff\xff\x02\x01\x01", 9));
    // 50 << 20 is 52,428,800 bytes.
    if (name == "random") return random_bytes(50u << 20);
    if (name == "bundle") return make_bundle(20000, c.root.get(), c.root_key.get());
    if (name == "bundle-150") return make_bundle(150, c.root.get(), c.root_key.get());
    // 9,999 other roots before the leaf's own.
    if (name == "big-cas") return make_root_bundle(9999, other_key.get()) + pem(c.root);
    // Empty means no file is minted for the name, which provide refuses.
    return {};
  }
};

// One directory serves the whole suite; provide writes each file when a row names it.
class CliE2eTest : public ::testing::TestWithParam<E2eCase> {
 protected:
  static void SetUpTestSuite() {
    dir_ = make_temp_dir();
    pki_ = new Pki;
    // The program runs in dir_, so a name with a leading dash is written
    // there: ctest runs the rows as parallel processes that share their own
    // working directory.
    write_file(dir_ + "/-x.pem", pki_->good);
  }
  static void TearDownTestSuite() {
    delete pki_;
    remove_tree(dir_);
  }
  // provide writes the file a placeholder names, unless it must not exist.
  static void provide(const std::string& name) {
    const std::string path = dir_ + "/" + name;
    // The empty name, missing and the 3000-character name must not exist, so nothing is written
    // for them.
    if (name.empty() || name == "missing" || name == std::string(3000, 'm')) {
      return;
    }
    if (name == "fifo") {
      ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
      return;
    }
    if (name == "sparse") {
      write_file(path, "");
      // Extended by resize_file to 2^31 + 1 = 2,147,483,649 bytes, one past 2 GiB.
      std::filesystem::resize_file(path, (std::uintmax_t{1} << 31) + 1);
      return;
    }
    const std::string bytes = pki_->bytes(name);
    // A name the table uses without a minted file fails here.
    ASSERT_FALSE(bytes.empty()) << "no file is minted for {" << name << "}";
    write_file(path, bytes);
  }
  static inline std::string dir_;
  static inline Pki* pki_ = nullptr;
};

TEST_P(CliE2eTest, Run) {
  const E2eCase& c = GetParam();
  // Copied so the working directory can be set to dir_, where relative names and -x.pem resolve.
  RunOptions run = c.run;
  run.working_dir = dir_;
  const RunResult r = run_row(program_under_test("ZCU_EXE", ZCU_EXE), c.args, dir_, provide, run);
  EXPECT_EQ(r.out, with_placeholders(c.out, dir_)) << "standard output";
  EXPECT_EQ(r.err, with_placeholders(c.err, dir_)) << "standard error";
  // A process exit status reaches the parent as one byte, so -1 is expected as 255.
  EXPECT_EQ(r.status, c.status & 0xff) << "exit status";
}

// zarncertreport --days 0 passes a file only when validate passes it, over
// every validate case of the table whose file is a regular file or missing,
// save the forms that only the report reads.
using ReportAgreementTest = CliE2eTest;

// The first MiB of a file: the table's large files are sparse and huge.
std::string front_of(const std::string& path) {
  // 1 << 20 = 1,048,576 bytes are asked for, and gcount trims the string for shorter files.
  std::ifstream in(path, std::ios::binary);
  std::string bytes(1 << 20, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<size_t>(in.gcount()));
  return bytes;
}

// DER (a SEQUENCE first), UTF-16 and the labels beside CERTIFICATE, which
// the report reads and validate, by its definition, does not.
bool read_by_the_report_alone(const std::string& bytes) {
  if (!bytes.empty() && bytes[0] == '\x30') {
    return true;
  }
  // rfind at position 0 tests only for a prefix.
  if (bytes.rfind("\xFF\xFE", 0) == 0 || bytes.rfind("\xFE\xFF", 0) == 0) {
    return true;
  }
  for (const char* label : {"X509 CERTIFICATE-----", "TRUSTED CERTIFICATE-----", "PKCS7-----"}) {
    if (bytes.find(std::string("-----BEGIN ") + label) != std::string::npos) {
      return true;
    }
  }
  return false;
}

TEST_F(ReportAgreementTest, ReportPassesOnlyWhatValidatePasses) {
  const std::string report = program_under_test("ZCU_REPORT_EXE", ZCU_REPORT_EXE);
  int compared = 0;
  for (const E2eCase& c : cases()) {
    // The file judged is the word right after validate.
    const auto word = std::find(c.args.begin(), c.args.end(), "validate");
    // Rows whose output cannot be written fail for that reason alone.
    if (word == c.args.end() || word + 1 == c.args.end() || c.status == -1 ||
        c.run.stdout_to != StdoutTo::file) {
      continue;
    }
    SCOPED_TRACE(c.name);
    std::string file = *(word + 1);
    // Writes the named files and turns the placeholders in file into real names.
    provide_placeholders(file, dir_, provide);
    std::error_code ec;
    // Relative names are those of the working directory the rows run in.
    const auto type = std::filesystem::status(std::filesystem::path(dir_) / file, ec).type();
    // Directories, the fifo and /dev/null are skipped here.
    if (type != std::filesystem::file_type::regular &&
        type != std::filesystem::file_type::not_found) {
      continue;
    }
    if (type == std::filesystem::file_type::regular &&
        read_by_the_report_alone(front_of((std::filesystem::path(dir_) / file).string()))) {
      continue;
    }
    RunOptions run;
    run.working_dir = dir_;
    // -- keeps -x.pem from being read as an option.
    const RunResult r = run_program(report, {"--quiet", "--days", "0", "--", file}, dir_, run);
    // Any status other than 0 or 1 fails the row.
    EXPECT_TRUE(r.status == 0 || r.status == 1) << r.status;
    // The converse need not hold: a damaged block that validate skips is a
    // problem in the report.
    if (r.status == 0) {
      EXPECT_EQ(c.status, 0) << "the report passes a file that validate fails";
    }
    ++compared;
  }
  // The skips must leave more than 20 rows, so the test cannot pass on next to nothing.
  EXPECT_GT(compared, 20);
}

// Each row becomes its own test named by its name field, so names must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cli, CliE2eTest, ::testing::ValuesIn(cases()),
                         [](const auto& param_info) { return param_info.param.name; });

}  // namespace
