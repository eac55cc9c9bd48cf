// Runs the built zarncertreport over the layouts real machines hold: certbot's
// live and archive trees read by a monitoring user, a Kubernetes secret
// volume, a store of roots with hashed names and a bundle of them all,
// kubeadm's kubeconfigs, the files named cacerts of a machine with Java,
// certificates' names holding YAML or JSON, and the trees that --exclude and
// --unique are for.
//
// Rows named posix_ need links or permissions, which only POSIX systems
// carry. ZCU_REPORT_EXE overrides the program.
#include <gtest/gtest.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>

#include "support/e2e_runner.h"
#include "support/keystore_writer.h"
#include "support/other_user.h"
#include "support/temp_dir.h"
#include "support/test_pki.h"

namespace {

using namespace test_pki;
namespace fs = std::filesystem;

const std::string kSep = target_is_windows() ? "\\" : "/";
const std::time_t kT0 = std::time(nullptr);
// Every certificate of the rows: valid, 200 days left, half a day from a
// day boundary.
const long kNotAfter = 200 * kDay + kDay / 2;

std::string report_exe() { return program_under_test("ZCU_REPORT_EXE", ZCU_REPORT_EXE); }

std::string valid(const std::string& where, const std::string& cn) {
  return row("valid", "200", iso_time(kT0 + kNotAfter), where, "CN=" + cn);
}

// What of the output a row compares: all of it, its last line, whether it
// holds the text, or the Nagios verdict before its performance data.
enum class Compare { whole, last_line, contains, verdict };

struct WalkCase {
  std::string name;
  std::vector<std::string> args;
  std::string out;
  int status;
  Compare compare = Compare::whole;
  std::string stdin_file = {};  // below the suite's directory
};

void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.name; }

// The links and the key of certbot's tree are read by nobody when the tests
// run as root, as a monitoring agent's user would (from a copy of the
// program that nobody can reach); otherwise the key is made unreadable to
// the user the tests run as.
bool as_another_user(const WalkCase& c) {
  return c.name.find("certbot") != std::string::npos && geteuid() == 0;
}

// certbot: live/NAME/{cert,chain,fullchain,privkey}.pem are links into
// archive/NAME/*1.pem; the key is 0600.
std::vector<WalkCase> certbot_cases() {
  const std::string live = "{le}/live/example.org/";
  const std::string archive = "{le}/archive/example.org/";
  const std::string live_rows = valid(live + "cert.pem:1", "example.org") + valid(live + "chain.pem:1", "le-ca") +
                                valid(live + "fullchain.pem:1", "example.org") +
                                valid(live + "fullchain.pem:2", "le-ca");
  const std::string archive_rows =
      valid(archive + "cert1.pem:1", "example.org") + valid(archive + "chain1.pem:1", "le-ca") +
      valid(archive + "fullchain1.pem:1", "example.org") + valid(archive + "fullchain1.pem:2", "le-ca");
  const std::string denied = "cannot open: Permission denied";
  const std::string keys = "privkey*.pem";
  return {
      {"posix_certbot_live_leaves_the_key_unreadable", {"{le}/live"},
       live_rows + row("unreadable", "-", "-", live + "privkey.pem", denied) +
           "4 certificates in 3 files: 4 valid; 1 unreadable\n", 1},
      {"posix_certbot_live_without_the_keys_is_valid", {"--exclude", keys, "{le}/live"},
       live_rows + "4 certificates in 3 files: 4 valid; 1 excluded\n", 0},
      {"posix_certbot_nagios_is_critical_for_the_key", {"--format", "nagios", "{le}/live"},
       "CERTS CRITICAL - 4 ok, 1 unreadable", 2,
       Compare::verdict},
      {"posix_certbot_nagios_without_the_keys_is_ok", {"--format", "nagios", "--exclude", keys, "{le}/live"},
       "CERTS OK - 4 ok", 0, Compare::verdict},
      {"posix_certbot_tree_reads_each_file_once", {"--exclude", keys, "{le}"},
       archive_rows + "4 certificates in 3 files: 4 valid; 2 excluded, 3 seen twice\n", 0},
      {"posix_certbot_pattern_with_a_slash_leaves_the_archive", {"--exclude", "live/*/" + keys, "{le}"},
       archive_rows + row("unreadable", "-", "-", archive + "privkey1.pem", denied) +
           "4 certificates in 3 files: 4 valid; 1 unreadable; 1 excluded, 3 seen twice\n", 1},
      {"posix_certbot_json_ends_with_the_summary", {"--json", "--exclude", keys, "{le}/live"},
       R"({"summary":{"certificates":4,"files_read":3,"excluded":1,"seen_twice":0,"repeated":0}})"
       "\n", 0, Compare::last_line},
      {"posix_certbot_prometheus_counts_the_excluded", {"--format", "prometheus", "--exclude", keys, "{le}/live"},
       "# HELP zarncert_excluded Entries the last run left out by --exclude.\n"
       "# TYPE zarncert_excluded gauge\nzarncert_excluded 1\n", 0, Compare::contains},
  };
}

// A Kubernetes secret volume: the data in a dated directory, ..data a link
// to it, and each key a link through ..data.
std::vector<WalkCase> kubernetes_cases() {
  const std::string data = "{k8s}/..2026_12_17_10_00_00.123/";
  const std::string once = valid(data + "ca.crt:1", "k8s-ca") + valid(data + "tls.crt:1", "tls");
  return {
      {"posix_kubernetes_volume_reports_each_certificate_once", {"{k8s}"},
       once + "2 certificates in 2 files: 2 valid; 2 seen twice\n", 0},
      {"posix_kubernetes_key_named_again_is_not_read_again", {"{k8s}", "{k8s}/tls.crt"},
       once + "2 certificates in 2 files: 2 valid; 3 seen twice\n", 0},
      {"posix_kubernetes_prometheus_counts_the_files_seen_twice", {"--format", "prometheus", "{k8s}"},
       "zarncert_seen_twice 2\n", 0, Compare::contains},
  };
}

// The hash in a hashed directory's name for the subject CN=cn.
std::string subject_hash(const std::string& cn) {
  X509_NAME* name = X509_NAME_new();
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1,
                             0);
  int ok = 0;
  const unsigned long hash = X509_NAME_hash_ex(name, nullptr, nullptr, &ok);
  X509_NAME_free(name);
  char text[16];
  std::snprintf(text, sizeof text, "%08lx", hash);
  return text;
}

const char* const kRoots[] = {"A", "B", "C"};

// The names of {ssl}/certs and what each is: a root's letter for its two
// links (NAME.pem and HHHHHHHH.0), or "" for the bundle of every root.
std::vector<std::pair<std::string, std::string>> store_entries() {
  std::vector<std::pair<std::string, std::string>> entries = {{"ca-certificates.crt", ""}};
  for (const char* r : kRoots) {
    entries.emplace_back(std::string("Root_") + r + ".pem", r);
    entries.emplace_back(subject_hash(std::string("Root ") + r) + ".0", r);
  }
  // A walk visits the hashed names after the others.
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    const bool a_hashed = a.first.size() == 10 && a.first[8] == '.';
    const bool b_hashed = b.first.size() == 10 && b.first[8] == '.';
    return a_hashed != b_hashed ? b_hashed : a.first < b.first;
  });
  return entries;
}

// A root store such as /etc/ssl/certs: what a walk of it gives, the first
// file met of each root read and its other link seen twice; under --unique,
// a certificate the bundle or a root's file gave before is left out.
std::string store_rows(bool unique) {
  const std::string certs = "{ssl}/certs/";
  std::map<std::string, bool> file_read, reported;
  std::string out;
  const auto report = [&](const std::string& where, const std::string& root) {
    if (!unique || !reported[root]) {
      out += valid(where, "Root " + root);
    }
    reported[root] = true;
  };
  for (const auto& [name, root] : store_entries()) {
    if (root.empty()) {
      for (int i = 0; i < 3; ++i) {
        report(certs + name + ":" + std::to_string(i + 1), kRoots[i]);
      }
    } else if (!file_read[root]) {
      file_read[root] = true;
      report(certs + name + ":1", root);
    }
  }
  return out + (unique ? "3 certificates in 4 files: 3 valid; 3 seen twice, 3 repeated\n"
                       : "6 certificates in 4 files: 6 valid; 3 seen twice\n");
}

std::vector<WalkCase> store_cases() {
  return {
      {"posix_root_store_reads_each_file_once", {"{ssl}/certs"}, store_rows(false), 0},
      {"posix_root_store_unique_reports_each_root_once", {"--unique", "{ssl}/certs"}, store_rows(true), 0},
      // 00000000.0 sorts before zz-root.pem, its target, but is met after it.
      {"posix_hashed_link_is_reported_under_the_readable_name", {"{rehash}"},
       valid("{rehash}/zz-root.pem:1", "zz") + valid("{rehash}/11111111.0:1", "own") +
           "2 certificates in 2 files: 2 valid; 1 seen twice\n", 0},
  };
}

// The names of {kubeadm}'s kubeconfigs, each with a client certificate of
// that name; other.conf is none.
const char* const kKubeconfigs[] = {"admin.conf",   "bootstrap.conf",   "controller-manager.conf",
                                    "flannel.kubeconfig", "kubelet.conf", "scheduler.conf",
                                    "super-admin.conf"};

std::string kubeadm_rows() {
  std::string out;
  for (const char* name : kKubeconfigs) {
    if (std::string(name) == "scheduler.conf") {
      out += valid("{kubeadm}" + kSep + "pki" + kSep + "ca.crt:1", "kube-ca");
    }
    out += valid("{kubeadm}" + kSep + name + " (kubeconfig/user/" + name + "):1", name);
  }
  return out + "8 certificates in 8 files: 8 valid\n";
}

// Trees without links, for every platform.
std::vector<WalkCase> tree_cases() {
  const std::string tree = "{tree}" + kSep;
  const std::string a = valid(tree + "a.pem:1", "a");
  const std::string b = valid(tree + "keep" + kSep + "b.pem:1", "b");
  const std::string c = valid(tree + "skip" + kSep + "c.pem:1", "c");
  const std::string dup = "{dup}" + kSep;
  const std::string junk =
      row("no-certificate", "-", "-", dup + "junk1.crt", "no certificate block") +
      row("no-certificate", "-", "-", dup + "junk2.crt", "no certificate block");
  return {
      {"excluded_directory_is_not_entered", {"--exclude", "skip", "{tree}"},
       a + b + "2 certificates in 2 files: 2 valid; 1 excluded\n", 0},
      {"pattern_with_a_slash_matches_the_path_below_the_operand", {"--exclude", "keep/*.pem", "{tree}"},
       a + c + "2 certificates in 2 files: 2 valid; 1 excluded\n", 0},
      {"pattern_with_a_slash_starts_below_the_operand", {"--exclude", "*/c.pem", "--exclude", "tree/a.pem", "{tree}"},
       a + b + "2 certificates in 2 files: 2 valid; 1 excluded\n", 0},
      {"every_pattern_given_applies", {"--exclude", "skip", "--exclude=a.pem", "{tree}"},
       b + "1 certificate in 1 file: 1 valid; 2 excluded\n", 0},
      {"operand_is_never_excluded", {"--exclude", "a.pem", "--exclude", "tree", "{tree}/a.pem", "{tree}"},
       valid("{tree}/a.pem:1", "a") + b + c + "3 certificates in 3 files: 3 valid; 1 excluded\n", 0},
      // notes.txt is not read in any case, so it is not counted.
      {"directory_with_everything_excluded_says_so", {"--exclude", "*", "{tree}"},
       row("no-certificate", "-", "-", "{tree}", "no file but those --exclude left out") +
           "0 certificates in 0 files; 1 no-certificate; 3 excluded\n", 1},
      {"quiet_run_with_exclusions_prints_nothing", {"--quiet", "--exclude", "skip", "{tree}"}, "", 0},
      {"file_named_twice_is_read_once", {"{tree}/a.pem", "{tree}/a.pem"},
       valid("{tree}/a.pem:1", "a") + "1 certificate in 1 file: 1 valid; 1 seen twice\n", 0},
      {"hashed_names_are_certificate_files", {"{hashed}"},
       valid("{hashed}" + kSep + "0123ABCD.1:1", "h1") + valid("{hashed}" + kSep + "0123abcd.0:1", "h0") +
           row("valid", "200", iso_time(kT0 + kNotAfter), "{hashed}" + kSep + "0123abcd.r0:1", "CRL CN=h0") +
           "2 certificates in 3 files: 2 valid; 1 CRL: 1 valid\n", 0},
      // OpenVPN's server directory: the CRL beside the CA, a key, the
      // Diffie-Hellman parameters and the TLS key, which are no problem.
      {"openvpn_crl_beside_the_ca_is_read", {"{openvpn}"},
       valid("{openvpn}" + kSep + "ca.crt:1", "openvpn-ca") +
           row("valid", "200", iso_time(kT0 + kNotAfter), "{openvpn}" + kSep + "crl.pem:1", "CRL CN=openvpn-ca") +
           valid("{openvpn}" + kSep + "server.crt:1", "server") +
           "2 certificates in 4 files: 2 valid; 1 CRL: 1 valid\n", 0},
      {"openvpn_expired_crl_fails", {"--days", "0", "{openvpn-expired}"},
       row("expired", "-1", iso_time(kT0 - 3600), "{openvpn-expired}" + kSep + "crl.pem:1", "CRL CN=openvpn-ca") +
           "0 certificates in 1 file; 1 CRL: 1 expired\n", 1},
      {"openvpn_prometheus_names_the_crl_by_its_issuer", {"--format", "prometheus", "{openvpn}"},
       kSep + "crl.pem\",block=\"1\",issuer=\"CN=openvpn-ca\"} " + std::to_string(kT0 + kNotAfter) + "\n",
       0, Compare::contains},
      {"openvpn_nagios_counts_the_crl", {"--format", "nagios", "{openvpn-expired}"},
       "CERTS CRITICAL - 1 expired", 2, Compare::verdict},
      // Java's stores by their extensions, in any case, and its trust store
      // by its own name alone.
      // Each certificate names its entry's alias, "a".
      {"java_keystores_are_certificate_files", {"{java}"},
       valid("{java}" + kSep + "a.jks (a):1", "a.jks") + valid("{java}" + kSep + "b.JCEKS (a):1", "b.JCEKS") +
           valid("{java}" + kSep + "c.keystore (a):1", "c.keystore") +
           valid("{java}" + kSep + "cacerts (a):1", "cacerts") +
           valid("{java}" + kSep + "d.truststore (a):1", "d.truststore") + "5 certificates in 6 files: 5 valid\n",
       0},
      // A store of secret keys alone is passed over in a walk, as a file
      // of PEM keys is, and named as an operand.
      {"java_store_of_secret_keys_has_no_certificate", {"{java}/e.jceks"},
       row("no-certificate", "-", "-", "{java}/e.jceks", "Java keystore (JCEKS) without a certificate") +
           "0 certificates in 1 file; 1 no-certificate\n",
       1},
      // Kubernetes files by their extensions and a kubeconfig by its name;
      // the file it names is read from its directory, not walked, and the
      // manifests that hold no certificate are passed over.
      {"kubernetes_files_give_their_items", {"{kube}"},
       valid("{kube}" + kSep + "config (kubeconfig/cluster/k):1", "kube-ca") +
           valid("{kube}" + kSep + "secret.yaml (Secret/web/web-tls:tls.crt):1", "kube-tls") +
           "2 certificates in 5 files: 2 valid\n",
       0},
      // A named file is read by its content: a manifest that holds no
      // Kubernetes object is text without a certificate block; one that holds
      // a Secret without a certificate says so.
      {"manifest_operand_without_a_secret_has_no_certificate_block", {"{kube}/deploy.yml"},
       row("no-certificate", "-", "-", "{kube}/deploy.yml", "no certificate block") +
           "0 certificates in 1 file; 1 no-certificate\n",
       1},
      {"secret_operand_without_a_certificate_names_what_it_lacks", {"{kube-token}/token.yaml"},
       row("no-certificate", "-", "-", "{kube-token}/token.yaml", "no Secret or kubeconfig with a certificate") +
           "0 certificates in 1 file; 1 no-certificate\n",
       1},
      {"secrets_on_standard_input_give_their_items", {"-"},
       valid("- (Secret/web/web-tls:tls.crt):1", "kube-tls") + "1 certificate in 1 file: 1 valid\n", 0,
       Compare::whole, "kube/secret.yaml"},
      // A walk reads a file by a certificate's name for its certificates
      // alone: the JSON a failed download saved, in UTF-8 or in UTF-16
      // without a byte order mark, and a YAML list, are named; a .json that
      // is something else is passed over. A PEM file in UTF-16 without a
      // mark is read.
      {"certificate_names_holding_yaml_or_json_say_why", {"{named}"},
       row("no-certificate", "-", "-", "{named}" + kSep + "download.pem", "no certificate block") +
           row("no-certificate", "-", "-", "{named}" + kSep + "list.cer", "no certificate block") +
           valid("{named}" + kSep + "ok.pem:1", "ok") +
           valid("{named}" + kSep + "ok16.crt:1", "ok16") +
           row("no-certificate", "-", "-", "{named}" + kSep + "utf16.crt", "no certificate block") +
           "2 certificates in 6 files: 2 valid; 3 no-certificate\n",
       1},
      {"certificate_names_holding_json_are_nagios_critical", {"--format", "nagios", "{named}"},
       "CERTS CRITICAL - 2 ok, 3 no-certificate", 2, Compare::verdict},
      // kubeadm's kubeconfigs by their names, *.kubeconfig, and any other
      // *.conf whose start shows a kubeconfig, in YAML or JSON; a .conf of
      // something else is passed over.
      {"kubeadm_tree_reads_every_kubeconfig", {"{kubeadm}"}, kubeadm_rows(), 0},
      // Java's trust store by its name only when it is a store: Debian's
      // /etc/default/cacerts is a shell file.
      {"cacerts_is_read_only_when_it_is_a_store", {"{etc}"},
       valid("{etc}" + kSep + "pki" + kSep + "cacerts:1", "pem-root") +
           valid("{etc}" + kSep + "ssl" + kSep + "java" + kSep + "cacerts (a):1", "java-root") +
           "2 certificates in 2 files: 2 valid\n",
       0},
      {"cacerts_shell_file_is_no_nagios_problem", {"--format", "nagios", "{etc}"}, "CERTS OK - 2 ok", 0,
       Compare::verdict},
      {"certificate_in_two_files_is_reported_twice", {"{dup}"},
       junk + valid(dup + "one.pem:1", "a") + valid(dup + "two.pem:1", "a") + valid(dup + "two.pem:2", "b") +
           "3 certificates in 4 files: 3 valid; 2 no-certificate\n", 1},
      // Records that are not certificates are never left out.
      {"unique_reports_a_certificate_once", {"--unique", "{dup}"},
       junk + valid(dup + "one.pem:1", "a") + valid(dup + "two.pem:2", "b") +
           "2 certificates in 4 files: 2 valid; 2 no-certificate; 1 repeated\n", 1},
      {"unique_json_ends_with_the_summary", {"--json", "--unique", "{dup}"},
       R"({"summary":{"certificates":2,"files_read":4,"excluded":0,"seen_twice":0,"repeated":1}})"
       "\n", 1, Compare::last_line},
      {"unique_prometheus_counts_the_repeated", {"--format", "prometheus", "--unique", "{dup}"},
       "zarncert_repeated 1\n", 1, Compare::contains},
  };
}

std::vector<WalkCase> all_cases() {
  std::vector<WalkCase> cases = tree_cases();
  for (const auto& more : {certbot_cases(), kubernetes_cases(), store_cases()}) {
    cases.insert(cases.end(), more.begin(), more.end());
  }
  return cases;
}

class ReportWalkTest : public ::testing::TestWithParam<WalkCase> {
 protected:
  static void SetUpTestSuite() {
    dir_ = make_temp_dir();
    key_ = make_key().release();
    make_trees();
    if (!target_is_windows()) {
      make_linked_trees();
    }
  }
  static void TearDownTestSuite() {
    EVP_PKEY_free(key_);
    remove_tree(dir_);
  }

  static std::string at(const std::string& name) { return dir_ + "/" + name; }

  static X509Ptr cert(const std::string& cn, const X509* issuer = nullptr) {
    return make_cert({.subject = cn,
                      .issuer = issuer,
                      .key = key_,
                      .is_ca = issuer == nullptr,
                      .raw_not_before = generalized_time(kT0 - kDay),
                      .raw_not_after = generalized_time(kT0 + kNotAfter)});
  }

  // A CRL of the issuer, whose key is key_, with its nextUpdate that many
  // seconds from the suite's start.
  static certcheck::CrlPtr crl(const X509* issuer, long next_update) {
    return make_crl({.issuer = issuer,
                     .issuer_key = key_,
                     .raw_this_update = generalized_time(kT0 - kDay),
                     .raw_next_update = generalized_time(kT0 + next_update)});
  }

  static void make_trees() {
    write_file(at("tree/a.pem"), to_pem(cert("a").get()));
    write_file(at("tree/keep/b.pem"), to_pem(cert("b").get()));
    write_file(at("tree/skip/c.pem"), to_pem(cert("c").get()));
    write_file(at("tree/notes.txt"), "read me\n");
    // Only HHHHHHHH.N and HHHHHHHH.rN, in either case, are hashed names.
    write_file(at("hashed/0123abcd.0"), to_pem(cert("h0").get()));
    write_file(at("hashed/0123ABCD.1"), to_pem(cert("h1").get()));
    for (const char* other : {"0123abcd.r", "0123abcd.s0", "0123abcd", "0123abc.0", "0123abcd.0x", "0123abcg.0"}) {
      write_file(at(std::string("hashed/") + other), to_pem(cert(other).get()));
    }
    write_file(at("hashed/0123abcd.r0"), crl_to_pem(crl(cert("h0").get(), kNotAfter).get()));
    // OpenVPN
    const X509Ptr vpn_ca = cert("openvpn-ca");
    write_file(at("openvpn/ca.crt"), to_pem(vpn_ca.get()));
    write_file(at("openvpn/server.crt"), to_pem(cert("server", vpn_ca.get()).get()));
    write_file(at("openvpn/server.key"), key_to_pem(key_));
    write_file(at("openvpn/crl.pem"), crl_to_pem(crl(vpn_ca.get(), kNotAfter).get()));
    write_file(at("openvpn/dh.pem"), "-----BEGIN DH PARAMETERS-----\nMAYCAQACAQI=\n-----END DH PARAMETERS-----\n");
    write_file(at("openvpn/ta.key"), "-----BEGIN OpenVPN Static key V1-----\n00\n-----END OpenVPN Static key V1-----\n");
    write_file(at("openvpn-expired/crl.pem"), crl_to_pem(crl(vpn_ca.get(), -3600).get()));
    for (const char* name : {"a.jks", "b.JCEKS", "c.keystore", "d.truststore", "cacerts", "cacerts.old", "my-cacerts"}) {
      write_file(at(std::string("java/") + name),
                 to_keystore({{.certificates = {to_der(cert(name).get())}}}, {.jceks = name[0] == 'b'}));
    }
    write_file(at("java/e.jceks"),
               to_keystore({{.kind = KeystoreEntry::secret, .certificates = {sealed_key_object()}}}, {.jceks = true}));
    write_file(at("kube/secret.yaml"), "apiVersion: v1\nkind: Secret\nmetadata:\n  name: web-tls\n"
                                       "  namespace: web\ndata:\n  tls.crt: " +
                                           to_base64(to_pem(cert("kube-tls").get())) + "\n");
    write_file(at("kube/config"), "apiVersion: v1\nkind: Config\nclusters:\n- name: k\n  cluster:\n"
                                  "    certificate-authority: pki/ca.bin\n");
    write_file(at("kube/pki/ca.bin"), to_pem(cert("kube-ca").get()));
    write_file(at("kube/deploy.yml"), "apiVersion: apps/v1\nkind: Deployment\nspec: {replicas: 1}\n");
    write_file(at("kube/package.json"), "{\"name\": \"web\"}\n");
    write_file(at("kube/repo/.git/config"), "[core]\n\trepositoryformatversion = 0\n");
    const std::string a = to_pem(cert("a").get());
    write_file(at("dup/one.pem"), a);
    write_file(at("dup/two.pem"), a + to_pem(cert("b").get()));
    write_file(at("dup/junk1.crt"), "<html>not found</html>\n");
    write_file(at("dup/junk2.crt"), "<html>not found</html>\n");
    write_file(at("kube-token/token.yaml"),
               "apiVersion: v1\nkind: Secret\nmetadata:\n  name: token\ndata:\n  token: dG9rZW4=\n");
    make_named_tree();
  }

  // Files by certificates' names that hold YAML or JSON, a kubeadm tree, and
  // the files named cacerts of a Debian machine with Java.
  static void make_named_tree() {
    const std::string download_error = R"({"errors":["permission denied"]})" "\n";
    write_file(at("named/download.pem"), download_error);
    write_file(at("named/utf16.crt"), utf16(download_error, false).substr(2));
    write_file(at("named/list.cer"), "- a\n- b\n");
    write_file(at("named/ok.pem"), to_pem(cert("ok").get()));
    write_file(at("named/ok16.crt"), utf16(to_pem(cert("ok16").get()), false).substr(2));
    write_file(at("named/web.json"), "{\"name\": \"web\"}\n");
    for (const char* name : kKubeconfigs) {
      const std::string data = to_base64(to_pem(cert(name).get()));
      const bool json = std::string(name) == "bootstrap.conf";
      write_file(at(std::string("kubeadm/") + name),
                 json ? std::string("{\n  \"apiVersion\": \"v1\",\n  \"clusters\": [],\n  \"kind\": \"Config\",\n") +
                            "  \"users\": [{\"name\": \"" + name + "\", \"user\": {\"client-certificate-data\": \"" +
                            data + "\"}}]\n}\n"
                      : std::string("apiVersion: v1\nclusters:\n- cluster:\n    server: https://127.0.0.1:6443\n") +
                            "  name: kubernetes\nkind: Config\nusers:\n- name: " + name +
                            "\n  user:\n    client-certificate-data: " + data + "\n");
    }
    write_file(at("kubeadm/other.conf"), "# kind: Config\nclusters = 3\n");
    write_file(at("kubeadm/pki/ca.crt"), to_pem(cert("kube-ca").get()));
    write_file(at("etc/default/cacerts"),
               "# Generate /etc/ssl/certs/java/cacerts from the certificates\ncacerts_updates=yes\n");
    write_file(at("etc/pki/cacerts"), "# the roots\n" + to_pem(cert("pem-root").get()));
    write_file(at("etc/ssl/java/cacerts"), to_keystore({{.certificates = {to_der(cert("java-root").get())}}}, {}));
  }

  static void make_linked_trees() {
    // certbot
    const X509Ptr ca = cert("le-ca");
    const std::string leaf = to_pem(cert("example.org", ca.get()).get());
    const std::string chain = to_pem(ca.get());
    const std::string archive = at("le/archive/example.org/");
    write_file(archive + "cert1.pem", leaf);
    write_file(archive + "chain1.pem", chain);
    write_file(archive + "fullchain1.pem", leaf + chain);
    write_file(archive + "privkey1.pem", key_to_pem(key_));
    fs::create_directories(at("le/live/example.org"));
    write_file(at("le/live/README"), "certbot's note\n");
    for (const char* name : {"cert", "chain", "fullchain", "privkey"}) {
      fs::create_symlink(std::string("../../archive/example.org/") + name + "1.pem",
                         at("le/live/example.org/") + name + ".pem");
    }
    readable_by_all(dir_);
    fs::permissions(archive + "privkey1.pem",
                    geteuid() == 0 ? fs::perms::owner_read | fs::perms::owner_write : fs::perms::none);
    // Kubernetes
    const X509Ptr k8s_ca = cert("k8s-ca");
    write_file(at("k8s/..2026_12_17_10_00_00.123/ca.crt"), to_pem(k8s_ca.get()));
    write_file(at("k8s/..2026_12_17_10_00_00.123/tls.crt"), to_pem(cert("tls", k8s_ca.get()).get()));
    fs::create_directory_symlink("..2026_12_17_10_00_00.123", at("k8s/..data"));
    fs::create_symlink("..data/ca.crt", at("k8s/ca.crt"));
    fs::create_symlink("..data/tls.crt", at("k8s/tls.crt"));
    // A root store: each root a file elsewhere, linked by its name and by
    // its hash, and a bundle of them all.
    std::string bundle;
    for (const char* r : kRoots) {
      const std::string root = to_pem(cert(std::string("Root ") + r).get());
      const std::string file = std::string("root-") + r + ".crt";
      write_file(at("ssl/share/" + file), root);
      bundle += root;
      fs::create_directories(at("ssl/certs"));
      fs::create_symlink("../share/" + file, at(std::string("ssl/certs/Root_") + r + ".pem"));
      fs::create_symlink(std::string("Root_") + r + ".pem",
                         at("ssl/certs/" + subject_hash(std::string("Root ") + r) + ".0"));
    }
    write_file(at("ssl/certs/ca-certificates.crt"), bundle);
    write_file(at("rehash/zz-root.pem"), to_pem(cert("zz").get()));
    write_file(at("rehash/11111111.0"), to_pem(cert("own").get()));
    fs::create_symlink("zz-root.pem", at("rehash/00000000.0"));
  }

  // Directories 0755 and files 0644, whatever the umask, so another user can
  // walk the tree.
  static void readable_by_all(const std::string& top) {
    const fs::perms dir = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                          fs::perms::others_read | fs::perms::others_exec;
    const fs::perms file = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                           fs::perms::others_read;
    fs::permissions(top, dir);
    for (const auto& e : fs::recursive_directory_iterator(top)) {
      if (!e.is_symlink()) {
        fs::permissions(e.path(), e.is_directory() ? dir : file);
      }
    }
  }

  static inline std::string dir_;
  static inline EVP_PKEY* key_ = nullptr;
};

TEST_P(ReportWalkTest, Run) {
  const WalkCase& c = GetParam();
  if (c.name.rfind("posix_", 0) == 0 && target_is_windows()) {
    GTEST_SKIP() << "links and permissions";
  }
  ProgramForOthers program{report_exe(), ""};
  RunOptions run;
  if (as_another_user(c)) {
    program = program_for_others_in(program.exe, dir_);
    if (!program.why_not.empty()) {
      GTEST_SKIP() << program.why_not;
    }
    run.prefix = as_nobody_prefix();
  }
  if (!c.stdin_file.empty()) {
    run.stdin_path = dir_ + "/" + c.stdin_file;
  }
  const RunResult r = run_row(
      program.exe, c.args, dir_, [](const std::string&) {}, run);
  // The JSON summary line names no file, and its braces are no placeholders.
  const std::string want = c.compare == Compare::last_line ? c.out : with_placeholders(c.out, dir_);
  switch (c.compare) {
    case Compare::whole:
      EXPECT_EQ(r.out, want) << "standard output";
      break;
    case Compare::last_line:
      EXPECT_EQ(last_line(r.out), want) << "standard output";
      break;
    case Compare::contains:
      EXPECT_NE(r.out.find(want), std::string::npos) << r.out;
      break;
    case Compare::verdict:
      EXPECT_EQ(r.out.substr(0, r.out.find(" |")), want) << r.out;
      break;
  }
  EXPECT_EQ(r.err, "") << "standard error";
  EXPECT_EQ(r.status, c.status) << "exit status";
}

INSTANTIATE_TEST_SUITE_P(Report, ReportWalkTest, ::testing::ValuesIn(all_cases()),
                         [](const auto& param_info) { return param_info.param.name; });

}  // namespace
