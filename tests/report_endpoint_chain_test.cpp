// Chains as a client judges them, served by a loopback TLS server: each row
// sends a minted chain in its own order against its own --ca, and checks
// every record in text and JSON, the chain's record after its certificates.
#include <gtest/gtest.h>
#include <openssl/objects.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "report_endpoint_fixture.h"

namespace {

using namespace test_pki;

// Half of kDay. It pushes every notAfter away from a whole number of days, so a certificate's
// standing never turns on the exact moment the report runs.
constexpr long kHalfDay = kDay / 2;

// The certificates of the rows, by name, minted once: a root, an
// intermediate and the leaf www.example.test, and around them whatever a
// row needs. Every date keeps half a day from a boundary.
class ChainPki {
 public:
  // The order of the calls matters. Each call looks up its issuer with get() and key_of(), which
  // use map::at, so an issuer must be minted before anything it signs; minting "leaf" before
  // "intermediate" would throw std::out_of_range. Serials follow the call order, starting at
  // 0x3001.
  ChainPki() {
    ca("root", "Chain Root", "", 1000);
    ca("intermediate", "Chain Intermediate", "root", 600);
    // The leaf's 200 days are fewer than the intermediate's 600 and the root's 1000. So in the
    // complete row the leaf expires first and is the chain's limit, block 1.
    leaf("leaf", "intermediate", 200);
    // This is the same kind of leaf with a caIssuers URL added. The
    // intermediate_missing_with_its_url row expects that URL echoed at the end of its error.
    leaf("leaf-with-url", "intermediate", 200, "http://127.0.0.1:9/ca.der");
    // sub sits under intermediate, so deep-leaf's path is deep-leaf, sub, intermediate, root. The
    // out_of_order row sends intermediate before sub.
    ca("sub", "Chain Sub CA", "intermediate", 500);
    leaf("deep-leaf", "sub", 190);
    // This is a non-CA certificate that issued nothing here. The unrelated_extra row sends it as
    // block 3, off the path.
    self_signed("stranger", "Stranger", false, 400);
    // This root signed nothing that the rows send. As the only anchor in unknown_root_sent, it
    // leaves Chain Root untrusted.
    self_signed("other-root", "Other Root", true, 800);
    // With 10 days, until() gives ten and a half days. That is inside the 30 days of "expiring",
    // while short-leaf's 200 keep the leaf valid.
    ca("short", "Short Intermediate", "root", 10);
    leaf("short-leaf", "short", 200);
    // A negative count: until(-10) is -10*kDay - kHalfDay, so this intermediate expired ten and a
    // half days ago. Its leaf, with 200 days, is still valid on its own.
    ca("expired-intermediate", "Expired Intermediate", "root", -10);
    leaf("stale-leaf", "expired-intermediate", 200);
    // The root has expired, while orphan and orphan-leaf below it are valid by their own dates.
    // The anchor_expired row relies on this.
    self_signed("expired-root", "Expired Root", true, -10);
    ca("orphan", "Intermediate of Expired Root", "expired-root", 300);
    leaf("orphan-leaf", "orphan", 200);
    // The self-signed certificate carries the leaf's name and SANs. In self_signed_leaf only the
    // trust fails, not the name.
    self_signed("self-signed", "www.example.test", false, 200,
                "DNS:www.example.test,IP:127.0.0.1");
    leaf("wildcard", "intermediate", 180, "", "*.example.test");
    // 2021: the new root, also cross-signed by an old root; both the old
    // root and the cross-sign have expired, the old root first.
    self_signed("old-root", "Old Root", true, -20);
    self_signed("new-root", "New Root", true, 900);
    // The cross-sign is minted through add() with no key, so keys_ has no entry for it.
    // key_of("cross-sign") would throw, so a row must never send it first. Its notAfter equals
    // until(-10), later than the old root's until(-20).
    add("cross-sign", {.subject = "New Root",
                       .issuer = get("old-root"),
                       .key = key_of("new-root"),
                       .issuer_key = key_of("old-root"),
                       .is_ca = true,
                       .key_usage = "keyCertSign,cRLSign",
                       .not_before = -400 * kDay,
                       .not_after = -10 * kDay - kHalfDay,
                       .serial = next_serial()});
    // new-intermediate is signed with new-root's key, which the cross-sign shares under the same
    // subject. Its signature therefore verifies under either, letting a client that trusts only
    // old-root build through the cross-sign.
    ca("new-intermediate", "New Intermediate", "new-root", 500);
    leaf("new-leaf", "new-intermediate", 200);
  }

  // Null for the name "", the issuer of a self-signed certificate.
  const X509* get(const std::string& name) const {
    // at() throws for an unknown name, so a misspelt row fails at once instead of sending null.
    return name.empty() ? nullptr : certs_.at(name).get();
  }
  // Only "" gives null here. A name minted without a key, like cross-sign, throws.
  EVP_PKEY* key_of(const std::string& name) const {
    return name.empty() ? nullptr : keys_.at(name).get();
  }

 private:
  // days from now until notAfter, and half a day more when it is ahead, half
  // a day less when it has passed.
  static long until(long days) {
    // The result is pushed away from now in the direction of the sign. until(10) is 10*kDay +
    // kHalfDay, until(-10) is -10*kDay - kHalfDay, and until(0) lands half a day ahead.
    return days * kDay + (days < 0 ? -kHalfDay : kHalfDay);
  }
  // Pre-increment, so the first serial handed out is 0x3001 and no two certificates share one.
  long next_serial() { return ++serial_; }
  // A cross-sign has no key of its own: it shares its subject's.
  void add(const std::string& name, const CertParams& params,
           KeyPtr key = nullptr) {
    // operator[] replaces any earlier certificate of the same name, so names must stay distinct.
    certs_[name] = make_cert(params);
    // A null key leaves keys_ untouched, which is how the cross-sign borrows its subject's key.
    if (key) {
      keys_[name] = std::move(key);
    }
  }
  void ca(const std::string& name, const std::string& subject,
          const std::string& issuer, long days) {
    KeyPtr key = make_key();
    // The raw pointer is taken before the call. The order in which add()'s arguments are
    // initialised is unspecified, so key.get() inside the braces could already read a moved-from
    // null.
    EVP_PKEY* k = key.get();
    // Every CA starts 400 days back and carries keyCertSign and cRLSign. An empty issuer would
    // give null issuer and issuer key.
    add(name,
        {.subject = subject,
         .issuer = get(issuer),
         .key = k,
         .issuer_key = key_of(issuer),
         .is_ca = true,
         .key_usage = "keyCertSign,cRLSign",
         .not_before = -400 * kDay,
         .not_after = until(days),
         .serial = next_serial()},
        std::move(key));
  }
  void self_signed(const std::string& name, const std::string& subject,
                   bool is_ca, long days, const std::string& names = "") {
    KeyPtr key = make_key();
    EVP_PKEY* k = key.get();
    // Without .issuer or .issuer_key, the certificate is signed by its own key. It starts 2000
    // days back, before any CA here, and a non-CA gets no key usage.
    add(name,
        {.subject = subject,
         .key = k,
         .is_ca = is_ca,
         .key_usage = is_ca ? "keyCertSign,cRLSign" : "",
         .not_before = -2000 * kDay,
         .not_after = until(days),
         .serial = next_serial(),
         .subject_alt_name = names},
        std::move(key));
  }
  void leaf(const std::string& name, const std::string& issuer, long days,
            const std::string& url = "",
            const std::string& subject = "www.example.test") {
    KeyPtr key = make_key();
    EVP_PKEY* k = key.get();
    add(name,
        {.subject = subject,
         .issuer = get(issuer),
         .key = k,
         .issuer_key = key_of(issuer),
         .not_after = until(days),
         .serial = next_serial(),
         .subject_alt_name = subject == "www.example.test"
                                 ? "DNS:www.example.test,IP:127.0.0.1"
                                 : "DNS:" + subject,
         .ca_issuers = url},
        std::move(key));
  }

  // Certificates by the names the rows use.
  std::map<std::string, X509Ptr> certs_;
  // Private keys by name. There is no entry for the cross-sign.
  std::map<std::string, KeyPtr> keys_;
  // Holds the last serial handed out.
  long serial_ = 0x3000;
};

const ChainPki& chain_pki() {
  // A function-local static: the certificates are minted on the first call and shared by every
  // row, so key generation runs once per process.
  static const ChainPki minted;
  return minted;
}

struct ChainCase {
  std::string name;
  std::vector<std::string> sent;     // leaf first, in the order sent
  std::vector<std::string> anchors;  // each its own --ca file
  std::string servername;            // "" none
  std::string host;  // reached by this name through --resolve; "" 127.0.0.1
  // The chain's record.
  std::string status;
  // A name in ChainPki, resolved with get() for the verdict. It may be an anchor that was not
  // sent, as in anchor_expired.
  std::string limit;       // the certificate on the path that expires first
  std::string limited_by;  // as the record names it
  std::string issuer;      // the anchor; "" none
  std::string error;
  std::vector<std::string> notes;
  // Block numbers counted from 1. The test maps index i to block i+1.
  std::vector<int> off_path;  // the blocks sent that are not on the path
  std::string certificates;   // the summary's counts of certificates
};

// This makes gtest print only the row's name for a failing parameter.
void PrintTo(const ChainCase& c, std::ostream* os) { *os << c.name; }

const std::string kLeaf = "CN=www.example.test";

// The day a certificate's notAfter falls on, YYYY-MM-DD.
std::string expiry_day(const X509* cert) {
  // Zero-initialised so that fields ASN1_TIME_to_tm leaves unset do not hold garbage.
  std::tm tm{};
  ASN1_TIME_to_tm(X509_get0_notAfter(cert), &tm);
  // Sixteen bytes hold "YYYY-MM-DD" and its terminator.
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &tm);
  return text;
}

std::string subject_cn(const X509* cert) {
  // The buffer starts empty, so a subject without a CN gives just "CN=". Longer names are cut to
  // the buffer.
  char cn[256] = "";
  X509_NAME_get_text_by_NID(X509_get_subject_name(cert), NID_commonName, cn,
                            sizeof cn);
  return std::string("CN=") + cn;
}

class ChainTest : public TempDirTest,
                  public ::testing::WithParamInterface<ChainCase> {};

TEST_P(ChainTest, IsJudgedAsAClientWould) {
  const ChainCase& c = GetParam();
  const ChainPki& pki = chain_pki();
  // These are pointers in the order sent; a name repeated, as in sent_twice, appears twice.
  std::vector<const X509*> sent;
  for (const std::string& name : c.sent) {
    sent.push_back(pki.get(name));
  }
  const ServerCert files =
      write_server_cert(dir_, "chain", sent, pki.key_of(c.sent.front()));
  TestServer server;
  // Port 0 lets the server pick a free port, which server.port() and server.url() then report.
  ASSERT_TRUE(server.start({"tls", "127.0.0.1:0", {files}}, dir_));
  std::vector<std::string> args;
  for (const std::string& anchor : c.anchors) {
    // Each anchor goes into its own file named after it, passed as its own --ca.
    write_file(path(anchor + ".pem"), to_pem(pki.get(anchor)));
    args.insert(args.end(), {"--ca", path(anchor + ".pem")});
  }
  if (!c.servername.empty()) {
    args.insert(args.end(), {"--servername", c.servername});
  }
  std::string target = server.url("tls");
  if (!c.host.empty()) {
    const std::string port = std::to_string(server.port());
    target = "https://" + c.host + ":" + port;
    args.insert(args.end(), {"--resolve", c.host + ":" + port + ":127.0.0.1"});
  }
  args.push_back(target);

  // A note names a certificate's expiry as {NAME}.
  std::vector<std::string> notes = c.notes;
  // Only names among those sent are replaced. For example, "{cross-sign}" becomes the cross-sign's
  // notAfter day in YYYY-MM-DD.
  for (std::string& note : notes) {
    for (const std::string& name : c.sent) {
      note = replace_all(note, "{" + name + "}", expiry_day(pki.get(name)));
    }
  }
  // The limit is looked up by name, and the subject is always that of block 1.
  const ChainVerdict verdict{
      c.status, pki.get(c.limit), c.limited_by, subject_cn(sent.front()),
      c.issuer, c.error,          notes};
  // The test maps index i to block i+1. With off_path {3}, index 2 is off the path.
  auto on_path = [&c](size_t i) {
    return std::find(c.off_path.begin(), c.off_path.end(),
                     static_cast<int>(i + 1)) == c.off_path.end();
  };
  // A run is good when the chain and every certificate on its path are.
  bool good = c.status == "valid";
  std::string rows;
  for (size_t i = 0; i < sent.size(); ++i) {
    // Each sent certificate gets its own row, numbered from 1 and marked on or off the path.
    rows += presented_row(sent[i], target, "127.0.0.1", static_cast<int>(i + 1),
                          on_path(i));
    good = good && (!on_path(i) || status_of(sent[i]) == "valid");
  }
  const size_t n = sent.size();
  // For three blocks with one off the path, this reads "3 certificates from 1 endpoint: 2 valid, 1
  // not on the path; 1 chain: 1 valid". "expiring" is spelled out.
  const std::string summary =
      std::to_string(n) + (n == 1 ? " certificate" : " certificates") +
      " from 1 endpoint: " + c.certificates + "; 1 chain: 1 " +
      (c.status == "expiring" ? "expiring within 30 days" : c.status) + "\n";

  const TimedRun text = run_report(report_exe(), args, dir_);
  EXPECT_EQ(text.result.out,
            rows + chain_row(target, "127.0.0.1", verdict) + summary);
  EXPECT_EQ(text.result.err, "");
  // The exit status is 0 only for a good run, and 1 otherwise.
  EXPECT_EQ(text.result.status, good ? 0 : 1);

  // --json goes first, and the rest of the arguments are reused unchanged.
  args.insert(args.begin(), "--json");
  const TimedRun json = run_report(report_exe(), args, dir_);
  const std::vector<std::string> lines = lines_of(json.result.out);
  // There is one line per block plus the chain's record. ASSERT stops the test before lines is
  // indexed past its end.
  ASSERT_EQ(lines.size(), n + 1) << json.result.out;
  for (size_t i = 0; i < n; ++i) {
    expect_cert_json(lines[i], sent[i],
                     {target, "127.0.0.1", static_cast<int>(i + 1), "ecdsa",
                      "TLSv1.3", on_path(i)});
  }
  // The chain's record comes after all of its certificates.
  expect_chain_record_json(lines[n], target, "127.0.0.1", "ecdsa", verdict);
  EXPECT_EQ(json.result.status, good ? 0 : 1);
}

// The limit text for rows whose leaf, block 1, expires first.
const std::string kByLeaf = "block 1, " + kLeaf;
// The intermediate's subject as the missing-issuer errors name it.
const std::string kIntermediate = "CN=Chain Intermediate";

// The rows without --servername or --resolve reach the server by its
// address, 127.0.0.1, which their leaves carry as an IP SAN.
INSTANTIATE_TEST_SUITE_P(
    Endpoint, ChainTest,
    ::testing::Values(
        ChainCase{"complete",
                  {"leaf", "intermediate"},
                  {"root"},
                  "",
                  "",
                  "valid",
                  "leaf",
                  kByLeaf,
                  "CN=Chain Root",
                  "",
                  {},
                  {},
                  "2 valid"},
        ChainCase{"intermediate_missing",
                  {"leaf"},
                  {"root"},
                  "",
                  "",
                  "incomplete",
                  "leaf",
                  kByLeaf,
                  "",
                  "unable to get local issuer certificate at depth 0 (" +
                      kLeaf + "): the issuer " + kIntermediate +
                      " was not sent",
                  {},
                  {},
                  "1 valid"},
        ChainCase{"intermediate_missing_with_its_url",
                  {"leaf-with-url"},
                  {"root"},
                  "",
                  "",
                  "incomplete",
                  "leaf-with-url",
                  kByLeaf,
                  "",
                  "unable to get local issuer certificate at depth 0 (" +
                      kLeaf + "): the issuer " + kIntermediate +
                      " was not sent (caIssuers http://127.0.0.1:9/ca.der)",
                  {},
                  {},
                  "1 valid"},
        ChainCase{"unknown_root_sent",
                  {"leaf", "intermediate", "root"},
                  {"other-root"},
                  "",
                  "",
                  "untrusted",
                  "leaf",
                  kByLeaf,
                  "",
                  "self-signed certificate in certificate chain at depth 2 "
                  "(CN=Chain Root)",
                  {},
                  {},
                  "3 valid"},
        ChainCase{"out_of_order",
                  {"deep-leaf", "intermediate", "sub"},
                  {"root"},
                  "",
                  "",
                  "valid",
                  "deep-leaf",
                  kByLeaf,
                  "CN=Chain Root",
                  "",
                  {"sent out of order"},
                  {},
                  "3 valid"},
        ChainCase{"anchor_sent",
                  {"leaf", "intermediate", "root"},
                  {"root"},
                  "",
                  "",
                  "valid",
                  "leaf",
                  kByLeaf,
                  "CN=Chain Root",
                  "",
                  {"root sent"},
                  {},
                  "3 valid"},
        ChainCase{"unrelated_extra",
                  {"leaf", "intermediate", "stranger"},
                  {"root"},
                  "",
                  "",
                  "valid",
                  "leaf",
                  kByLeaf,
                  "CN=Chain Root",
                  "",
                  {"sent but not used: block 3, CN=Stranger"},
                  {3},
                  "2 valid, 1 not on the path"},
        ChainCase{"sent_twice",
                  {"leaf", "intermediate", "intermediate"},
                  {"root"},
                  "",
                  "",
                  "valid",
                  "leaf",
                  kByLeaf,
                  "CN=Chain Root",
                  "",
                  {"sent twice: block 2"},
                  {},
                  "3 valid"},
        // The leaf is valid, the chain expiring: its intermediate goes first.
        ChainCase{"intermediate_expires_first",
                  {"short-leaf", "short"},
                  {"root"},
                  "",
                  "",
                  "expiring",
                  "short",
                  "block 2, CN=Short Intermediate",
                  "CN=Chain Root",
                  "",
                  {},
                  {},
                  "1 valid, 1 expiring within 30 days"},
        ChainCase{"intermediate_expired",
                  {"stale-leaf", "expired-intermediate"},
                  {"root"},
                  "",
                  "",
                  "expired",
                  "expired-intermediate",
                  "block 2, CN=Expired Intermediate",
                  "CN=Chain Root",
                  "certificate has expired at depth 1 (CN=Expired "
                  "Intermediate)",
                  {},
                  {},
                  "1 valid, 1 expired"},
        ChainCase{"anchor_expired",
                  {"orphan-leaf", "orphan"},
                  {"expired-root"},
                  "",
                  "",
                  "expired",
                  "expired-root",
                  "anchor, CN=Expired Root",
                  "CN=Expired Root",
                  "certificate has expired at depth 2 (CN=Expired Root)",
                  {},
                  {},
                  "2 valid"},
        ChainCase{"self_signed_leaf",
                  {"self-signed"},
                  {"root"},
                  "",
                  "",
                  "untrusted",
                  "self-signed",
                  kByLeaf,
                  "",
                  "self-signed certificate at depth 0 (" + kLeaf + ")",
                  {},
                  {},
                  "1 valid"},
        // Trusted as it is, the leaf is its own anchor, and was sent.
        ChainCase{"self_signed_leaf_among_the_anchors",
                  {"self-signed"},
                  {"self-signed"},
                  "",
                  "",
                  "valid",
                  "self-signed",
                  kByLeaf,
                  kLeaf,
                  "",
                  {"root sent"},
                  {},
                  "1 valid"},
        ChainCase{"wrong_name",
                  {"leaf", "intermediate"},
                  {"root"},
                  "other.example.test",
                  "",
                  "name-mismatch",
                  "leaf",
                  kByLeaf,
                  "CN=Chain Root",
                  "name other.example.test not in the certificate "
                  "(DNS:www.example.test, IP:127.0.0.1)",
                  {},
                  {},
                  "2 valid"},
        ChainCase{"wildcard_matches_one_label",
                  {"wildcard", "intermediate"},
                  {"root"},
                  "a.example.test",
                  "",
                  "valid",
                  "wildcard",
                  "block 1, CN=*.example.test",
                  "CN=Chain Root",
                  "",
                  {},
                  {},
                  "2 valid"},
        ChainCase{"wildcard_does_not_match_two_labels",
                  {"wildcard", "intermediate"},
                  {"root"},
                  "",
                  "a.b.example.test",
                  "name-mismatch",
                  "wildcard",
                  "block 1, CN=*.example.test",
                  "CN=Chain Root",
                  "name a.b.example.test not in the certificate "
                  "(DNS:*.example.test)",
                  {},
                  {},
                  "2 valid"},
        ChainCase{"ip_target_not_in_the_certificate",
                  {"wildcard", "intermediate"},
                  {"root"},
                  "",
                  "",
                  "name-mismatch",
                  "wildcard",
                  "block 1, CN=*.example.test",
                  "CN=Chain Root",
                  "address 127.0.0.1 not in the certificate "
                  "(DNS:*.example.test)",
                  {},
                  {},
                  "2 valid"},
        // 2021: a client that trusts the new root never uses the expired
        // cross-sign, which is no problem of the chain; one that trusts only
        // the old root builds through it.
        ChainCase{"cross_sign_with_the_new_root",
                  {"new-leaf", "new-intermediate", "cross-sign"},
                  {"new-root"},
                  "www.example.test",
                  "",
                  "valid",
                  "new-leaf",
                  kByLeaf,
                  "CN=New Root",
                  "",
                  {"sent but not used: block 3, CN=New Root, expired "
                   "{cross-sign}"},
                  {3},
                  "2 valid, 1 not on the path"},
        ChainCase{"cross_sign_with_only_the_old_root",
                  {"new-leaf", "new-intermediate", "cross-sign"},
                  {"old-root"},
                  "www.example.test",
                  "",
                  "expired",
                  "old-root",
                  "anchor, CN=Old Root",
                  "CN=Old Root",
                  "certificate has expired at depth 2 (CN=New Root); "
                  "certificate has expired at depth 3 (CN=Old Root)",
                  {},
                  {},
                  "2 valid, 1 expired"}),
    [](const auto& param_info) { return param_info.param.name; });

}  // namespace
