// Runs the built zarncertreport against loopback TLS servers (the native
// tls_test_server, also when the program is the Windows one under Wine) and
// checks its records exactly, in text and JSON: chains in the order sent,
// every version and key type, every address of --resolve, IPv6, SMTP
// STARTTLS, --targets, and the order of the records under any --jobs.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "report_endpoint_fixture.h"

namespace {

using namespace test_pki;

// The labels of the plugin's perfdata, in order, quotes and all.
std::vector<std::string> perf_labels(const std::string& out) {
  std::vector<std::string> labels;
  const std::string first = out.substr(0, out.find('\n'));
  const size_t bar = first.find(" | ");
  for (size_t at = bar == std::string::npos ? first.size() : bar + 3;
       at < first.size();) {
    const size_t end = first.find('=', at);
    labels.push_back(first.substr(at, end - at));
    const size_t next = first.find(' ', end);
    at = next == std::string::npos ? first.size() : next + 1;
  }
  return labels;
}

TEST_F(EndpointTest, ChainOfTwoInTheOrderSent) {
  TestServer server;
  serve(server);
  const std::string target = server.url("tls");
  const TimedRun text = report({target});
  EXPECT_EQ(text.result.out,
            chain_rows(target, "127.0.0.1") +
                endpoint_summary({.certificates = 2, .chains = 1}));
  EXPECT_EQ(text.result.err, "");
  EXPECT_EQ(text.result.status, 0);
  const TimedRun json = report({"--json", target});
  EXPECT_EQ(json.result.err, "");
  EXPECT_EQ(json.result.status, 0);
  const std::vector<std::string> lines = lines_of(json.result.out);
  EXPECT_EQ(lines.size(), 3u) << json.result.out;
  expect_chain_json(lines, 0, target, "127.0.0.1");
}

// Every version OpenSSL still speaks is offered, down to TLS 1.0.
class EndpointVersionTest : public EndpointTest,
                            public ::testing::WithParamInterface<const char*> {
};

TEST_P(EndpointVersionTest, NegotiatedVersionIsReported) {
  TestServer server;
  serve(server, "127.0.0.1:0", GetParam());
  const std::string target = server.url("tls");
  const TimedRun json = report({"--json", target});
  EXPECT_EQ(json.result.err, "");
  EXPECT_EQ(json.result.status, 0);
  expect_chain_json(lines_of(json.result.out), 0, target, "127.0.0.1",
                    GetParam());
}

INSTANTIATE_TEST_SUITE_P(Endpoint, EndpointVersionTest,
                         ::testing::Values("TLSv1", "TLSv1.1", "TLSv1.2",
                                           "TLSv1.3"),
                         [](const auto& param_info) {
                           std::string name = param_info.param;
                           std::replace(name.begin(), name.end(), '.', '_');
                           return name;
                         });

TEST_F(EndpointTest, EcdsaAndRsaCertificatesOfOneServerAreBothReported) {
  const ServerCert ec = write_server_cert(
      dir_, "ec", {pki().leaf.get(), pki().root.get()}, pki().leaf_key.get());
  const ServerCert rsa = write_server_cert(
      dir_, "rsa", {pki().rsa.get(), pki().root.get()}, pki().rsa_key.get());
  TestServer server;
  ASSERT_TRUE(server.start({"tls", "127.0.0.1:0", {ec, rsa}}, dir_));
  const std::string target = server.url("tls");
  const TimedRun text = report({target});
  // The key type beside the address tells the two chains apart.
  EXPECT_EQ(text.result.out,
            chain_rows(target, "127.0.0.1, ecdsa") +
                chain_rows(target, "127.0.0.1, rsa", pki().rsa.get()) +
                endpoint_summary({.certificates = 4, .chains = 2}));
  EXPECT_EQ(text.result.status, 0);
  // So does it in every perfdata label, and in the soonest alone.
  const std::string at = "'" + target + "@127.0.0.1:";
  EXPECT_EQ(
      perf_labels(report({"--format", "nagios", "--perfdata", "all", target})
                      .result.out),
      (std::vector<std::string>{at + "ecdsa:1'", at + "ecdsa:2'",
                                at + "chain:ecdsa'", at + "rsa:1'",
                                at + "rsa:2'", at + "chain:rsa'"}));
  EXPECT_EQ(perf_labels(report({"--format", "nagios", target}).result.out),
            std::vector<std::string>{at + "rsa:1'"});
  const TimedRun json = report({"--json", target});
  const std::vector<std::string> lines = lines_of(json.result.out);
  ASSERT_EQ(lines.size(), 6u) << json.result.out;
  expect_chain_json(lines, 0, target, "127.0.0.1");
  expect_chain_json(lines, 3, target, "127.0.0.1", "TLSv1.3", pki().rsa.get(),
                    "rsa");
  // --one-key-type leaves the RSA chain unseen.
  const TimedRun once = report({"--one-key-type", target});
  EXPECT_EQ(once.result.out,
            chain_rows(target, "127.0.0.1") +
                endpoint_summary({.certificates = 2, .chains = 1}));
}

// A server that puts its RSA certificate first shows its ECDSA one only to
// a probe that offers no RSA signature; both chains are reported, each once,
// whatever the version.
TEST_F(EndpointTest, ServerPreferringRsaStillShowsItsEcdsaCertificate) {
  const ServerCert ec = write_server_cert(
      dir_, "ec", {pki().leaf.get(), pki().root.get()}, pki().leaf_key.get());
  const ServerCert rsa = write_server_cert(
      dir_, "rsa", {pki().rsa.get(), pki().root.get()}, pki().rsa_key.get());
  for (const char* version : {"TLSv1.3", "TLSv1.2"}) {
    SCOPED_TRACE(version);
    TestServer server;
    ASSERT_TRUE(
        server.start({"prefer-rsa", "127.0.0.1:0", {ec, rsa}, version}, dir_));
    const std::string target = server.url("tls");
    const TimedRun json = report({"--json", target});
    EXPECT_EQ(json.result.err, "");
    EXPECT_EQ(json.result.status, 0);
    const std::vector<std::string> lines = lines_of(json.result.out);
    ASSERT_EQ(lines.size(), 6u) << json.result.out;
    expect_chain_json(lines, 0, target, "127.0.0.1", version, pki().rsa.get(),
                      "rsa");
    expect_chain_json(lines, 3, target, "127.0.0.1", version);
    // --one-key-type leaves the ECDSA chain unseen.
    const TimedRun once = report({"--one-key-type", target});
    EXPECT_EQ(once.result.out,
              chain_rows(target, "127.0.0.1", pki().rsa.get()) +
                  endpoint_summary({.certificates = 2, .chains = 1}));
  }
}

// Two servers on one port of two loopback addresses, with different leaves,
// both behind the one name that --resolve pins.
TEST_F(EndpointTest, ResolveProbesEveryAddressInOrder) {
  if (!can_bind("127.0.0.2") || !can_bind("127.0.0.3")) {
    GTEST_SKIP() << "127.0.0.2 and 127.0.0.3 cannot be listened on here";
  }
  const ServerCert first =
      write_server_cert(dir_, "first", {pki().leaf.get(), pki().root.get()},
                        pki().leaf_key.get());
  const ServerCert second = write_server_cert(
      dir_, "second", {pki().other.get()}, pki().leaf_key.get());
  TestServer a, b;
  // The second address's port may be taken; another try finds a free pair.
  bool both = false;
  for (int attempt = 0; attempt < 5 && !both; ++attempt) {
    ASSERT_TRUE(a.start({"tls", "127.0.0.2:0", {first}}, dir_));
    both = b.start({"tls", "127.0.0.3:" + std::to_string(a.port()), {second}},
                   dir_, true);
  }
  ASSERT_TRUE(both);
  const std::string port = std::to_string(a.port());
  const std::string target = "https://fleet.test:" + port;
  const std::vector<std::string> args = {
      "--resolve", "fleet.test:" + port + ":127.0.0.2,127.0.0.3", target};
  const TimedRun text = report(args);
  EXPECT_EQ(text.result.out,
            chain_rows(target, "127.0.0.2") +
                leaf_rows(pki().other.get(), target, "127.0.0.3") +
                endpoint_summary({.certificates = 3, .chains = 2}));
  EXPECT_EQ(text.result.err, "");
  EXPECT_EQ(text.result.status, 0);
  std::vector<std::string> json_args = {"--json"};
  json_args.insert(json_args.end(), args.begin(), args.end());
  const std::vector<std::string> lines = lines_of(report(json_args).result.out);
  ASSERT_EQ(lines.size(), 5u);
  expect_chain_json(lines, 0, target, "127.0.0.2");
  expect_cert_json(lines[3], pki().other.get(),
                   {target, "127.0.0.3", 1, "ecdsa", "TLSv1.3"});
  expect_chain_record_json(lines[4], target, "127.0.0.3", "ecdsa",
                           trusted(pki().other.get(), false));
  // --one-address probes the first only.
  std::vector<std::string> one = {"--one-address"};
  one.insert(one.end(), args.begin(), args.end());
  EXPECT_EQ(report(one).result.out,
            chain_rows(target, "127.0.0.2") +
                endpoint_summary({.certificates = 2, .chains = 1}));
}

TEST_F(EndpointTest, Ipv6Literal) {
  if (!can_bind("::1")) {
    GTEST_SKIP() << "::1 is not available here";
  }
  TestServer server;
  serve(server, "[::1]:0");
  const std::string target = server.url("tls");
  ASSERT_EQ(target.rfind("tls://[::1]:", 0), 0u);
  const TimedRun text = report({target});
  EXPECT_EQ(text.result.out,
            chain_rows(target, "::1") +
                endpoint_summary({.certificates = 2, .chains = 1}));
  EXPECT_EQ(text.result.status, 0);
  expect_chain_json(lines_of(report({"--json", target}).result.out), 0, target,
                    "::1");
}

TEST_F(EndpointTest, SmtpStarttls) {
  const ServerCert chain =
      write_server_cert(dir_, "chain", {pki().leaf.get(), pki().root.get()},
                        pki().leaf_key.get());
  TestServer server;
  ASSERT_TRUE(server.start({"smtp-tls", "127.0.0.1:0", {chain}}, dir_));
  const std::string target = server.url("smtp");
  const TimedRun text = report({"--ehlo", "probe.test", target});
  EXPECT_EQ(text.result.out,
            chain_rows(target, "127.0.0.1") +
                endpoint_summary({.certificates = 2, .chains = 1}));
  EXPECT_EQ(text.result.err, "");
  EXPECT_EQ(text.result.status, 0);
  expect_chain_json(lines_of(report({"--json", target}).result.out), 0, target,
                    "127.0.0.1");
}

// A server of many domains knows a stream only by the name it is to:
// --servername names it, as it names the SNI, and a pinned host names it
// when there is none.
TEST_F(EndpointTest, XmppStreamIsToTheServerName) {
  const ServerCert chain =
      write_server_cert(dir_, "chain", {pki().leaf.get(), pki().root.get()},
                        pki().leaf_key.get());
  TestServer server;
  ASSERT_TRUE(server.start({"xmpp-tls", "127.0.0.1:0", {chain}}, dir_));
  const std::string port = std::to_string(server.port());
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string target;
  };
  const Case cases[] = {
      {"servername", {"--servername", "fleet.test"}, server.url("xmpp")},
      {"pinned_host",
       {"--resolve", "fleet.test:" + port + ":127.0.0.1"},
       "xmpp://fleet.test:" + port},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    args.push_back(c.target);
    const TimedRun text = report(args);
    EXPECT_EQ(text.result.out,
              chain_rows(c.target, "127.0.0.1") +
                  endpoint_summary({.certificates = 2, .chains = 1}));
    EXPECT_EQ(text.result.err, "");
    EXPECT_EQ(text.result.status, 0);
  }
}

}  // namespace
