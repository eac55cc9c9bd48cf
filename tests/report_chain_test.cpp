// Runs the built zarncertreport with --chain on files of minted chains and
// checks its records exactly: every verdict a client can reach, the notes,
// the earliest expiry on the path, a key beside the chain, --name, and
// anchors from --ca in each form or from the system's locations.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <ctime>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/e2e_runner.h"
#include "support/temp_dir.h"
#include "support/test_pki.h"

namespace {

using namespace test_pki;

std::string report_exe() {
  return program_under_test("ZCU_REPORT_EXE", ZCU_REPORT_EXE);
}

// A certificate with the days it has left, half a day from a boundary.
struct Minted {
  X509Ptr cert;
  // The whole days left that the records must print for this certificate.
  long days = 0;
  std::string subject;
};

// Mints a certificate with `days` whole days left. notAfter is set half a day past that mark, so
// days=200 puts it 200.5 days ahead and days=-1 puts it half a day in the past. not_before
// defaults to a day ago. Rows whose notAfter lies further back pass an earlier not_before so that
// it stays before notAfter. A CA gets keyCertSign and cRLSign; a leaf gets no key usage.
Minted mint(const std::string& cn, long days, const X509* issuer, EVP_PKEY* key,
            EVP_PKEY* issuer_key, bool ca, long serial,
            const std::string& san = "", const std::string& aia = "",
            long not_before = -kDay) {
  Minted m;
  m.days = days;
  m.subject = "CN=" + cn;
  m.cert = make_cert({.subject = cn,
                      .issuer = issuer,
                      .key = key,
                      .issuer_key = issuer_key,
                      .is_ca = ca,
                      .key_usage = ca ? "keyCertSign,cRLSign" : "",
                      .not_before = not_before,
                      .not_after = days * kDay + kDay / 2,
                      .serial = serial,
                      .subject_alt_name = san,
                      .ca_issuers = aia});
  return m;
}

KeyPtr make_ed25519_key() {
  return KeyPtr(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
}

// The PKI of the rows, minted once.
struct Pki {
  // Members are initialized in declaration order. Every key therefore exists before the
  // certificates below use it, and each issuer is minted before anything it signs.
  KeyPtr root_key = make_key(), inter_key = make_key(), leaf_key = make_key();
  KeyPtr other_key = make_key(), old_key = make_key(), new_key = make_key();
  KeyPtr rsa_key = make_rsa_key(), ed_key = make_ed25519_key();
  Minted root =
      mint("Example Root", 3000, nullptr, root_key.get(), nullptr, true, 1);
  Minted inter = mint("Example Intermediate", 400, root.cert.get(),
                      inter_key.get(), root_key.get(), true, 2);
  Minted leaf =
      mint("www.example.test", 200, inter.cert.get(), leaf_key.get(),
           inter_key.get(), false, 3, "DNS:www.example.test,IP:192.0.2.1");
  Minted leaf_aia =
      mint("aia.example.test", 200, inter.cert.get(), leaf_key.get(),
           inter_key.get(), false, 4, "DNS:aia.example.test",
           "http://127.0.0.1:9/intermediate.der");
  // soon and gone hold inter_key, the key of inter, so leaves signed with inter_key verify under
  // them too. Only their subjects and validity differ from inter's. All serials in the struct are
  // distinct.
  Minted soon = mint("Soon Intermediate", 10, root.cert.get(), inter_key.get(),
                     root_key.get(), true, 5);
  Minted leaf_soon =
      mint("soon.example.test", 200, soon.cert.get(), leaf_key.get(),
           inter_key.get(), false, 6, "DNS:soon.example.test");
  // not_before is thirty days back and notAfter half a day back, so the window is valid but over.
  Minted gone =
      mint("Expired Intermediate", -1, root.cert.get(), inter_key.get(),
           root_key.get(), true, 7, "", "", -30 * kDay);
  Minted leaf_gone =
      mint("gone.example.test", 200, gone.cert.get(), leaf_key.get(),
           inter_key.get(), false, 8, "DNS:gone.example.test");
  Minted other =
      mint("Other Root", 3000, nullptr, other_key.get(), nullptr, true, 9);
  Minted leaf_other =
      mint("other.example.test", 200, other.cert.get(), leaf_key.get(),
           other_key.get(), false, 10, "DNS:other.example.test");
  Minted self = mint("self.example.test", 200, nullptr, leaf_key.get(), nullptr,
                     false, 11, "DNS:self.example.test");
  Minted wild = mint("wild.example.test", 200, inter.cert.get(), leaf_key.get(),
                     inter_key.get(), false, 12, "DNS:*.example.test");
  // The cross-sign: the new root's key certified by an old root, both
  // expired, beside the new root itself.
  Minted old_root = mint("Old Root", -10, nullptr, old_key.get(), nullptr, true,
                         13, "", "", -900 * kDay);
  Minted new_root =
      mint("New Root", 3000, nullptr, new_key.get(), nullptr, true, 14);
  // The cross has new_root's subject and key, so new_inter's signature checks under either one.
  // The anchor given decides which one a path takes.
  Minted cross = mint("New Root", -5, old_root.cert.get(), new_key.get(),
                      old_key.get(), true, 15, "", "", -800 * kDay);
  Minted new_inter = mint("New Intermediate", 400, new_root.cert.get(),
                          inter_key.get(), new_key.get(), true, 16);
  Minted new_leaf =
      mint("new.example.test", 200, new_inter.cert.get(), leaf_key.get(),
           inter_key.get(), false, 17, "DNS:new.example.test");
  // Signed directly by the expired old root, for the row whose anchor is itself expired.
  Minted old_leaf =
      mint("legacy.example.test", 200, old_root.cert.get(), leaf_key.get(),
           old_key.get(), false, 20, "DNS:legacy.example.test");
  // rsa_leaf and ed_leaf carry keys of other types, so the key-beside-the-chain rows can match
  // each type.
  Minted rsa_leaf =
      mint("rsa.example.test", 200, inter.cert.get(), rsa_key.get(),
           inter_key.get(), false, 18, "DNS:rsa.example.test");
  Minted ed_leaf = mint("ed.example.test", 200, inter.cert.get(), ed_key.get(),
                        inter_key.get(), false, 19, "DNS:ed.example.test");
  // Five days left is under cert_row's 30-day line, so this leaf is "expiring".
  Minted leaf_five =
      mint("five.example.test", 5, inter.cert.get(), leaf_key.get(),
           inter_key.get(), false, 21, "DNS:five.example.test");
  Minted client = mint("admin", 300, inter.cert.get(), leaf_key.get(),
                       inter_key.get(), false, 22);
  // An OpenVPN client's: clientAuth alone.
  Minted client_only = [this] {
    // mint fills in days and subject, then the certificate is replaced by one with clientAuth as
    // its only extended key usage, keeping the issuer, validity and serial. The lambda captures
    // this to read members declared above it.
    Minted m = mint("vpn-client", 300, inter.cert.get(), leaf_key.get(),
                    inter_key.get(), false, 23);
    m.cert = make_cert({.subject = "vpn-client",
                        .issuer = inter.cert.get(),
                        .key = leaf_key.get(),
                        .issuer_key = inter_key.get(),
                        .not_before = -kDay,
                        .not_after = 300 * kDay + kDay / 2,
                        .serial = 23,
                        .extended_key_usage = "clientAuth"});
    return m;
  }();
};

// One Pki per process, built on first call. A function-local static is initialized once, even
// across threads. The case lambdas call pki() only when a test runs, so chain_cases() can be built
// at instantiation without minting anything.
const Pki& pki() {
  static const Pki minted;
  return minted;
}

// Concatenates the PEM texts in the order given, repeats included. The records number blocks from
// 1 in file order, so order decides every expected row.
std::string pem(std::initializer_list<const Minted*> certs) {
  std::string text;
  for (const Minted* m : certs) {
    text += to_pem(m->cert.get());
  }
  return text;
}

// A Secret as kubectl writes it: ca.crt before tls.crt, then tls.key.
std::string secret(const std::string& name, const std::string& ca,
                   const std::string& tls) {
  // tls.key is always the leaf key, whatever tls.crt holds. The namespace is fixed at shop, which
  // the record paths such as "Secret/shop/web-tls:tls.crt" carry.
  return "apiVersion: v1\nkind: Secret\nmetadata:\n  name: " + name +
         "\n  namespace: shop\ntype: kubernetes.io/tls\ndata:\n  ca.crt: " +
         to_base64(ca) + "\n  tls.crt: " + to_base64(tls) +
         "\n  tls.key: " + to_base64(key_to_pem(pki().leaf_key.get())) + "\n";
}

// The certificate's own notAfter, as the records write it.
std::string iso(const Minted& m) {
  // The return values are ignored. The format gives 20 characters, such as YYYY-MM-DDThh:mm:ssZ,
  // which fits the 32-byte buffer.
  std::tm tm{};
  (void)ASN1_TIME_to_tm(X509_get0_notAfter(m.cert.get()), &tm);
  char text[32];
  (void)std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

// The row of a certificate at its block of the file.
std::string cert_row(const Minted& m, const std::string& file, int block,
                     bool on_path = true) {
  // Days below 0 are expired and below 30 are expiring. For example, gone (-1) is expired, soon
  // (10) and leaf_five (5) are expiring, and 200 is valid. When on_path is false, " (not on the
  // path)" is appended to the subject.
  const std::string status = m.days < 0    ? "expired"
                             : m.days < 30 ? "expiring"
                                           : "valid";
  return row(status, std::to_string(m.days), iso(m),
             file + ":" + std::to_string(block),
             m.subject + (on_path ? "" : " (not on the path)"));
}

// A text indented for a YAML block.
std::string indented(const std::string& text, const std::string& by) {
  std::string out;
  size_t from = 0;
  // Only text up to the last newline is copied, so a final line without '\n' is dropped. secret()
  // always ends in one.
  for (size_t nl; (nl = text.find('\n', from)) != std::string::npos;
       from = nl + 1) {
    out += by + text.substr(from, nl + 1 - from);
  }
  return out;
}

// The row of a chain: its status, the earliest expiry on its path, and its
// reason or notes.
std::string chain_row(const std::string& status, const Minted& limit,
                      const std::string& file, const std::string& reason) {
  std::string word = "chain " + status;
  // Pads "chain <status>" to 19 characters, the length of "chain name-mismatch". "chain valid"
  // (11) gets 8 spaces, and a longer word gets none.
  word.append(word.size() < 19 ? 19 - word.size() : 0, ' ');
  // The fixed parts take 19 + 8 + 20 characters, four spaces, a newline and a NUL, 53 bytes in
  // all, so 64 plus the file and reason lengths is enough. Days are right-aligned in 8 columns and
  // the date is left-aligned in 20.
  std::vector<char> line(64 + file.size() + reason.size());
  std::snprintf(line.data(), line.size(), "%s %8s %-20s %s %s\n", word.c_str(),
                std::to_string(limit.days).c_str(), iso(limit).c_str(),
                file.c_str(), reason.c_str());
  return line.data();
}

// One table row. Files map a path under the temp dir to a function that builds its content, and
// out builds the exact stdout, so nothing is minted until the test runs. status is the exit code;
// Run also requires stderr to be non-empty for 2 and empty otherwise.
struct ChainCase {
  std::string name;
  std::map<std::string, std::function<std::string()>> files;
  std::vector<std::string> args;
  std::function<std::string()> out;
  int status;
};

// The expected reason when only the leaf is sent: the verifier's error at depth 0, then the issuer
// missing from the file.
const std::string kMissing =
    "unable to get local issuer certificate at depth 0 (CN=www.example.test): "
    "the issuer "
    "CN=Example Intermediate was not sent";

// The summary of a run of one chain.
std::string summary(const std::string& certs, const std::string& chain) {
  // Summary wording for a run with exactly one chain.
  return certs + "; 1 chain: 1 " + chain + "\n";
}

std::vector<ChainCase> chain_cases() {
  return {
      {"complete_chain",
       {{"chain.pem",
         [] {
           return pem({&pki().leaf, &pki().inter});
         }},
        {"root.pem", [] { return pem({&pki().root}); }}},
       {"--chain", "--ca", "root.pem", "chain.pem"},
       [] {
         // The chain row takes its days and date from the leaf, the earliest notAfter on this
         // path. "-" stands for no reason and no notes.
         return cert_row(pki().leaf, "chain.pem", 1) +
                cert_row(pki().inter, "chain.pem", 2) +
                chain_row("valid", pki().leaf, "chain.pem", "-") +
                summary("2 certificates in 1 file: 2 valid", "valid");
       },
       0},
      {"missing_intermediate_is_incomplete_and_named",
       {{"leaf.pem", [] { return pem({&pki().leaf}); }},
        {"root.pem", [] { return pem({&pki().root}); }}},
       {"--chain", "--ca", "root.pem", "leaf.pem"},
       [] {
         return cert_row(pki().leaf, "leaf.pem", 1) +
                chain_row("incomplete", pki().leaf, "leaf.pem", kMissing) +
                summary("1 certificate in 1 file: 1 valid", "incomplete");
       },
       1},
      {"missing_intermediate_names_its_caissuers_url",
       {{"leaf.pem", [] { return pem({&pki().leaf_aia}); }},
        {"root.pem", [] { return pem({&pki().root}); }}},
       {"--chain", "--ca", "root.pem", "leaf.pem"},
       [] {
         // With a caIssuers URL in the leaf, the reason ends with that URL in parentheses.
         return cert_row(pki().leaf_aia, "leaf.pem", 1) +
                chain_row("incomplete", pki().leaf_aia, "leaf.pem",
                          "unable to get local issuer certificate at depth 0 "
                          "(CN=aia.example.test): "
                          "the issuer CN=Example Intermediate was not sent "
                          "(caIssuers "
                          "http://127.0.0.1:9/intermediate.der)") +
                summary("1 certificate in 1 file: 1 valid", "incomplete");
       },
       1},
      {"unknown_root_sent_is_untrusted",
       {{"chain.pem",
         [] {
           return pem({&pki().leaf_other, &pki().other});
         }},
        {"root.pem", [] { return pem({&pki().root}); }}},
       {"--chain", "--ca", "root.pem", "chain.pem"},
       [] {
         // The path ends at the sent Other Root, which is not a --ca anchor, so the verdict is
         // untrusted with the error at depth 1.
         return cert_row(pki().leaf_other, "chain.pem", 1) +
                cert_row(pki().other, "chain.pem", 2) +
                chain_row("untrusted", pki().leaf_other, "chain.pem",
                          "self-signed certificate in certificate chain at "
                          "depth 1 (CN=Other Root)") +
                summary("2 certificates in 1 file: 2 valid", "untrusted");
       },
       1},
      {"sent_out_of_order_root_sent_and_twice",
       {{"chain.pem",
         [] {
           return pem({&pki().leaf, &pki().root, &pki().inter, &pki().inter});
         }},
        {"root.pem", [] { return pem({&pki().root}); }}},
       {"--chain", "--ca", "root.pem", "chain.pem"},
       [] {
         // Every block keeps its own row, both copies of the intermediate included. The three
         // notes are joined with "; ", and the order of sending alone does not fail the chain.
         return cert_row(pki().leaf, "chain.pem", 1) +
                cert_row(pki().root, "chain.pem", 2) +
                cert_row(pki().inter, "chain.pem", 3) +
                cert_row(pki().inter, "chain.pem", 4) +
                chain_row("valid", pki().leaf, "chain.pem",
                          "sent out of order; root sent; sent twice: block 3") +
                summary("4 certificates in 1 file: 4 valid", "valid");
       },
       0},
      {"an_unrelated_certificate_is_sent_but_not_used",
       {{"chain.pem",
         [] {
           return pem({&pki().leaf, &pki().inter, &pki().self});
         }},
        {"root.pem", [] { return pem({&pki().root}); }}},
       {"--chain", "--ca", "root.pem", "chain.pem"},
       [] {
         // self lies on no path. Its row is marked and counted apart in the summary, and the chain
         // stays valid with status 0.
         return cert_row(pki().leaf, "chain.pem", 1) +
                cert_row(pki().inter, "chain.pem", 2) +
                cert_row(pki().self, "chain.pem", 3, false) +
                chain_row("valid", pki().leaf, "chain.pem",
                          "sent but not used: block 3, CN=self.example.test") +
                "3 certificates in 1 file: 2 valid, 1 not on the path; 1 "
                "chain: 1 valid\n";
       },
       0},
      {"an_intermediate_that_expires_first_limits_the_chain",
       {{"chain.pem",
         [] {
           return pem({&pki().leaf_soon, &pki().soon});
         }},
        {"root.pem", [] { return pem({&pki().root}); }}},
       {"--chain", "--ca", "root.pem", "chain.pem"},
       [] {
         // soon's 10 days are fewer than the leaf's 200, so soon limits the chain, sets its status
         // and is named by block.
         return cert_row(pki().leaf_soon, "chain.pem", 1) +
                cert_row(pki().soon, "chain.pem", 2) +
                chain_row("expiring", pki().soon, "chain.pem",
                          "limited by block 2, CN=Soon Intermediate") +
                "2 certificates in 1 file: 1 valid, 1 expiring within 30 days; "
                "1 chain: 1 "
                "expiring within 30 days\n";
       },
       1},
      {"an_expired_intermediate",
       {{"chain.pem",
         [] {
           return pem({&pki().leaf_gone, &pki().gone});
         }},
        {"root.pem", [] { return pem({&pki().root}); }}},
       {"--chain", "--ca", "root.pem", "chain.pem"},
       [] {
         // The chain row shows gone's -1 days. The verifier's error comes first, then the limit
         // note.
         return cert_row(pki().leaf_gone, "chain.pem", 1) +
                cert_row(pki().gone, "chain.pem", 2) +
                chain_row("expired", pki().gone, "chain.pem",
                          "certificate has expired at depth 1 (CN=Expired "
                          "Intermediate); limited by "
                          "block 2, CN=Expired Intermediate") +
                "2 certificates in 1 file: 1 valid, 1 expired; 1 chain: 1 "
                "expired\n";
       },
       1},
      {"a_self_signed_leaf",
       {{"self.pem", [] { return pem({&pki().self}); }},
        {"root.pem", [] { return pem({&pki().root}); }}},
       {"--chain", "--ca", "root.pem", "self.pem"},
       [] {
         return cert_row(pki().self, "self.pem", 1) +
                chain_row("untrusted", pki().self, "self.pem",
                          "self-signed certificate at depth 0 "
                          "(CN=self.example.test)") +
                summary("1 certificate in 1 file: 1 valid", "untrusted");
       },
       1},
      {"cross_sign_with_the_new_root_trusted_is_valid",
       {{"chain.pem",
         [] {
           return pem({&pki().new_leaf, &pki().new_inter, &pki().cross});
         }},
        {"new.pem", [] { return pem({&pki().new_root}); }}},
       {"--chain", "--ca", "new.pem", "chain.pem"},
       [] {
         // With new_root as the anchor, the path runs new_leaf, new_inter, new_root, and the cross
         // goes unused. Its note adds the cross's expiry date, the first 10 characters of iso.
         return cert_row(pki().new_leaf, "chain.pem", 1) +
                cert_row(pki().new_inter, "chain.pem", 2) +
                cert_row(pki().cross, "chain.pem", 3, false) +
                chain_row("valid", pki().new_leaf, "chain.pem",
                          "sent but not used: block 3, CN=New Root, expired " +
                              iso(pki().cross).substr(0, 10)) +
                "3 certificates in 1 file: 2 valid, 1 not on the path; 1 "
                "chain: 1 valid\n";
       },
       0},
      {"cross_sign_with_only_the_old_root_is_expired_at_the_anchor",
       {{"chain.pem",
         [] {
           return pem({&pki().new_leaf, &pki().new_inter, &pki().cross});
         }},
        {"old.pem", [] { return pem({&pki().old_root}); }}},
       {"--chain", "--ca", "old.pem", "chain.pem"},
       [] {
         // With only old_root trusted, the path must run through the cross to old_root. Both
         // expired certificates are reported, at depths 2 and 3, and the anchor's -10 days are the
         // earliest on the path.
         return cert_row(pki().new_leaf, "chain.pem", 1) +
                cert_row(pki().new_inter, "chain.pem", 2) +
                cert_row(pki().cross, "chain.pem", 3) +
                chain_row("expired", pki().old_root, "chain.pem",
                          "certificate has expired at depth 2 (CN=New Root); "
                          "certificate has expired "
                          "at depth 3 (CN=Old Root); limited by anchor, CN=Old "
                          "Root") +
                "3 certificates in 1 file: 2 valid, 1 expired; 1 chain: 1 "
                "expired\n";
       },
       1},
      {"a_wrong_name",
       {{"chain.pem",
         [] {
           return pem({&pki().leaf, &pki().inter});
         }},
        {"root.pem", [] { return pem({&pki().root}); }}},
       {"--chain", "--ca", "root.pem", "--name", "other.example.test",
        "chain.pem"},
       [] {
         // The reason lists the names the certificate does hold, DNS and IP entries as written.
         return cert_row(pki().leaf, "chain.pem", 1) +
                cert_row(pki().inter, "chain.pem", 2) +
                chain_row("name-mismatch", pki().leaf, "chain.pem",
                          "name other.example.test not in the certificate "
                          "(DNS:www.example.test, "
                          "IP:192.0.2.1)") +
                summary("2 certificates in 1 file: 2 valid", "name-mismatch");
       },
       1},
      {"an_ip_address_against_the_ip_san",
       {{"chain.pem",
         [] {
           return pem({&pki().leaf, &pki().inter});
         }},
        {"root.pem", [] { return pem({&pki().root}); }}},
       {"--chain", "--ca", "root.pem", "--name", "192.0.2.1", "chain.pem"},
       [] {
         // An IP address given to --name is matched against the IP entry.
         return cert_row(pki().leaf, "chain.pem", 1) +
                cert_row(pki().inter, "chain.pem", 2) +
                chain_row("valid", pki().leaf, "chain.pem", "-") +
                summary("2 certificates in 1 file: 2 valid", "valid");
       },
       0},
      {"a_wildcard_that_matches",
       {{"chain.pem",
         [] {
           return pem({&pki().wild, &pki().inter});
         }},
        {"root.pem", [] { return pem({&pki().root}); }}},
       {"--chain", "--ca", "root.pem", "--name", "a.example.test", "chain.pem"},
       [] {
         return cert_row(pki().wild, "chain.pem", 1) +
                cert_row(pki().inter, "chain.pem", 2) +
                chain_row("valid", pki().wild, "chain.pem", "-") +
                summary("2 certificates in 1 file: 2 valid", "valid");
       },
       0},
      {"a_wildcard_covers_one_label_only",
       {{"chain.pem",
         [] {
           return pem({&pki().wild, &pki().inter});
         }},
        {"root.pem", [] { return pem({&pki().root}); }}},
       {"--chain", "--ca", "root.pem", "--name", "a.b.example.test",
        "chain.pem"},
       [] {
         // The wildcard covers a.example.test but not a.b.example.test, which has one label more.
         return cert_row(pki().wild, "chain.pem", 1) +
                cert_row(pki().inter, "chain.pem", 2) +
                chain_row("name-mismatch", pki().wild, "chain.pem",
                          "name a.b.example.test not in the certificate "
                          "(DNS:*.example.test)") +
                summary("2 certificates in 1 file: 2 valid", "name-mismatch");
       },
       1},
      {"an_expired_anchor_in_ca",
       {{"leaf.pem", [] { return pem({&pki().old_leaf}); }},
        {"old.pem", [] { return pem({&pki().old_root}); }}},
       {"--chain", "--ca", "old.pem", "leaf.pem"},
       [] {
         // The anchor itself has expired, so it limits the chain, and the error is reported at
         // depth 1.
         return cert_row(pki().old_leaf, "leaf.pem", 1) +
                chain_row("expired", pki().old_root, "leaf.pem",
                          "certificate has expired at depth 1 (CN=Old Root); "
                          "limited by anchor, "
                          "CN=Old Root") +
                summary("1 certificate in 1 file: 1 valid", "expired");
       },
       1},
      {"ca_as_der_pkcs7_and_a_directory",
       {{"chain.pem",
         [] {
           // Each of three chains is anchored by a different --ca form: the root as DER, Other
           // Root in PKCS#7 and New Root from a directory. With --quiet and every chain valid,
           // stdout is empty and the status is 0.
           return pem({&pki().leaf, &pki().inter});
         }},
        {"other.pem", [] { return pem({&pki().leaf_other}); }},
        {"new.pem",
         [] {
           return pem({&pki().new_leaf, &pki().new_inter});
         }},
        {"root.der", [] { return to_der(pki().root.cert.get()); }},
        {"other.p7b", [] { return to_pkcs7({pki().other.cert.get()}, false); }},
        {"anchors/new.crt", [] { return pem({&pki().new_root}); }}},
       {"--chain", "--quiet", "--ca", "root.der", "--ca", "other.p7b", "--ca",
        "anchors", "chain.pem", "other.pem", "new.pem"},
       [] { return std::string(); },
       0},
      // kubectl writes ca.crt first: the Secret's leaf is still its leaf,
      // and counts.
      {"a_secret_judges_tls_crt_with_its_ca_crt_offered",
       {{"secret.yaml",
         [] {
           // ca.crt becomes block 1 and tls.crt block 2. leaf_five's 5 days make the chain
           // expiring, with status 1, although block 1 is valid.
           return secret("web-tls", pem({&pki().inter}),
                         pem({&pki().leaf_five}));
         }},
        {"root.pem", [] { return pem({&pki().root}); }}},
       {"--chain", "--ca", "root.pem", "secret.yaml"},
       [] {
         return cert_row(pki().inter,
                         "secret.yaml (Secret/shop/web-tls:ca.crt)", 1) +
                cert_row(pki().leaf_five,
                         "secret.yaml (Secret/shop/web-tls:tls.crt)", 2) +
                chain_row("expiring", pki().leaf_five,
                          "secret.yaml (Secret/shop/web-tls:tls.crt)", "-") +
                "2 certificates in 1 file: 1 valid, 1 expiring within 30 "
                "days; 1 chain: 1 expiring within 30 days\n";
       },
       1},
      // Each Secret is its own chain; a stray certificate sent in one is
      // off that chain's path alone, and the notes count blocks as the
      // records do, past a value that gave none.
      {"a_list_of_secrets_is_a_chain_each",
       {{"secrets.yaml",
         [] {
           // The first item's tls.crt is not base64 and becomes unparsable block 1. The second
           // Secret is indented to sit in the list, and substr(2) drops its first line's indent so
           // that line follows "- ".
           return "apiVersion: v1\nkind: List\nitems:\n- kind: Secret\n"
                  "  metadata: {name: bad, namespace: shop}\n"
                  "  data: {tls.crt: '-----BEGIN'}\n- " +
                  indented(secret("web", pem({&pki().inter}),
                                  pem({&pki().leaf, &pki().self})),
                           "  ")
                      .substr(2);
         }},
        {"root.pem", [] { return pem({&pki().root}); }}},
       {"--chain", "--ca", "root.pem", "secrets.yaml"},
       [] {
         return row("unparsable", "-", "-",
                    "secrets.yaml (Secret/shop/bad:tls.crt):1", "not base64") +
                cert_row(pki().inter, "secrets.yaml (Secret/shop/web:ca.crt)",
                         2) +
                cert_row(pki().leaf, "secrets.yaml (Secret/shop/web:tls.crt)",
                         3) +
                cert_row(pki().self, "secrets.yaml (Secret/shop/web:tls.crt)",
                         4, false) +
                chain_row("valid", pki().leaf,
                          "secrets.yaml (Secret/shop/web:tls.crt)",
                          "sent but not used: block 4, CN=self.example.test") +
                "4 certificates in 1 file: 2 valid, 1 unparsable, 1 not on "
                "the path; 1 chain: 1 valid\n";
       },
       1},
      // A kubeconfig's certificates are each a record: a client
      // certificate is no server chain.
      {"a_kubeconfig_makes_no_chain",
       {{"config",
         [] {
           // Both certificates are records under their kubeconfig paths, and there is no chain
           // row, with status 0.
           return "apiVersion: v1\nkind: Config\nclusters:\n- name: prod\n"
                  "  cluster:\n    certificate-authority-data: " +
                  to_base64(pem({&pki().root})) +
                  "\nusers:\n- name: admin\n  user:\n"
                  "    client-certificate-data: " +
                  to_base64(pem({&pki().client})) + "\n";
         }},
        {"root.pem", [] { return pem({&pki().root}); }}},
       {"--chain", "--ca", "root.pem", "config"},
       [] {
         return cert_row(pki().root, "config (kubeconfig/cluster/prod)", 1) +
                cert_row(pki().client, "config (kubeconfig/user/admin)", 2) +
                "2 certificates in 1 file: 2 valid\n";
       },
       0},
      // A chain is what a server would send, unless a client's is asked
      // for: a client certificate passes as a client's alone.
      {"a_client_certificate_is_no_servers",
       {{"vpn.pem",
         [] {
           return pem({&pki().client_only, &pki().inter});
         }},
        {"root.pem", [] { return pem({&pki().root}); }}},
       {"--chain", "--ca", "root.pem", "vpn.pem"},
       [] {
         // Without --purpose, the chain is judged as a server's, so a clientAuth-only leaf fails
         // at depth 0.
         return cert_row(pki().client_only, "vpn.pem", 1) +
                cert_row(pki().inter, "vpn.pem", 2) +
                chain_row("untrusted", pki().client_only, "vpn.pem",
                          "unsuitable certificate purpose at depth 0 "
                          "(CN=vpn-client)") +
                "2 certificates in 1 file: 2 valid; 1 chain: 1 untrusted\n";
       },
       1},
      {"purpose_client_judges_a_clients_chain",
       {{"vpn.pem",
         [] {
           return pem({&pki().client_only, &pki().inter});
         }},
        {"root.pem", [] { return pem({&pki().root}); }}},
       {"--chain", "--purpose", "client", "--ca", "root.pem", "vpn.pem"},
       [] {
         // --purpose client judges the same file as a client's chain, and it passes.
         return cert_row(pki().client_only, "vpn.pem", 1) +
                cert_row(pki().inter, "vpn.pem", 2) +
                chain_row("valid", pki().client_only, "vpn.pem", "-") +
                "2 certificates in 1 file: 2 valid; 1 chain: 1 valid\n";
       },
       0},
      // A block that gave no certificate keeps its number in the notes.
      {"notes_name_blocks_as_the_records_do",
       {{"chain.pem",
         [] {
           // The damaged intermediate is block 2. The good intermediate and self keep numbers 3
           // and 4, and the note names block 4.
           return pem({&pki().leaf}) + damage(pem({&pki().inter})) +
                  pem({&pki().inter, &pki().self});
         }},
        {"root.pem", [] { return pem({&pki().root}); }}},
       {"--chain", "--ca", "root.pem", "chain.pem"},
       [] {
         return cert_row(pki().leaf, "chain.pem", 1) +
                row("unparsable", "-", "-", "chain.pem:2", "does not parse") +
                cert_row(pki().inter, "chain.pem", 3) +
                cert_row(pki().self, "chain.pem", 4, false) +
                chain_row("valid", pki().leaf, "chain.pem",
                          "sent but not used: block 4, CN=self.example.test") +
                "4 certificates in 1 file: 2 valid, 1 unparsable, 1 not on "
                "the path; 1 chain: 1 valid\n";
       },
       1},
      {"a_key_beside_the_chain_that_fits",
       {{"ec.pem",
         [] {
           // The key that fits its leaf is placed between, before and after the certificates. The
           // three files cover make_key's, RSA and Ed25519 keys, and --quiet with all valid gives
           // no output.
           return pem({&pki().leaf}) + key_to_pem(pki().leaf_key.get()) +
                  pem({&pki().inter});
         }},
        {"rsa.pem",
         [] {
           return key_to_pem(pki().rsa_key.get()) +
                  pem({&pki().rsa_leaf, &pki().inter});
         }},
        {"ed.pem",
         [] {
           return pem({&pki().ed_leaf, &pki().inter}) +
                  key_to_pem(pki().ed_key.get());
         }},
        {"root.pem", [] { return pem({&pki().root}); }}},
       {"--chain", "--quiet", "--ca", "root.pem", "ec.pem", "rsa.pem",
        "ed.pem"},
       [] { return std::string(); },
       0},
      {"a_key_beside_the_chain_that_does_not_fit",
       {{"bundle.pem",
         [] {
           return pem({&pki().leaf}) + key_to_pem(pki().rsa_key.get()) +
                  pem({&pki().inter});
         }},
        {"root.pem", [] { return pem({&pki().root}); }}},
       {"--chain", "--quiet", "--ca", "root.pem", "bundle.pem"},
       [] {
         // Under --quiet only the failing chain row prints, with no certificate rows and no
         // summary.
         return chain_row(
             "key-mismatch", pki().leaf, "bundle.pem",
             "the private key does not match the leaf (CN=www.example.test)");
       },
       1},
      {"without_chain_files_are_reported_as_before",
       {{"chain.pem", [] { return pem({&pki().leaf}); }}},
       {"chain.pem"},
       [] {
         // Without --chain, no chain row or chain summary is written.
         return cert_row(pki().leaf, "chain.pem", 1) +
                "1 certificate in 1 file: 1 valid\n";
       },
       0},
      {"name_needs_chain",
       {},
       {"--name", "a.test", "x.pem"},
       [] { return std::string(); },
       2},
      {"a_ca_that_gives_no_certificate_stops_the_run",
       {{"chain.pem", [] { return pem({&pki().leaf}); }},
        {"empty.pem", [] { return std::string(); }}},
       {"--chain", "--ca", "empty.pem", "chain.pem"},
       [] { return std::string(); },
       2},
  };
}

// gtest prints a parameter through PrintTo, so failure messages show the case name instead of the
// struct's bytes.
void PrintTo(const ChainCase& c, std::ostream* os) { *os << c.name; }

class ChainTest : public TempDirTest,
                  public ::testing::WithParamInterface<ChainCase> {};

TEST_P(ChainTest, Run) {
  const ChainCase& c = GetParam();
  for (const auto& [name, content] : c.files) {
    // Each content function runs here, so the PKI is first minted inside a test.
    write_file(dir_ + "/" + name, content());
  }
  const RunResult r =
      run_program(report_exe(), c.args, dir_, {.working_dir = dir_});
  EXPECT_EQ(target_is_windows() ? windows_lines(r.out) : r.out, c.out());
  EXPECT_EQ(r.status, c.status);
  if (c.status == 2) {
    EXPECT_NE(r.err, "");
  } else {
    EXPECT_EQ(r.err, "");
  }
}

// The generator makes each case's name its test name. gtest requires names of letters, digits and
// underscores, each unique, which the table keeps.
INSTANTIATE_TEST_SUITE_P(Report, ChainTest, ::testing::ValuesIn(chain_cases()),
                         [](const auto& param_info) {
                           return param_info.param.name;
                         });

}  // namespace

namespace {

class ChainStoreTest : public TempDirTest {
 protected:
  // Each call rewrites chain.pem with leaf and inter, and writes the store bundle. SSL_CERT_FILE
  // and SSL_CERT_DIR steer OpenSSL's default locations, so the program finds anchors only in this
  // bundle.
  RunResult run(const std::vector<std::string>& args,
                const std::string& cert_file) {
    write_file(dir_ + "/chain.pem", pem({&pki().leaf, &pki().inter}));
    write_file(dir_ + "/store/bundle.pem", cert_file);
    return run_program(report_exe(), args, dir_,
                       {.env = {"SSL_CERT_FILE=" + dir_ + "/store/bundle.pem",
                                "SSL_CERT_DIR=" + dir_ + "/store"},
                        .working_dir = dir_});
  }
};

// Without --ca the anchors are the system's, where OpenSSL looks for them.
TEST_F(ChainStoreTest, TheSystemLocationsHoldTheAnchors) {
  if (target_is_windows()) {
    GTEST_SKIP() << "the Windows program reads the ROOT system store";
  }
  // The bundle holds Other Root and Example Root. The latter anchors the chain, so there is no
  // output and the status is 0.
  const RunResult trusted = run({"--chain", "--quiet", "chain.pem"},
                                pem({&pki().other, &pki().root}));
  EXPECT_EQ(trusted.out, "");
  EXPECT_EQ(trusted.err, "");
  EXPECT_EQ(trusted.status, 0);
  // An empty bundle gives no anchors at all, and the reason tells the user to give --ca.
  const RunResult none = run({"--chain", "--quiet", "chain.pem"}, "");
  EXPECT_EQ(none.out, chain_row("untrusted", pki().leaf, "chain.pem",
                                "no trust anchors (give --ca)"));
  EXPECT_EQ(none.status, 1);
}

// The chain record's own keys, and on_path on its certificates'.
TEST_F(ChainStoreTest, TheChainRecordInJson) {
  write_file(dir_ + "/root.pem", pem({&pki().root}));
  write_file(dir_ + "/chain.pem",
             pem({&pki().leaf_soon, &pki().soon, &pki().self}));
  const RunResult r = run_program(
      report_exe(), {"--json", "--chain", "--ca", "root.pem", "chain.pem"},
      dir_, {.working_dir = dir_});
  EXPECT_EQ(r.status, 1);
  std::vector<nlohmann::json> lines;
  size_t from = 0;
  const std::string out = target_is_windows() ? windows_lines(r.out) : r.out;
  // Each line that ends in '\n' is parsed on its own. Text after the last newline is ignored.
  for (size_t at = out.find('\n'); at != std::string::npos;
       at = out.find('\n', from)) {
    lines.push_back(nlohmann::json::parse(out.substr(from, at - from)));
    from = at + 1;
  }
  // Three certificate records come first, then the chain record.
  ASSERT_EQ(lines.size(), 4u) << r.out;
  EXPECT_EQ(lines[0]["on_path"], true);
  EXPECT_EQ(lines[1]["on_path"], true);
  EXPECT_EQ(lines[2]["on_path"], false);
  EXPECT_EQ(lines[0]["scope"], "certificate");
  const nlohmann::json& chain = lines[3];
  EXPECT_EQ(chain["scope"], "chain");
  EXPECT_EQ(chain["path"], "chain.pem");
  EXPECT_EQ(chain["status"], "expiring");
  // soon's 10 days, the earliest on the path, set days_left, not_after and limited_by, while
  // subject stays the leaf's.
  EXPECT_EQ(chain["days_left"], 10);
  EXPECT_EQ(chain["not_after"], iso(pki().soon));
  EXPECT_EQ(chain["subject"], "CN=soon.example.test");
  EXPECT_EQ(chain["issuer"], "CN=Example Root");
  EXPECT_EQ(chain["limited_by"], "block 2, CN=Soon Intermediate");
  EXPECT_EQ(chain["notes"],
            nlohmann::json::array(
                {"sent but not used: block 3, CN=self.example.test"}));
  EXPECT_EQ(chain["on_path"], nullptr);
  EXPECT_EQ(chain["block"], nullptr);
  EXPECT_EQ(chain["error"], nullptr);
}

}  // namespace

namespace {

// The first root of the system's bundle with more than a year left, as PEM;
// empty when the machine has none.
std::string a_system_root() {
  // Reads the system bundle at its Debian path.
  const std::string bundle = slurp("/etc/ssl/certs/ca-certificates.crt");
  const std::string end = "-----END CERTIFICATE-----\n";
  for (size_t at = bundle.find("-----BEGIN CERTIFICATE-----");
       at != std::string::npos;
       at = bundle.find("-----BEGIN CERTIFICATE-----", at + 1)) {
    // A BEGIN marker with no END marker after it ends the search.
    const size_t stop = bundle.find(end, at);
    if (stop == std::string::npos) {
      break;
    }
    const std::string pem_text = bundle.substr(at, stop + end.size() - at);
    BIO* bio =
        BIO_new_mem_buf(pem_text.data(), static_cast<int>(pem_text.size()));
    X509Ptr cert(PEM_read_bio_X509(bio, nullptr, nullptr, nullptr));
    BIO_free(bio);
    int days = 0, seconds = 0;
    // A null from-time makes ASN1_TIME_diff measure from now. More than 400 days keeps a margin
    // past a year.
    if (cert &&
        ASN1_TIME_diff(&days, &seconds, nullptr,
                       X509_get0_notAfter(cert.get())) == 1 &&
        days > 400) {
      return pem_text;
    }
  }
  return {};
}

// A root of the system's own store, sent as the whole chain, is trusted
// without --ca: through OpenSSL's default locations on Linux, and through
// the ROOT system store on Windows, which Wine fills from the same bundle.
// As a server's chain it is still refused: a CA is no server's leaf.
using ChainSystemTest = TempDirTest;

TEST_F(ChainSystemTest, ASystemRootIsTrustedWithoutCa) {
  const std::string root = a_system_root();
  if (root.empty()) {
    GTEST_SKIP() << "no system bundle with a root that has a year left";
  }
  write_file(dir_ + "/root.pem", root);
  const RunResult r =
      run_program(report_exe(), {"--json", "--chain", "root.pem"}, dir_,
                  {.working_dir = dir_});
  EXPECT_EQ(r.err, "");
  // Status 1 is expected: the root is found as an anchor yet refused as a server's leaf.
  EXPECT_EQ(r.status, 1) << r.out;
  const std::string last =
      last_line(target_is_windows() ? windows_lines(r.out) : r.out);
  ASSERT_FALSE(last.empty());
  const nlohmann::json chain = nlohmann::json::parse(last);
  EXPECT_EQ(chain["scope"], "chain");
  EXPECT_EQ(chain["status"], "untrusted");
  EXPECT_EQ(chain["issuer"], chain["subject"]);  // the anchor was found
  // The first 30 characters are exactly "unsuitable certificate purpose"; the rest of the error is
  // not compared.
  EXPECT_EQ(chain["error"].get<std::string>().substr(0, 30),
            "unsuitable certificate purpose");
  EXPECT_EQ(chain["notes"], nlohmann::json::array({"root sent"}));
}

}  // namespace
