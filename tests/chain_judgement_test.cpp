/*
 * Drives judge_chain through a table of sent chains, trust anchors and requests. Each row checks
 * the status name, the problem texts, the notes, the certificate that limits the chain's life, and
 * how the path used the sent certificates. One Pki is minted per suite from a single time: a main
 * root, intermediate and sub CA, leaves that each carry one flaw, an untrusted hierarchy,
 * intermediates and roots dated to expire soon or already expired, and a cross-signed root. judge
 * builds an X509_STORE from the anchors, fills the ChainRequest and shifts its time by the minting
 * time before each call. Further tests cover the result fields, every status name, an empty chain,
 * and key_fits across key kinds.
 */
#include "certcheck/chain_judgement.h"

#include <gtest/gtest.h>

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "support/test_pki.h"

namespace {

using certcheck::ChainJudgement;
using certcheck::ChainPurpose;
using certcheck::ChainRequest;
using certcheck::judge_chain;
using certcheck::StorePtr;
using namespace test_pki;

// One minted PKI for the suite: a root, its intermediate and leaf, and the
// variants each row needs, named by role and flaw.
struct Pki {
  std::time_t now = 0;  // read before minting, so offsets are exact days
  // Keys are made when Pki is constructed, before now is set; only the certificates depend on the
  // time.
  KeyPtr root_key = make_key(), ca_key = make_key(), sub_key = make_key(),
         leaf_key = make_key(), other_key = make_key(),
         old_root_key = make_key(), new_root_key = make_key();
  // These stay null until the mint functions fill them in SetUpTestSuite.
  X509Ptr root, ca, sub, leaf, leaf_aia, leaf_sub, leaf_wild, leaf_partial_wild,
      leaf_ip, leaf_client, leaf_future, self_signed, unrelated;
  X509Ptr unknown_root, unknown_ca, unknown_leaf;
  X509Ptr ca_soon, leaf_under_soon, ca_expired, leaf_under_expired;
  X509Ptr root_expired, ca_under_expired_root, leaf_under_expired_root;
  X509Ptr old_root, new_root, cross, x_ca, x_leaf;
};

// Makes a CA certificate for keyCertSign and cRLSign, valid from 3000 days back so every CA has
// already started, and ending not_after seconds from the minting time. A null issuer and issuer
// key give a root that signs itself, which the unknown_root_sent row reports as self-signed.
X509Ptr ca_cert(const std::string& subject, EVP_PKEY* key, const X509* issuer,
                EVP_PKEY* issuer_key, long not_after, long serial) {
  return make_cert({.subject = subject,
                    .issuer = issuer,
                    .key = key,
                    .issuer_key = issuer_key,
                    .is_ca = true,
                    .key_usage = "keyCertSign,cRLSign",
                    .not_before = -3000 * kDay,
                    .not_after = not_after,
                    .serial = serial});
}

X509Ptr leaf_cert(const Pki& p, const X509* issuer, EVP_PKEY* issuer_key,
                  CertParams params) {
  params.subject = params.subject == "ee" ? "www.example.test" : params.subject;
  params.issuer = issuer;
  // Every leaf gets the same leaf key, so leaves differ only by issuer, serial and the params
  // given.
  params.key = p.leaf_key.get();
  params.issuer_key = issuer_key;
  if (params.subject_alt_name.empty()) {
    params.subject_alt_name = "DNS:www.example.test";
  }
  return make_cert(params);
}

// Mints the main hierarchy (root, intermediate, sub CA) and the leaves under it. Each certificate
// gets its own serial, so no two from one issuer collide.
void mint_main(Pki& p) {
  p.root = ca_cert("Example Root", p.root_key.get(), nullptr, nullptr,
                   3650 * kDay, 1);
  p.ca = ca_cert("Example Intermediate", p.ca_key.get(), p.root.get(),
                 p.root_key.get(), 1825 * kDay, 2);
  p.sub = ca_cert("Example Sub CA", p.sub_key.get(), p.ca.get(), p.ca_key.get(),
                  1000 * kDay, 3);
  EVP_PKEY* ca_key = p.ca_key.get();
  p.leaf = leaf_cert(p, p.ca.get(), ca_key, {.serial = 10});
  p.leaf_aia =
      leaf_cert(p, p.ca.get(), ca_key,
                {.serial = 11, .ca_issuers = "http://pki.example.test/ca.der"});
  p.leaf_sub = leaf_cert(p, p.sub.get(), p.sub_key.get(), {.serial = 12});
  p.leaf_wild =
      leaf_cert(p, p.ca.get(), ca_key,
                {.serial = 13, .subject_alt_name = "DNS:*.example.test"});
  p.leaf_partial_wild =
      leaf_cert(p, p.ca.get(), ca_key,
                {.serial = 19, .subject_alt_name = "DNS:ba*.example.test"});
  p.leaf_ip = leaf_cert(
      p, p.ca.get(), ca_key,
      {.serial = 14,
       .subject_alt_name = "DNS:www.example.test,IP:127.0.0.1,IP:::1"});
  p.leaf_client = leaf_cert(p, p.ca.get(), ca_key,
                            {.serial = 15, .extended_key_usage = "clientAuth"});
  // not_before is a day ahead, so this leaf is not yet valid at the judging time.
  p.leaf_future =
      leaf_cert(p, p.ca.get(), ca_key, {.not_before = kDay, .serial = 16});
  // With no issuer or issuer key, this certificate is signed by the leaf key itself and stands
  // outside the main root.
  p.self_signed = make_cert({.subject = "www.example.test",
                             .key = p.leaf_key.get(),
                             .serial = 17,
                             .subject_alt_name = "DNS:www.example.test"});
  p.unrelated = make_cert(
      {.subject = "Unrelated", .key = p.other_key.get(), .serial = 18});
}

// Must run after mint_main, because the dated intermediates are issued by p.root. The unknown
// hierarchy signs everything with other_key, so it chains by key but never reaches p.root.
void mint_unknown_and_dated(Pki& p) {
  EVP_PKEY* other = p.other_key.get();
  p.unknown_root =
      ca_cert("Unknown Root", other, nullptr, nullptr, 3650 * kDay, 20);
  p.unknown_ca = ca_cert("Unknown Intermediate", other, p.unknown_root.get(),
                         other, 1825 * kDay, 21);
  p.unknown_leaf = leaf_cert(p, p.unknown_ca.get(), other, {.serial = 22});
  EVP_PKEY* root_key = p.root_key.get();
  // ca_soon and ca_expired reuse ca_key and the intermediate's name, so leaves signed by ca_key
  // chain to either one. Only their end dates differ: 10 days ahead and one day past.
  p.ca_soon = ca_cert("Example Intermediate", p.ca_key.get(), p.root.get(),
                      root_key, 10 * kDay, 30);
  p.leaf_under_soon =
      leaf_cert(p, p.ca_soon.get(), p.ca_key.get(), {.serial = 31});
  p.ca_expired = ca_cert("Example Intermediate", p.ca_key.get(), p.root.get(),
                         root_key, -kDay, 32);
  p.leaf_under_expired =
      leaf_cert(p, p.ca_expired.get(), p.ca_key.get(), {.serial = 33});
  // An expired self-signed root over an intermediate it signed, used by the expired_anchor row.
  p.root_expired = ca_cert("Expired Root", other, nullptr, nullptr, -kDay, 34);
  p.ca_under_expired_root =
      ca_cert("Example Intermediate", p.ca_key.get(), p.root_expired.get(),
              other, 1825 * kDay, 35);
  p.leaf_under_expired_root = leaf_cert(p, p.ca_under_expired_root.get(),
                                        p.ca_key.get(), {.serial = 36});
}

// The 2021 cross-sign: the new root's key, certified by an old root that
// has since expired, sent after the intermediate the new root issued.
void mint_cross_sign(Pki& p) {
  EVP_PKEY* old_key = p.old_root_key.get();
  EVP_PKEY* new_key = p.new_root_key.get();
  // The old root expired 30 days ago and the cross certificate 20 days ago. cross has the new
  // root's name and key, so it is a second, expired issuer for x_ca alongside new_root.
  p.old_root = ca_cert("Old Root", old_key, nullptr, nullptr, -30 * kDay, 40);
  p.new_root = ca_cert("New Root", new_key, nullptr, nullptr, 3650 * kDay, 41);
  p.cross =
      ca_cert("New Root", new_key, p.old_root.get(), old_key, -20 * kDay, 42);
  p.x_ca = ca_cert("X Intermediate", p.ca_key.get(), p.new_root.get(), new_key,
                   1825 * kDay, 43);
  p.x_leaf = leaf_cert(p, p.x_ca.get(), p.ca_key.get(), {.serial = 44});
}

// Builds a store that trusts exactly the given anchors. A failed add fails the current test, but
// the store is still returned.
StorePtr store_of(const std::vector<const X509*>& anchors) {
  StorePtr store(X509_STORE_new());
  for (const X509* anchor : anchors) {
    EXPECT_EQ(X509_STORE_add_cert(store.get(), const_cast<X509*>(anchor)), 1);
  }
  return store;
}

// "0 1 anchor": the sent index of each step, or where else it came from.
std::string path_text(const ChainJudgement& j) {
  std::string text;
  for (size_t i = 0; i < j.path.size(); ++i) {
    text += i == 0 ? "" : " ";
    // A step taken from the sent list shows its 0-based index. The last step shows "anchor" when
    // the path reached a trust anchor, and any other unsent step shows "store". Sending leaf, ca,
    // sub out of order gives "0 2 1 anchor".
    text += j.path[i].sent ? std::to_string(*j.path[i].sent)
            : i + 1 == j.path.size() && j.anchored ? "anchor"
                                                   : "store";
  }
  return text;
}

std::string on_path_text(const ChainJudgement& j) {
  std::string text;
  // One mark per sent certificate, '+' if it lies on the path; sending leaf, unrelated, ca gives
  // "+-+".
  for (const bool on : j.on_path) {
    text += on ? '+' : '-';
  }
  return text;
}

std::vector<std::string> problem_texts(const ChainJudgement& j) {
  std::vector<std::string> texts;
  for (const auto& p : j.problems) {
    texts.push_back(p.text);
  }
  return texts;
}

// The day of a moment some days from the judging time, as the notes write it.
std::string day_of(std::time_t now, long days) {
  // The first ten characters of the ISO time are the date, matching how notes write an expiry day.
  return iso_time(now + days * kDay).substr(0, 10);
}

class ChainJudgementTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    pki_ = new Pki;
    // now is read before any certificate is minted, and every offset is added to it, so days_left
    // and expiry days in the rows come out whole.
    pki_->now = std::time(nullptr);
    mint_main(*pki_);
    // The order of these calls matters: the dated intermediates need p.root from mint_main.
    mint_unknown_and_dated(*pki_);
    mint_cross_sign(*pki_);
  }
  static void TearDownTestSuite() { delete pki_; }

  static ChainJudgement judge(const std::vector<const X509*>& presented,
                              const std::vector<const X509*>& anchors,
                              ChainRequest request = {}) {
    // The store lives only until judge returns, so judge_chain must be done with it by then.
    // anchors.size() goes with it as the count.
    const StorePtr store = store_of(anchors);
    for (const X509* cert : presented) {
      // judge_chain takes mutable pointers, so the const certificates are cast for the request.
      request.presented.push_back(const_cast<X509*>(cert));
    }
    request.anchors = {store.get(), anchors.size()};
    // request.at.now holds an offset in seconds (0 unless later set it), so each row is judged
    // relative to the minting time; later(400) judges 400 days on.
    request.at.now = pki_->now + request.at.now;
    return judge_chain(request);
  }

  static inline Pki* pki_ = nullptr;
};

}  // namespace

namespace {

// A row of the table: what is sent, what is trusted, what is asked, and
// everything the judgement must say.
struct Row {
  // Expected fields are compared as text, so a failing row prints exactly what differs.
  const char* name;
  std::vector<const X509*> presented, anchors;
  ChainRequest request;
  const char* status;
  std::vector<std::string> problems;
  std::vector<std::string> notes;
  std::string limited_by;
  std::string path;
  std::string on_path;
};

// Asks for the leaf to be checked against this host name or address.
ChainRequest named(const char* name) {
  ChainRequest r;
  r.name = name;
  return r;
}

// A window given in days is stored as seconds; a chain ending inside it is expected to read
// expiring.
ChainRequest windowed(long days) {
  ChainRequest r;
  r.at.window_seconds = days * kDay;
  return r;
}

// An offset in days, which judge adds to the minting time.
ChainRequest later(long days) {
  ChainRequest r;
  r.at.now = days * kDay;
  return r;
}

// Judges the chain for TLS server use, so the leaf's extended key usage counts.
ChainRequest for_server() {
  ChainRequest r;
  r.purpose = ChainPurpose::tls_server;
  return r;
}

// Tells the judgement whether a private key matched the leaf, optionally with a name to check as
// well.
ChainRequest with_key(bool matches, const char* name = nullptr) {
  ChainRequest r = name != nullptr ? named(name) : ChainRequest{};
  r.key_matches_leaf = matches;
  return r;
}

void check_row(const Row& row, const ChainJudgement& j) {
  // SCOPED_TRACE labels each failure with the row name, since all rows run inside one test.
  SCOPED_TRACE(row.name);
  EXPECT_EQ(certcheck::chain_status_name(j.status), row.status);
  EXPECT_EQ(problem_texts(j), row.problems);
  EXPECT_EQ(j.notes, row.notes);
  EXPECT_EQ(j.limited_by, row.limited_by);
  EXPECT_EQ(path_text(j), row.path);
  EXPECT_EQ(on_path_text(j), row.on_path);
}

}  // namespace

TEST_F(ChainJudgementTest, RowsOfTheIssue) {
  const Pki& p = *pki_;
  const std::string leaf = "CN=www.example.test";
  // Blocks count sent certificates from 1, while path_text counts them from 0.
  const std::string leaf_limit = "block 1, " + leaf;
  const std::string missing =
      "unable to get local issuer certificate at depth 0 (" + leaf +
      "): the issuer CN=Example Intermediate was not sent";
  // The rows expect limited_by to name the path certificate that expires first: "block N" when it
  // was sent, "anchor" when it is trusted. For example, ca_soon ends in 10 days, before the leaf,
  // so intermediate_expiring_first gives block 2. The row with both a wrong name and a wrong key
  // reads name-mismatch and lists both problems, name first.
  const Row rows[] = {
      {"complete",
       {p.leaf.get(), p.ca.get()},
       {p.root.get()},
       {},
       "valid",
       {},
       {},
       leaf_limit,
       "0 1 anchor",
       "++"},
      {"missing_intermediate",
       {p.leaf.get()},
       {p.root.get()},
       {},
       "incomplete",
       {missing},
       {},
       leaf_limit,
       "0",
       "+"},
      {"missing_intermediate_with_aia",
       {p.leaf_aia.get()},
       {p.root.get()},
       {},
       "incomplete",
       {missing + " (caIssuers http://pki.example.test/ca.der)"},
       {},
       leaf_limit,
       "0",
       "+"},
      {"unknown_root_sent",
       {p.unknown_leaf.get(), p.unknown_ca.get(), p.unknown_root.get()},
       {p.root.get()},
       {},
       "untrusted",
       {"self-signed certificate in certificate chain at depth 2 (CN=Unknown "
        "Root)"},
       {},
       leaf_limit,
       "0 1 2",
       "+++"},
      {"unknown_root_not_sent",
       {p.unknown_leaf.get(), p.unknown_ca.get()},
       {p.root.get()},
       {},
       "incomplete",
       {"unable to get local issuer certificate at depth 1 (CN=Unknown "
        "Intermediate): the issuer CN=Unknown Root was not sent"},
       {},
       leaf_limit,
       "0 1",
       "++"},
      {"expired_top_of_an_incomplete_path",
       {p.ca_expired.get()},
       {},
       {},
       "untrusted",
       {"no trust anchors (give --ca)",
        "unsuitable certificate purpose at depth 0 (CN=Example Intermediate)",
        "certificate has expired at depth 0 (CN=Example Intermediate)"},
       {},
       "block 1, CN=Example Intermediate",
       "0",
       "+"},
      {"out_of_order",
       {p.leaf_sub.get(), p.ca.get(), p.sub.get()},
       {p.root.get()},
       {},
       "valid",
       {},
       {"sent out of order"},
       leaf_limit,
       "0 2 1 anchor",
       "+++"},
      {"anchor_sent",
       {p.leaf.get(), p.ca.get(), p.root.get()},
       {p.root.get()},
       {},
       "valid",
       {},
       {"root sent"},
       leaf_limit,
       "0 1 anchor",
       "+++"},
      {"anchor_sent_first",
       {p.leaf.get(), p.root.get(), p.ca.get()},
       {p.root.get()},
       {},
       "valid",
       {},
       {"sent out of order", "root sent"},
       leaf_limit,
       "0 2 anchor",
       "+++"},
      {"unrelated_extra",
       {p.leaf.get(), p.unrelated.get(), p.ca.get()},
       {p.root.get()},
       {},
       "valid",
       {},
       {"sent but not used: block 2, CN=Unrelated"},
       leaf_limit,
       "0 2 anchor",
       "+-+"},
      {"sent_twice",
       {p.leaf.get(), p.ca.get(), p.ca.get()},
       {p.root.get()},
       {},
       "valid",
       {},
       {"sent twice: block 2"},
       leaf_limit,
       "0 1 anchor",
       "+++"},
      {"sent_three_times",
       {p.leaf.get(), p.ca.get(), p.ca.get(), p.ca.get()},
       {p.root.get()},
       {},
       "valid",
       {},
       {"sent 3 times: block 2"},
       leaf_limit,
       "0 1 anchor",
       "++++"},
      {"intermediate_expiring_first",
       {p.leaf_under_soon.get(), p.ca_soon.get()},
       {p.root.get()},
       windowed(30),
       "expiring",
       {},
       {},
       "block 2, CN=Example Intermediate",
       "0 1 anchor",
       "++"},
      {"intermediate_outside_window",
       {p.leaf_under_soon.get(), p.ca_soon.get()},
       {p.root.get()},
       windowed(9),
       "valid",
       {},
       {},
       "block 2, CN=Example Intermediate",
       "0 1 anchor",
       "++"},
      {"expired_intermediate",
       {p.leaf_under_expired.get(), p.ca_expired.get()},
       {p.root.get()},
       {},
       "expired",
       {"certificate has expired at depth 1 (CN=Example Intermediate)"},
       {},
       "block 2, CN=Example Intermediate",
       "0 1 anchor",
       "++"},
      {"expired_anchor",
       {p.leaf_under_expired_root.get(), p.ca_under_expired_root.get()},
       {p.root_expired.get()},
       {},
       "expired",
       {"certificate has expired at depth 2 (CN=Expired Root)"},
       {},
       "anchor, CN=Expired Root",
       "0 1 anchor",
       "++"},
      {"leaf_expired_at_the_judging_time",
       {p.leaf.get(), p.ca.get()},
       {p.root.get()},
       later(400),
       "expired",
       {"certificate has expired at depth 0 (" + leaf + ")"},
       {},
       leaf_limit,
       "0 1 anchor",
       "++"},
      {"leaf_not_yet_valid",
       {p.leaf_future.get(), p.ca.get()},
       {p.root.get()},
       {},
       "not-yet-valid",
       {"certificate is not yet valid at depth 0 (" + leaf + ")"},
       {},
       leaf_limit,
       "0 1 anchor",
       "++"},
      {"self_signed_leaf",
       {p.self_signed.get()},
       {p.root.get()},
       {},
       "untrusted",
       {"self-signed certificate at depth 0 (" + leaf + ")"},
       {},
       leaf_limit,
       "0",
       "+"},
      // The leaf is its own anchor, and still block 1.
      {"self_signed_leaf_among_the_anchors",
       {p.self_signed.get()},
       {p.self_signed.get()},
       {},
       "valid",
       {},
       {"root sent"},
       leaf_limit,
       "0",
       "+"},
      {"wrong_name",
       {p.leaf.get(), p.ca.get()},
       {p.root.get()},
       named("other.example.test"),
       "name-mismatch",
       {"name other.example.test not in the certificate "
        "(DNS:www.example.test)"},
       {},
       leaf_limit,
       "0 1 anchor",
       "++"},
      {"right_name",
       {p.leaf.get(), p.ca.get()},
       {p.root.get()},
       named("WWW.Example.Test"),
       "valid",
       {},
       {},
       leaf_limit,
       "0 1 anchor",
       "++"},
      {"wildcard_matches",
       {p.leaf_wild.get(), p.ca.get()},
       {p.root.get()},
       named("a.example.test"),
       "valid",
       {},
       {},
       leaf_limit,
       "0 1 anchor",
       "++"},
      {"wildcard_one_label_only",
       {p.leaf_wild.get(), p.ca.get()},
       {p.root.get()},
       named("a.b.example.test"),
       "name-mismatch",
       {"name a.b.example.test not in the certificate (DNS:*.example.test)"},
       {},
       leaf_limit,
       "0 1 anchor",
       "++"},
      // As browsers match: a wildcard is a whole label or nothing.
      {"partial_wildcard_matches_nothing",
       {p.leaf_partial_wild.get(), p.ca.get()},
       {p.root.get()},
       named("bar.example.test"),
       "name-mismatch",
       {"name bar.example.test not in the certificate (DNS:ba*.example.test)"},
       {},
       leaf_limit,
       "0 1 anchor",
       "++"},
      {"ip_v4_in_san",
       {p.leaf_ip.get(), p.ca.get()},
       {p.root.get()},
       named("127.0.0.1"),
       "valid",
       {},
       {},
       leaf_limit,
       "0 1 anchor",
       "++"},
      {"ip_v6_in_san",
       {p.leaf_ip.get(), p.ca.get()},
       {p.root.get()},
       named("0:0::1"),
       "valid",
       {},
       {},
       leaf_limit,
       "0 1 anchor",
       "++"},
      {"ip_not_in_san",
       {p.leaf_ip.get(), p.ca.get()},
       {p.root.get()},
       named("127.0.0.2"),
       "name-mismatch",
       {"address 127.0.0.2 not in the certificate (DNS:www.example.test, "
        "IP:127.0.0.1, IP:::1)"},
       {},
       leaf_limit,
       "0 1 anchor",
       "++"},
      {"ip_is_no_dns_name",
       {p.leaf.get(), p.ca.get()},
       {p.root.get()},
       named("127.0.0.1"),
       "name-mismatch",
       {"address 127.0.0.1 not in the certificate (DNS:www.example.test)"},
       {},
       leaf_limit,
       "0 1 anchor",
       "++"},
      {"client_leaf_for_a_server",
       {p.leaf_client.get(), p.ca.get()},
       {p.root.get()},
       for_server(),
       "untrusted",
       {"unsuitable certificate purpose at depth 0 (" + leaf + ")"},
       {},
       leaf_limit,
       "0 1 anchor",
       "++"},
      {"server_leaf_for_a_server",
       {p.leaf.get(), p.ca.get()},
       {p.root.get()},
       for_server(),
       "valid",
       {},
       {},
       leaf_limit,
       "0 1 anchor",
       "++"},
      {"key_matches",
       {p.leaf.get(), p.ca.get()},
       {p.root.get()},
       with_key(true),
       "valid",
       {},
       {},
       leaf_limit,
       "0 1 anchor",
       "++"},
      {"key_mismatch_under_a_name_mismatch",
       {p.leaf.get(), p.ca.get()},
       {p.root.get()},
       with_key(false, "other.example.test"),
       "name-mismatch",
       {"name other.example.test not in the certificate (DNS:www.example.test)",
        "the private key does not match the leaf (" + leaf + ")"},
       {},
       leaf_limit,
       "0 1 anchor",
       "++"},
      {"cross_sign_new_root_trusted",
       {p.x_leaf.get(), p.x_ca.get(), p.cross.get()},
       {p.new_root.get()},
       {},
       "valid",
       {},
       {"sent but not used: block 3, CN=New Root, expired " +
        day_of(p.now, -20)},
       leaf_limit,
       "0 1 anchor",
       "++-"},
      {"cross_sign_old_root_only",
       {p.x_leaf.get(), p.x_ca.get(), p.cross.get()},
       {p.old_root.get()},
       {},
       "expired",
       {"certificate has expired at depth 2 (CN=New Root)",
        "certificate has expired at depth 3 (CN=Old Root)"},
       {},
       "anchor, CN=Old Root",
       "0 1 2 anchor",
       "+++"},
      {"no_anchors",
       {p.leaf.get(), p.ca.get()},
       {},
       {},
       "untrusted",
       {"no trust anchors (give --ca)"},
       {},
       leaf_limit,
       "0 1",
       "++"},
      {"no_anchors_and_expired",
       {p.leaf_under_expired.get(), p.ca_expired.get()},
       {},
       {},
       "untrusted",
       {"no trust anchors (give --ca)",
        "certificate has expired at depth 1 (CN=Example Intermediate)"},
       {},
       "block 2, CN=Example Intermediate",
       "0 1",
       "++"},
  };
  // Each row gets a fresh store from judge, so one row's anchors never carry over to another.
  for (const Row& row : rows) {
    check_row(row, judge(row.presented, row.anchors, row.request));
  }
}

TEST_F(ChainJudgementTest, FieldsOfACompleteAndAnIncompleteChain) {
  const Pki& p = *pki_;
  // ca_soon ends in 10 days, inside the 30-day window, so this chain is expiring.
  const ChainJudgement full = judge({p.leaf_under_soon.get(), p.ca_soon.get()},
                                    {p.root.get()}, windowed(30));
  EXPECT_EQ(full.subject, "CN=www.example.test");
  // issuer is the top of the path (the root), not the leaf's direct issuer.
  EXPECT_EQ(full.issuer, "CN=Example Root");
  EXPECT_TRUE(full.anchored);
  ASSERT_TRUE(full.not_after);
  // not_after carries both the seconds and their ISO text, and the two must agree.
  EXPECT_EQ(full.not_after->text,
            iso_time(static_cast<std::time_t>(full.not_after->seconds)));
  // Minted at or after the judging time, ten days ahead: ten whole days.
  EXPECT_EQ(full.days_left, 10);
  // Three steps: the leaf, the intermediate and the anchor.
  ASSERT_EQ(full.path.size(), 3U);
  EXPECT_EQ(full.path[2].subject, "CN=Example Root");

  const ChainJudgement part = judge({p.leaf_aia.get()}, {p.root.get()});
  EXPECT_FALSE(part.anchored);
  // With no anchor reached, there is no top issuer to name.
  EXPECT_EQ(part.issuer, std::nullopt);
  ASSERT_EQ(part.problems.size(), 1U);
  const certcheck::ChainProblem& missing = part.problems[0];
  EXPECT_EQ(missing.status, certcheck::ChainStatus::incomplete);
  // The problem keeps OpenSSL's verify error code alongside its text and status.
  EXPECT_EQ(missing.code, X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY);
  EXPECT_EQ(missing.depth, 0);
  EXPECT_EQ(missing.subject, "CN=www.example.test");

  const ChainJudgement named_wrong =
      judge({p.leaf_ip.get(), p.ca.get()}, {p.root.get()}, named("::2"));
  ASSERT_EQ(named_wrong.problems.size(), 1U);
  EXPECT_EQ(named_wrong.problems[0].code, X509_V_ERR_IP_ADDRESS_MISMATCH);
}

TEST_F(ChainJudgementTest, StatusNamesAndAnEmptyChain) {
  using certcheck::ChainStatus;
  // One row per ChainStatus value, each with its hyphenated name.
  const std::pair<ChainStatus, const char*> names[] = {
      {ChainStatus::untrusted, "untrusted"},
      {ChainStatus::incomplete, "incomplete"},
      {ChainStatus::name_mismatch, "name-mismatch"},
      {ChainStatus::key_mismatch, "key-mismatch"},
      {ChainStatus::revoked, "revoked"},
      {ChainStatus::expired, "expired"},
      {ChainStatus::not_yet_valid, "not-yet-valid"},
      {ChainStatus::expiring, "expiring"},
      {ChainStatus::valid, "valid"},
  };
  for (const auto& [status, name] : names) {
    EXPECT_EQ(certcheck::chain_status_name(status), name);
  }
  // An empty sent list is untrusted with a single problem, even when a trust anchor is given.
  const ChainJudgement none = judge({}, {pki_->root.get()});
  EXPECT_EQ(none.status, ChainStatus::untrusted);
  EXPECT_EQ(problem_texts(none),
            std::vector<std::string>{"no certificate was sent"});
}

// The key of a bundled key-and-chain file against its leaf, for each kind
// of key a server uses; a key of the same kind but another pair is refused.
TEST(KeyFitsTest, EachKindOfKeyAgainstItsLeaf) {
  const KeyPtr issuer_key = make_key();
  struct Kind {
    const char* name;
    KeyPtr key, other;
  };
  // Each kind pairs the leaf's key with another key of the same kind. make_key serves as the ec
  // kind, and the Ed25519 keys come from EVP_PKEY_Q_keygen.
  Kind kinds[] = {
      {"rsa", KeyPtr(EVP_RSA_gen(2048)), KeyPtr(EVP_RSA_gen(2048))},
      {"ec", make_key(), make_key()},
      {"ed25519", KeyPtr(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")),
       KeyPtr(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"))},
  };
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    // Key generation returns null on failure, so this kind stops before the key is used.
    ASSERT_NE(kind.key, nullptr);
    const X509Ptr leaf =
        make_cert({.key = kind.key.get(), .issuer_key = issuer_key.get()});
    EXPECT_TRUE(certcheck::key_fits(kind.key.get(), leaf.get()));
    EXPECT_FALSE(certcheck::key_fits(kind.other.get(), leaf.get()));
  }
  const X509Ptr ec_leaf = make_cert({.key = issuer_key.get()});
  // An RSA key is expected to be refused against a leaf holding a make_key key of another kind.
  EXPECT_FALSE(certcheck::key_fits(kinds[0].key.get(), ec_leaf.get()));
  // A null key is expected to be refused.
  EXPECT_FALSE(certcheck::key_fits(nullptr, ec_leaf.get()));
}
