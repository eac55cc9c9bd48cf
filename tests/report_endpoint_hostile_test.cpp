// Servers that give no chain, hostile or just down: each is one unreachable
// record with its reason, within the deadline, in text and JSON; and
// oversized chains, which are read or refused with a reason.
//
// Not covered here, for want of a loopback way: "timed out ... while
// resolving" needs a resolver that stalls, and the system's would be asked
// off this machine.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "report_endpoint_fixture.h"

namespace {

using namespace test_pki;

// The run may take the deadline and this much more: the program's start,
// which under an emulator is slow.
double slack_seconds() { return target_is_windows() ? 6.0 : 1.5; }

struct HostileCase {
  std::string name;
  std::string mode;  // a tls_test_server mode, or "refused" or "stalled"
  std::string scheme;
  std::string timeout;  // as --timeout takes it
  double timeout_seconds;
  std::string failure;  // the word of zarncert_endpoint_up's reason
  std::string reason;
  // The same reason as a later OpenSSL words it (the Windows program links
  // its own); empty: there is one wording.
  std::string newer_reason{};
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

class HostileTest : public EndpointTest,
                    public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileTest, IsOneUnreachableRecordWithItsReasonWithinTheDeadline) {
  const HostileCase& c = GetParam();
  TestServer server;
  std::optional<ClosedPort> refused;
  std::optional<StalledPort> stalled;
  std::uint16_t port = 0;
  if (c.mode == "refused") {
    port = refused.emplace().port();
  } else if (c.mode == "stalled") {
    if (!stalled.emplace().stalled()) {
      GTEST_SKIP() << "this kernel answers a connection to a full queue";
    }
    port = stalled->port();
  } else {
    ASSERT_TRUE(server.start({c.mode}, dir_));
    port = server.port();
  }
  const std::string target = c.scheme + "://127.0.0.1:" + std::to_string(port);
  const double bound = c.timeout_seconds + slack_seconds();
  const TimedRun text = report({"--timeout", c.timeout, target});
  const std::string& reason =
      !c.newer_reason.empty() &&
              text.result.out.find(c.newer_reason) != std::string::npos
          ? c.newer_reason
          : c.reason;
  EXPECT_EQ(text.result.out, unreachable_row(target, "127.0.0.1", reason) +
                                 endpoint_summary({.unreachable = 1}));
  EXPECT_EQ(text.result.err, "");
  EXPECT_EQ(text.result.status, 1);
  EXPECT_LT(text.wall.count(), bound)
      << "seconds, for a deadline of " << c.timeout;
  const TimedRun json = report({"--json", "--timeout", c.timeout, target});
  const std::vector<std::string> lines = lines_of(json.result.out);
  ASSERT_EQ(lines.size(), 1u) << json.result.out;
  expect_unreachable_json(lines[0], target, "127.0.0.1", reason);
  EXPECT_EQ(json.result.status, 1);
  EXPECT_LT(json.wall.count(), bound)
      << "seconds, for a deadline of " << c.timeout;
  // The metric says what failed in a word an alert can group by.
  const TimedRun metrics =
      report({"--format", "prometheus", "--timeout", c.timeout, target});
  EXPECT_NE(metrics.result.out.find("zarncert_endpoint_up{path=\"" + target +
                                    "\",address=\"127.0.0.1\",reason=\"" +
                                    c.failure + "\"} 0\n"),
            std::string::npos)
      << metrics.result.out;
}

const std::string kHandshakeTimeout = "timed out after 1 s in the handshake";
const std::string kDialogueTimeout =
    "timed out after 2 s in the STARTTLS dialogue";

INSTANTIATE_TEST_SUITE_P(
    Endpoint, HostileTest,
    ::testing::Values(
        HostileCase{"connection_refused", "refused", "tls", "2s", 2, "refused",
                    "connection refused"},
        HostileCase{"timed_out_while_connecting", "stalled", "tls", "1s", 1,
                    "timeout", "timed out after 1 s while connecting"},
        HostileCase{"silent_in_the_handshake", "silent", "tls", "1s", 1,
                    "timeout", kHandshakeTimeout},
        HostileCase{"silent_in_the_handshake_in_ms", "silent", "https", "500ms",
                    0.5, "timeout", "timed out after 500 ms in the handshake"},
        // A byte a second never makes a record header in time.
        HostileCase{"trickle_in_the_handshake", "trickle", "tls", "1s", 1,
                    "timeout", kHandshakeTimeout},
        HostileCase{"silent_in_the_dialogue", "silent", "smtp", "2s", 2,
                    "timeout", kDialogueTimeout},
        // A byte a second does not extend the deadline.
        HostileCase{"trickle_in_the_dialogue", "trickle", "smtp", "2s", 2,
                    "timeout", kDialogueTimeout},
        HostileCase{"garbage", "garbage", "tls", "2s", 2, "tls",
                    "not a TLS server"},
        HostileCase{"a_greeting_to_a_tls_client", "long-greeting", "tls", "2s",
                    2, "tls", "not a TLS server"},
        HostileCase{"closed_at_once", "close", "tls", "2s", 2, "tls",
                    "connection closed in the handshake"},
        HostileCase{"closed_in_mid_handshake", "close-mid-handshake", "tls",
                    "2s", 2, "tls", "connection closed in the handshake"},
        HostileCase{"closed_in_the_dialogue", "close", "smtp", "2s", 2,
                    "starttls", "connection closed in the STARTTLS dialogue"},
        HostileCase{"alert", "alert", "tls", "2s", 2, "tls",
                    "handshake failed: sslv3 alert handshake failure",
                    "handshake failed: ssl/tls alert handshake failure"},
        HostileCase{"greeting_of_1_MiB", "long-greeting", "smtp", "2s", 2,
                    "starttls", "greeting longer than 4 KiB"},
        HostileCase{"endless_greeting", "endless-greeting", "smtp", "2s", 2,
                    "starttls", "dialogue longer than 64 KiB"},
        HostileCase{"starttls_refused", "smtp-refuse", "smtp", "2s", 2,
                    "starttls",
                    "STARTTLS refused: 454 4.7.0 TLS not available"},
        HostileCase{"no_starttls_offered", "smtp-no-starttls", "submission",
                    "2s", 2, "starttls", "no STARTTLS offered"}),
    [](const auto& param_info) { return param_info.param.name; });

// A label of 64 characters is refused by the resolver itself, before any
// query is sent: the one loopback way to fail resolving. The words are the
// platform resolver's; the record has no address.
TEST_F(EndpointTest, CannotResolve) {
  const std::string target = "tls://" + std::string(64, 'a') + ".test:8443";
  const TimedRun text = report({"--timeout", "2s", target});
  const std::string words = "cannot resolve: ";
  std::string prefix = unreachable_row(target, "", words);
  prefix.pop_back();
  const std::vector<std::string> lines = lines_of(text.result.out);
  ASSERT_EQ(lines.size(), 2u) << text.result.out;
  EXPECT_EQ(lines[0].rfind(prefix, 0), 0u) << lines[0];
  EXPECT_GT(lines[0].size(), prefix.size() + 1) << "the resolver's words";
  EXPECT_EQ(lines[1], endpoint_summary({.unreachable = 1}));
  EXPECT_EQ(text.result.status, 1);
  const TimedRun json = report({"--json", "--timeout", "2s", target});
  const std::vector<std::string> objects = lines_of(json.result.out);
  ASSERT_EQ(objects.size(), 1u);
  // The reason as the text row gave it, without its line break.
  const std::string reason =
      lines[0].substr(prefix.size() - words.size(),
                      lines[0].size() - 1 - (prefix.size() - words.size()));
  expect_unreachable_json(objects[0], target, "", reason);
  const TimedRun metrics =
      report({"--format", "prometheus", "--timeout", "2s", target});
  EXPECT_NE(metrics.result.out.find("zarncert_endpoint_up{path=\"" + target +
                                    "\",address=\"\",reason=\"dns\"} 0\n"),
            std::string::npos)
      << metrics.result.out;
}

// A hundred servers that accept and never speak take about one deadline,
// not a hundred, and their records keep their order.
TEST_F(EndpointTest, HundredSilentServersTakeOneDeadline) {
  TestServer silent;
  ASSERT_TRUE(silent.start({"silent"}, dir_));
  std::vector<std::string> args = {"--jobs", "128",       "--per-address",
                                   "128",    "--timeout", "1s"};
  std::string expected;
  for (int i = 0; i < 100; ++i) {
    args.push_back(silent.url("tls") + "/" + std::to_string(i));
    expected += unreachable_row(args.back(), "127.0.0.1",
                                "timed out after 1 s in the handshake");
  }
  const TimedRun text = report(args);
  EXPECT_EQ(text.result.out, expected + endpoint_summary({.endpoints = 100,
                                                          .unreachable = 100}));
  EXPECT_EQ(text.result.status, 1);
  EXPECT_LT(text.wall.count(), 1 + slack_seconds());
}

// A chain of 200 certificates and a certificate of 1 MiB: read in full, or
// one unreachable record that says why, never a hang or a crash. The long
// chain's leaf needs none of the 199 certificates after it; the huge one is
// its own anchor.
class BigChainTest : public EndpointTest,
                     public ::testing::WithParamInterface<bool> {};

TEST_P(BigChainTest, IsReadOrRefusedWithAReason) {
  const bool huge = GetParam();
  std::vector<X509Ptr> owned;
  std::vector<const X509*> chain;
  if (huge) {
    owned.push_back(make_huge_cert(pki().leaf_key.get(), "huge.test", 1 << 20,
                                   "IP:127.0.0.1"));
  } else {
    owned.push_back(pki().issued("long.test", pki().leaf_key.get(), 90, 0x2000,
                                 "IP:127.0.0.1"));
    for (long i = 1; i < 200; ++i) {
      owned.push_back(pki().issued("link-" + std::to_string(i),
                                   pki().root_key.get(), 90, 0x2000 + i));
    }
  }
  chain.reserve(owned.size());
  for (const X509Ptr& cert : owned) {
    chain.push_back(cert.get());
  }
  const ServerCert files =
      write_server_cert(dir_, "big", chain, pki().leaf_key.get());
  TestServer server;
  ASSERT_TRUE(server.start({"big-chain", "127.0.0.1:0", {files}}, dir_));
  const std::string target = server.url("tls");
  std::vector<std::string> args = {"--timeout", "5s", target};
  if (huge) {
    write_file(path("huge.pem"), to_pem(chain[0]));
    args.insert(args.begin(), {"--ca", path("huge.pem")});
  }
  const TimedRun text = report(args);
  EXPECT_EQ(text.result.err, "");
  EXPECT_LT(text.wall.count(), 5 + slack_seconds());
  const std::vector<std::string> lines = lines_of(text.result.out);
  ASSERT_FALSE(lines.empty());
  if (lines.size() == 2 && lines[0].rfind("unreachable ", 0) == 0) {
    EXPECT_EQ(text.result.status, 1);
    std::string failed =
        unreachable_row(target, "127.0.0.1", "handshake failed: ");
    failed.pop_back();
    EXPECT_EQ(lines[0].rfind(failed, 0), 0u) << lines[0];
    EXPECT_EQ(lines[1], endpoint_summary({.unreachable = 1}));
    return;
  }
  std::string expected = cert_row(chain[0], target, "127.0.0.1", 1);
  ChainVerdict verdict =
      trusted_chain(chain[0], huge ? chain[0] : pki().root.get());
  if (huge) {
    verdict.notes = {"root sent"};
  }
  for (size_t i = 1; i < chain.size(); ++i) {
    const int block = static_cast<int>(i + 1);
    expected += cert_row(chain[i], target, "127.0.0.1", block, false);
    verdict.notes.push_back("sent but not used: block " +
                            std::to_string(block) + ", CN=link-" +
                            std::to_string(i));
  }
  EXPECT_EQ(
      text.result.out,
      expected + chain_row(target, "127.0.0.1", verdict) +
          endpoint_summary(
              {.certificates = 1, .off_path = chain.size() - 1, .chains = 1}));
  EXPECT_EQ(text.result.status, 0);
}

INSTANTIATE_TEST_SUITE_P(Endpoint, BigChainTest, ::testing::Values(false, true),
                         [](const auto& param_info) {
                           return param_info.param
                                      ? "certificate_of_1_MiB"
                                      : "chain_of_200_certificates";
                         });

}  // namespace
