// --fetch-issuers against a loopback HTTP server: the bounded GET, and the
// missing issuer fetched, the path built again and the note it gives.
#include "tls/issuer_fetch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <string>
#include <vector>

#include "support/http_test_server.h"
#include "support/test_pki.h"

namespace {

using certcheck::ChainJudgement;
using certcheck::ChainRequest;
using certcheck::StorePtr;
using std::chrono::milliseconds;
using test_http::Route;
using namespace test_pki;

// kShort sits well below the 1500 ms delay of both /slow routes, so those fetches always time out,
// and its 300 ms is the figure the expected "timed out after 300 ms" texts quote.
constexpr milliseconds kDeadline{3000};
constexpr milliseconds kShort{300};

TEST(HttpUrlTest, HttpAloneAndReadable) {
  struct Row {
    const char* url;
    const char* host;  // null: refused, with why
    int port;
    // Holds the expected request target when host is set and the expected refusal text when it is
    // null.
    const char* target_or_why;
  };
  const std::vector<Row> rows = {
      {"http://ca.example.test/ca.der", "ca.example.test", 80, "/ca.der"},
      {"HTTP://127.0.0.1:8080", "127.0.0.1", 8080, "/"},
      {"http://[::1]:81/a/b?c=d#e", "::1", 81, "/a/b?c=d"},
      {"http://h.test?x", "h.test", 80, "/?x"},
      {"https://ca.example.test/ca.der", nullptr, 0, "only http:// is fetched"},
      {"ldap://ca.example.test/cn=ca", nullptr, 0, "only http:// is fetched"},
      {"http://user@h.test/", nullptr, 0,
       "a URL with a user name is not fetched"},
      {"http://h.test:/x", nullptr, 0, "not a URL"},
      {"http://h.test:99999/x", nullptr, 0, "not a URL"},
      {"http://[::1/x", nullptr, 0, "not a URL"},
      {"ca.example.test/ca.der", nullptr, 0, "not a URL"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.url);
    std::string why;
    const auto url = tls::parse_http_url(row.url, why);
    if (row.host == nullptr) {
      EXPECT_FALSE(url);
      EXPECT_EQ(why, row.target_or_why);
      continue;
    }
    // ASSERT rather than EXPECT, so a refused URL stops this row before url is dereferenced below,
    // and the refusal text is printed.
    ASSERT_TRUE(url) << why;
    EXPECT_EQ(url->host, row.host);
    EXPECT_EQ(url->port, row.port);
    EXPECT_EQ(url->target, row.target_or_why);
  }
}

// 70 KiB: past the bound whether its length is said or not.
const std::string kLarge(70 * 1024, 'x');

TEST(HttpGetTest, TheBoundsHold) {
  // "/exact" is exactly 64 KiB sent chunked and is accepted, while 70 KiB fails with or without a
  // length, so the bound admits 65536 bytes. "/two" answers 301 to the relative "one", which
  // redirects to /ca.der: two hops succeed, while "/three" needs a third and is refused.
  const test_http::Server server({
      {"/ca.der", {.body = "issuer"}},
      {"/large", {.body = kLarge}},
      {"/large-chunked", {.body = kLarge, .chunked = true}},
      {"/exact", {.body = std::string(64 * 1024, 'y'), .chunked = true}},
      {"/slow", {.body = "late", .delay = milliseconds(1500)}},
      {"/one", {.status = 302, .location = "/ca.der"}},
      {"/two", {.status = 301, .location = "one"}},
      {"/three", {.status = 307, .location = "/two"}},
      {"/to-https", {.status = 302, .location = "https://127.0.0.1:1/ca.der"}},
      {"/gone", {.status = 410}},
  });
  struct Row {
    std::string url;
    milliseconds deadline;
    bool ok;
    std::string body_or_why;
  };
  const std::vector<Row> rows = {
      {server.url("/ca.der"), kDeadline, true, "issuer"},
      {server.url("/exact"), kDeadline, true, std::string(64 * 1024, 'y')},
      {server.url("/two"), kDeadline, true, "issuer"},
      {server.url("/nowhere"), kDeadline, false, "HTTP 404"},
      {server.url("/gone"), kDeadline, false, "HTTP 410"},
      {server.url("/large"), kDeadline, false, "larger than 64 KiB"},
      {server.url("/large-chunked"), kDeadline, false, "larger than 64 KiB"},
      {server.url("/slow"), kShort, false, "timed out after 300 ms"},
      {server.url("/three"), kDeadline, false, "more than 2 redirects"},
      {server.url("/to-https"), kDeadline, false,
       "a redirect to https://127.0.0.1:1/ca.der: only http:// is fetched"},
      {"https://127.0.0.1:" + std::to_string(server.port()) + "/ca.der",
       kDeadline, false, "only http:// is fetched"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.url);
    // Timed from before the call, so the check below covers connecting, redirects and reading
    // together; the 500 ms slack allows for scheduling.
    const auto start = std::chrono::steady_clock::now();
    const tls::HttpReply reply = tls::http_get(row.url, row.deadline);
    EXPECT_EQ(reply.ok, row.ok) << reply.why;
    // A success is compared by its body and a failure by its reason, so one column serves both.
    EXPECT_EQ(reply.ok ? reply.body : reply.why, row.body_or_why);
    // The deadline is the whole fetch's, however it ends.
    EXPECT_LT(std::chrono::steady_clock::now() - start,
              row.deadline + milliseconds(500));
  }
}

TEST(HttpGetTest, ARefusedConnectionSaysSo) {
  int port = 0;
  {
    const test_http::Server gone({});
    port = gone.port();
  }
  const tls::HttpReply reply = tls::http_get(
      "http://127.0.0.1:" + std::to_string(port) + "/ca.der", kDeadline);
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.why, "no connection");
}

// A root, the intermediate the server forgets to send, another CA, and a
// leaf per caIssuers URL.
struct Pki {
  std::time_t now = std::time(nullptr);
  // other_key signs both Other CA and Loose Root, and loose_leaf is issued under it, so those two
  // CAs share one key.
  KeyPtr root_key = make_key(), ca_key = make_key(), other_key = make_key(),
         leaf_key = make_key();
  X509Ptr root = make_cert({.subject = "Fetch Root",
                            .key = root_key.get(),
                            .is_ca = true,
                            .key_usage = "keyCertSign,cRLSign"});
  X509Ptr ca = make_cert({.subject = "Fetch CA",
                          .issuer = root.get(),
                          .key = ca_key.get(),
                          .issuer_key = root_key.get(),
                          .is_ca = true,
                          .key_usage = "keyCertSign,cRLSign",
                          .serial = 2});
  // Self-issued and never added to the anchors; its subject differs from Fetch CA, which is what
  // makes the /other.der row report the wrong holder.
  X509Ptr other = make_cert({.subject = "Other CA",
                             .key = other_key.get(),
                             .is_ca = true,
                             .key_usage = "keyCertSign,cRLSign",
                             .serial = 3});

  // A root the anchors do not hold, and a leaf it issued.
  X509Ptr loose_root = make_cert({.subject = "Loose Root",
                                  .key = other_key.get(),
                                  .is_ca = true,
                                  .key_usage = "keyCertSign,cRLSign",
                                  .serial = 4});

  // Issued by Loose Root, which is never in the store, with the given URL as its caIssuers entry.
  X509Ptr loose_leaf(const std::string& url) const {
    return make_cert({.subject = "www.example.test",
                      .issuer = loose_root.get(),
                      .key = leaf_key.get(),
                      .issuer_key = other_key.get(),
                      .serial = 11,
                      .subject_alt_name = "DNS:www.example.test",
                      .ca_issuers = url});
  }

  // Issued by Fetch CA, which is presented only when fetch is called with send_ca, so without it
  // the path to Fetch Root lacks its intermediate and the url is the only way to find it.
  X509Ptr leaf(const std::string& url) const {
    return make_cert({.subject = "www.example.test",
                      .issuer = ca.get(),
                      .key = leaf_key.get(),
                      .issuer_key = ca_key.get(),
                      .serial = 10,
                      .subject_alt_name = "DNS:www.example.test",
                      .ca_issuers = url});
  }
};

class FetchMissingIssuersTest : public ::testing::Test {
 protected:
  // One Pki and one server are built for the whole suite and freed in TearDownTestSuite; the
  // routes serve Fetch CA as DER, PKCS#7, PEM and via a redirect, plus a wrong CA, an untrusted
  // root, an oversized body and a slow reply.
  static void SetUpTestSuite() {
    pki_ = new Pki;
    server_ = new test_http::Server({
        {"/ca.der", {.body = to_der(pki_->ca.get())}},
        {"/ca.p7c", {.body = to_pkcs7({pki_->ca.get()}, false)}},
        {"/moved", {.status = 302, .location = "/ca.der"}},
        {"/other.der", {.body = to_der(pki_->other.get())}},
        {"/loose.der", {.body = to_der(pki_->loose_root.get())}},
        {"/ca.pem", {.body = to_pem(pki_->ca.get())}},
        {"/large", {.body = kLarge}},
        {"/slow",
         {.body = to_der(pki_->ca.get()), .delay = milliseconds(1500)}},
    });
  }
  static void TearDownTestSuite() {
    delete server_;
    delete pki_;
  }

  // Judges the leaf for url, sent alone or with its CA, and fetches.
  static ChainJudgement fetch(const std::string& url, bool send_ca = false,
                              milliseconds deadline = kDeadline) {
    const X509Ptr leaf = pki_->leaf(url);
    // Only Fetch Root is an anchor, so Fetch CA must come from the presented chain or from the
    // fetch.
    const StorePtr store(X509_STORE_new());
    EXPECT_EQ(X509_STORE_add_cert(store.get(), pki_->root.get()), 1);
    ChainRequest request;
    request.presented.push_back(leaf.get());
    if (send_ca) {
      request.presented.push_back(pki_->ca.get());
    }
    request.anchors = {store.get(), 1};
    request.at.now = pki_->now;
    // judge_chain runs first and fetch_missing_issuers then revises that same judgement in place,
    // so the fetch sees which issuer is missing.
    ChainJudgement j = certcheck::judge_chain(request);
    tls::fetch_missing_issuers(request, j, deadline);
    return j;
  }

  static inline Pki* pki_ = nullptr;
  static inline test_http::Server* server_ = nullptr;
};

TEST_F(FetchMissingIssuersTest,
       EachAnswerGivesItsNoteAndTheChainStaysIncomplete) {
  struct Row {
    const char* path;
    milliseconds deadline;
    std::string note;  // after the URL
  };
  const std::vector<Row> rows = {
      {"/ca.der", kDeadline, " completes the path to CN=Fetch Root"},
      {"/ca.p7c", kDeadline, " completes the path to CN=Fetch Root"},
      {"/moved", kDeadline, " completes the path to CN=Fetch Root"},
      {"/other.der", kDeadline,
       " does not complete the path: it holds CN=Other CA, not CN=Fetch CA"},
      {"/nowhere", kDeadline, ": HTTP 404"},
      {"/large", kDeadline, ": larger than 64 KiB"},
      {"/slow", kShort, ": timed out after 300 ms"},
      {"/ca.pem", kDeadline,
       " gave: neither a DER certificate nor PKCS#7 in DER"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    const std::string url = server_->url(row.path);
    const ChainJudgement j = fetch(url, false, row.deadline);
    // Every row ends incomplete, including those whose fetch completes the path: a successful
    // fetch adds a note but leaves the status as judged.
    EXPECT_EQ(certcheck::chain_status_name(j.status), "incomplete");
    ASSERT_FALSE(j.problems.empty());
    // The first problem names the caIssuers URL the leaf carries.
    EXPECT_NE(j.problems.front().text.find("(caIssuers " + url + ")"),
              std::string::npos);
    ASSERT_EQ(j.notes.size(), 1u);
    // Picks the lead from the note's shape: ": HTTP 404" is a failed fetch, giving "could not
    // fetch URL: HTTP 404"; " gave: ..." is an unreadable body, giving "could not read what URL
    // gave: ..."; anything else follows "the issuer at URL".
    const std::string lead = row.note.front() == ':' ? "could not fetch " + url
                             : row.note.rfind(" gave", 0) == 0
                                 ? "could not read what " + url
                                 : "the issuer at " + url;
    EXPECT_EQ(j.notes.front(), lead + row.note);
  }
}

// Once the fetch has shown the issuer to be a root the anchors do not hold,
// no client completes the path: untrusted, not incomplete.
TEST_F(FetchMissingIssuersTest, AFetchedRootThatIsNotTrustedMakesItUntrusted) {
  const std::string url = server_->url("/loose.der");
  const X509Ptr leaf = pki_->loose_leaf(url);
  const StorePtr store(X509_STORE_new());
  EXPECT_EQ(X509_STORE_add_cert(store.get(), pki_->root.get()), 1);
  ChainRequest request;
  request.presented.push_back(leaf.get());
  request.anchors = {store.get(), 1};
  request.at.now = pki_->now;
  ChainJudgement j = certcheck::judge_chain(request);
  // Before the fetch the missing Loose Root looks like any absent intermediate.
  EXPECT_EQ(certcheck::chain_status_name(j.status), "incomplete");
  tls::fetch_missing_issuers(request, j, kDeadline);
  // Unlike the rows above, where a fetched intermediate leaves the chain incomplete, a fetched
  // root absent from the anchors changes the status.
  EXPECT_EQ(certcheck::chain_status_name(j.status), "untrusted");
  ASSERT_FALSE(j.problems.empty());
  // The first problem is rewritten to name the fetched root and its URL.
  EXPECT_EQ(j.problems.front().text, "the issuer CN=Loose Root, fetched from " +
                                         url +
                                         ", is a root that is not trusted");
}

TEST_F(FetchMissingIssuersTest, NothingIsFetchedForAChainThatMissesNoIssuer) {
  // The server's request count before and after shows that neither judgement below sent a GET.
  const int before = server_->requests();
  const ChainJudgement complete = fetch(server_->url("/ca.der"), true);
  // With Fetch CA presented the path is whole, so no issuer is missing and nothing is fetched even
  // though the leaf carries a working URL.
  EXPECT_EQ(certcheck::chain_status_name(complete.status), "valid");
  EXPECT_TRUE(complete.notes.empty());
  // With an empty URL the issuer is still missing, but there is nowhere to fetch it from, so the
  // status stays incomplete and no note is added.
  const ChainJudgement no_url = fetch("");
  EXPECT_EQ(certcheck::chain_status_name(no_url.status), "incomplete");
  EXPECT_TRUE(no_url.notes.empty());
  EXPECT_EQ(server_->requests(), before);
}

}  // namespace
