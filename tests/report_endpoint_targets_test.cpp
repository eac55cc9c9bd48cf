// --targets, malformed targets and the order of the records: operands come
// out in the order given, whatever order their probes end in.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "report_endpoint_fixture.h"

namespace {

using namespace test_pki;

std::string usage_error(const std::string& message) {
  return "zarncertreport: " + message +
         "\nRun with --help for more information.\n";
}

// A usage error says message on standard error, prints nothing else, exits
// 2, and reaches no server.
void expect_usage_error_before_any_dial(const TimedRun& run,
                                        const Listener& listener,
                                        const std::string& message) {
  EXPECT_EQ(run.result.err, usage_error(message));
  EXPECT_EQ(run.result.out, "");
  EXPECT_EQ(run.result.status, 2);
  EXPECT_FALSE(listener.connected())
      << "a target was dialled before the usage error";
}

TEST_F(EndpointTest, TargetsFileWithCommentsBlankLinesAndAFile) {
  TestServer server;
  serve(server);
  const std::string target = server.url("tls");
  const std::string pem = path("other.pem");
  write_file(pem, to_pem(pki().other.get()));
  // An endpoint on the command line, then the file's: a file and another
  // endpoint, between comments, blank lines and CR LF line ends.
  const std::string also = target + "/again";
  write_file(path("targets.txt"), "# the fleet\n\n" + pem +
                                      "\r\n   \n  # indented\n\t" + also +
                                      "\r\n# the end, with no line break");
  const TimedRun text = report({"--targets", path("targets.txt"), target});
  EXPECT_EQ(
      text.result.out,
      chain_rows(target, "127.0.0.1") +
          cert_row(pki().other.get(), pem, "", 1) +
          chain_rows(also, "127.0.0.1") +
          endpoint_summary(
              {.certificates = 5, .chains = 2, .endpoints = 2, .files = 1}));
  EXPECT_EQ(text.result.err, "");
  EXPECT_EQ(text.result.status, 0);
}

// --targets - reads standard input, and a target given again, whether in
// another case or with its default port, is probed once and counted.
TEST_F(EndpointTest, TargetsFromStandardInputEachProbedOnce) {
  TestServer server;
  serve(server);
  const std::string port = std::to_string(server.port());
  const std::string named = "https://fleet.test:" + port;
  const std::string address = server.url("tls");
  write_file(path("stdin.txt"), "https://FLEET.test:" + port + "\n" + address +
                                    "\n# again\n" + address + "\n");
  const std::vector<std::string> args = {
      "--ca",      path("root.pem"),
      "--resolve", "fleet.test:" + port + ":127.0.0.1",
      "--targets", "-",
      named};
  const TimedRun text =
      run_report(report_exe(), args, dir_, 120, path("stdin.txt"));
  std::string summary =
      endpoint_summary({.certificates = 4, .chains = 2, .endpoints = 2});
  summary.insert(summary.size() - 1, "; 2 seen twice");
  EXPECT_EQ(text.result.out, chain_rows(named, "127.0.0.1") +
                                 chain_rows(address, "127.0.0.1") + summary);
  EXPECT_EQ(text.result.err, "");
  EXPECT_EQ(text.result.status, 0);
  // Standard input cannot be read twice.
  const TimedRun both = run_report(report_exe(), {"--targets", "-", "-"}, dir_,
                                   120, path("stdin.txt"));
  EXPECT_EQ(both.result.err,
            usage_error("--targets - and the operand - both read standard "
                        "input"));
  EXPECT_EQ(both.result.status, 2);
  write_file(path("empty.txt"), "# nothing\n");
  const TimedRun none = run_report(report_exe(), {"--targets", "-"}, dir_, 120,
                                   path("empty.txt"));
  EXPECT_EQ(none.result.err,
            usage_error("no operand: standard input names none"));
  EXPECT_EQ(none.result.status, 2);
}

// A malformed target is a usage error naming it, and its line, before
// anything connects: the good target before it is never dialled.
struct BadTargetCase {
  std::string name;
  std::string line;  // in the targets file; empty: bad is an operand
  std::string bad;
  std::string message;  // after "bad target 'BAD': "
  std::string shown{};  // BAD as the message shows it; empty: as it is
};

void PrintTo(const BadTargetCase& c, std::ostream* os) { *os << c.name; }

class BadTargetTest : public EndpointTest,
                      public ::testing::WithParamInterface<BadTargetCase> {};

TEST_P(BadTargetTest, IsAUsageErrorBeforeAnythingConnects) {
  const BadTargetCase& c = GetParam();
  Listener listener;
  const std::string good = "tls://127.0.0.1:" + std::to_string(listener.port());
  std::vector<std::string> args = {good};
  std::string where;
  if (!c.line.empty()) {
    write_file(path("targets.txt"), "# good, then bad\n" + good + "\n\n" +
                                        c.bad + "\n" + good + "\n");
    args = {good, "--targets", path("targets.txt")};
    where = path("targets.txt") + ":" + c.line + ": ";
  } else {
    args.push_back(c.bad);
  }
  const TimedRun run = report(args);
  const std::string shown = c.shown.empty() ? c.bad : c.shown;
  expect_usage_error_before_any_dial(
      run, listener, where + "bad target '" + shown + "': " + c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Endpoint, BadTargetTest,
    ::testing::Values(
        BadTargetCase{"unknown_scheme_in_file", "4", "gopher://127.0.0.1:70",
                      "unknown scheme gopher"},
        BadTargetCase{"no_port_in_file", "4", "tls://127.0.0.1",
                      "a port is needed"},
        BadTargetCase{
            "user_information_in_file", "4", "https://probe@127.0.0.1:8443",
            "user information is not taken: the report never logs in"},
        BadTargetCase{"bad_port_in_file", "4", "smtp://127.0.0.1:65536",
                      "bad port 65536"},
        BadTargetCase{"empty_host_in_file", "4", "https://:8443", "empty host"},
        BadTargetCase{"bad_port_operand", "", "imaps://127.0.0.1:0x3e1",
                      "bad port 0x3e1"},
        // The bytes a terminal would act on are shown escaped, wherever
        // they are in the message.
        BadTargetCase{"escape_in_host_operand", "", "tls://a\x1b[2Jb:443",
                      "malformed host a\\x1B[2Jb", "tls://a\\x1B[2Jb:443"},
        BadTargetCase{"nul_and_reordering_in_host_in_file", "4",
                      std::string("tls://a\xe2\x80\xae\0b:443", 16),
                      "malformed host a\\xE2\\x80\\xAE\\x00b",
                      "tls://a\\xE2\\x80\\xAE\\x00b:443"},
        BadTargetCase{"escape_in_port_operand", "",
                      "tls://h:4\x1b"
                      "43",
                      "bad port 4\\x1B43", "tls://h:4\\x1B43"},
        BadTargetCase{"host_of_256_bytes_operand", "",
                      "tls://" + std::string(128, 'a') + "." +
                          std::string(127, 'b') + ":443",
                      "malformed host " + std::string(128, 'a') + "." +
                          std::string(127, 'b')}),
    [](const auto& param_info) { return param_info.param.name; });

// A name that goes onto the wire is checked as the options are read: one
// that would smuggle a command, a blank or markup into a dialogue, or is
// longer than a DNS name, is a usage error naming the option, before
// anything connects.
struct BadNameCase {
  std::string name;
  std::string option;
  std::string value;
  std::string shown;  // the value as the message shows it
};

void PrintTo(const BadNameCase& c, std::ostream* os) { *os << c.name; }

class BadNameTest : public EndpointTest,
                    public ::testing::WithParamInterface<BadNameCase> {};

const std::string kNameRule =
    "' (at most 255 bytes of letters, digits, '-', '_' and dots)";

TEST_P(BadNameTest, IsAUsageErrorNamingTheOption) {
  const BadNameCase& c = GetParam();
  Listener listener;
  const std::string smtp =
      "smtp://127.0.0.1:" + std::to_string(listener.port());
  const TimedRun run = report({c.option, c.value, smtp});
  const std::string what =
      c.option == "--ehlo" ? "a DNS name or an address literal ([192.0.2.1], "
                             "[IPv6:2001:db8::1])"
                           : "a DNS name (an address is sent as none)";
  expect_usage_error_before_any_dial(
      run, listener, c.option + ": not " + what + ": '" + c.shown + kNameRule);
}

INSTANTIATE_TEST_SUITE_P(
    Endpoint, BadNameTest,
    ::testing::Values(
        BadNameCase{"ehlo_with_a_mail_command", "--ehlo",
                    "x\r\nMAIL FROM:<a@b>", "x\\x0D\\nMAIL FROM:<a@b>"},
        BadNameCase{"ehlo_with_a_blank", "--ehlo", "probe QUIT", "probe QUIT"},
        BadNameCase{"ehlo_empty", "--ehlo", "", ""},
        BadNameCase{"ehlo_of_256_bytes", "--ehlo",
                    std::string(63, 'a') + "." + std::string(63, 'a') + "." +
                        std::string(63, 'a') + "." + std::string(64, 'a'),
                    std::string(63, 'a') + "." + std::string(63, 'a') + "." +
                        std::string(63, 'a') + "." + std::string(64, 'a')},
        BadNameCase{"ehlo_address_without_brackets_as_smtp_writes_it", "--ehlo",
                    "[2001:db8::1]", "[2001:db8::1]"},
        BadNameCase{"servername_with_a_line_break", "--servername", "a.test\nb",
                    "a.test\\nb"},
        BadNameCase{"servername_with_markup", "--servername", "x' xmlns='evil",
                    "x' xmlns='evil"},
        BadNameCase{"servername_with_an_escape", "--servername",
                    "a\x1b]0;owned\x07", "a\\x1B]0;owned\\x07"},
        BadNameCase{"servername_as_an_address", "--servername", "192.0.2.1",
                    "192.0.2.1"}),
    [](const auto& param_info) { return param_info.param.name; });

// Fifty targets of five kinds: two TLS servers, a refused port, garbage and,
// three times, silence until the deadline. A probe that ends late must not
// move a record, under one job or many.
class OrderTest : public EndpointTest,
                  public ::testing::WithParamInterface<int> {};

TEST_P(OrderTest, RecordsComeInTheOrderOfTheTargets) {
  TestServer chain, single, garbage, silent;
  serve(chain);
  const ServerCert other = write_server_cert(dir_, "other", {pki().other.get()},
                                             pki().leaf_key.get());
  ASSERT_TRUE(single.start({"tls", "127.0.0.1:0", {other}}, dir_));
  ASSERT_TRUE(garbage.start({"garbage"}, dir_));
  ASSERT_TRUE(silent.start({"silent"}, dir_));
  const ClosedPort refused;
  const std::set<int> silent_at = {5, 22, 41};
  std::vector<std::string> args = {"--jobs", std::to_string(GetParam()),
                                   "--timeout", "1s"};
  std::string expected;
  size_t certificates = 0, chains = 0, unreachable = 0;
  for (int i = 0; i < 50; ++i) {
    const std::string suffix = "/" + std::to_string(i);
    std::string target;
    if (silent_at.count(i) != 0) {
      target = silent.url("tls") + suffix;
      expected += unreachable_row(target, "127.0.0.1",
                                  "timed out after 1 s in the handshake");
      ++unreachable;
    } else if (i % 4 == 0) {
      target = chain.url("tls") + suffix;
      expected += chain_rows(target, "127.0.0.1");
      certificates += 2;
      ++chains;
    } else if (i % 4 == 1) {
      target = single.url("tls") + suffix;
      expected += leaf_rows(pki().other.get(), target, "127.0.0.1");
      ++certificates;
      ++chains;
    } else if (i % 4 == 2) {
      target = "tls://127.0.0.1:" + std::to_string(refused.port()) + suffix;
      expected += unreachable_row(target, "127.0.0.1", "connection refused");
      ++unreachable;
    } else {
      target = garbage.url("tls") + suffix;
      expected += unreachable_row(target, "127.0.0.1", "not a TLS server");
      ++unreachable;
    }
    args.push_back(target);
  }
  const TimedRun text = report(args);
  EXPECT_EQ(text.result.out,
            expected + endpoint_summary({.certificates = certificates,
                                         .chains = chains,
                                         .endpoints = 50,
                                         .unreachable = unreachable}));
  EXPECT_EQ(text.result.err, "");
  EXPECT_EQ(text.result.status, 1);
}

INSTANTIATE_TEST_SUITE_P(Endpoint, OrderTest, ::testing::Values(1, 64),
                         [](const auto& param_info) {
                           return "jobs_" + std::to_string(param_info.param);
                         });

}  // namespace
