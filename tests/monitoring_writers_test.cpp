#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "report/duration.h"
#include "report/line_sink.h"
#include "report/nagios_writer.h"
#include "report/prometheus_writer.h"

namespace {

using certcheck::RecordStatus;
using certcheck::Scope;
using report::NagiosRecord;
using report::NagiosState;
using report::Threshold;

constexpr std::int64_t kDay = 86400;
constexpr std::time_t kNow = 1800000000;

NagiosRecord certificate(std::int64_t lifetime, std::int64_t left) {
  NagiosRecord r;
  r.path = std::make_shared<const std::string>("f.pem");
  r.block = 1;
  r.status = left > 0 ? RecordStatus::valid : RecordStatus::expired;
  r.not_after = kNow + left;
  r.not_before = *r.not_after - lifetime;
  r.subject = "CN=x";
  return r;
}

// Valid from tomorrow for 90 days.
NagiosRecord not_yet_valid() {
  NagiosRecord r = certificate(90 * kDay, 91 * kDay);
  r.status = RecordStatus::not_yet_valid;
  r.not_before = kNow + kDay;
  return r;
}

NagiosRecord dates_unreadable() {
  NagiosRecord r = certificate(90 * kDay, 60 * kDay);
  r.status = RecordStatus::bad_time;
  r.not_before.reset();
  r.not_after.reset();
  return r;
}

struct Written {
  NagiosState state;
  std::vector<std::string> lines;
};

Written nagios(const std::vector<NagiosRecord>& records, const std::string& warning,
               const std::string& critical, report::PerfData perfdata = report::PerfData::worst) {
  report::NagiosOptions options;
  EXPECT_TRUE(report::parse_duration(warning, true, options.warning));
  EXPECT_TRUE(report::parse_duration(critical, true, options.critical));
  options.perfdata = perfdata;
  Written w{};
  bool failed = false;
  w.state = report::write_nagios(records, options, kNow,
                                 [&](std::string_view line) {
                                   w.lines.emplace_back(line);
                                   return true;
                                 },
                                 failed);
  EXPECT_FALSE(failed);
  return w;
}

// The thresholds at their boundaries: exactly T left is not below T.
TEST(NagiosWriterTest, ThresholdBoundaries) {
  struct Case {
    const char* name;
    std::int64_t lifetime, left;
    const char *warning, *critical;
    NagiosState state;
  };
  const Case kCases[] = {
      {"exactly_at_critical", 90 * kDay, 7 * kDay, "30d", "7d", NagiosState::warning},
      {"a_second_below_critical", 90 * kDay, 7 * kDay - 1, "30d", "7d", NagiosState::critical},
      {"exactly_at_warning", 90 * kDay, 30 * kDay, "30d", "7d", NagiosState::ok},
      {"a_second_below_warning", 90 * kDay, 30 * kDay - 1, "30d", "7d", NagiosState::warning},
      {"hours", 90 * kDay, 12 * 3600, "1d", "12h", NagiosState::warning},
      {"seconds", 90 * kDay, 59, "1d", "60s", NagiosState::critical},
      // 20% of 90 days is 18 days; 10% of an hour is 360 seconds.
      {"percent_90_days_at_warning", 90 * kDay, 18 * kDay, "20%", "5%", NagiosState::ok},
      {"percent_90_days_below_warning", 90 * kDay, 18 * kDay - 1, "20%", "5%", NagiosState::warning},
      {"percent_hour_at_critical", 3600, 360, "50%", "10%", NagiosState::warning},
      {"percent_hour_below_critical", 3600, 359, "50%", "10%", NagiosState::critical},
      {"expired_whatever_the_thresholds", 90 * kDay, -1, "0s", "0s", NagiosState::critical},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(nagios({certificate(c.lifetime, c.left)}, c.warning, c.critical).state, c.state);
  }
}

TEST(NagiosWriterTest, VerdictPerfdataAndWorstFirst) {
  NagiosRecord unreadable;
  unreadable.path = std::make_shared<const std::string>("gone.pem");
  unreadable.status = RecordStatus::unreadable;
  unreadable.error = "cannot open: No such file or directory";
  unreadable.scope = Scope::operand;
  NagiosRecord quoted = certificate(90 * kDay, 5 * kDay);
  quoted.path = std::make_shared<const std::string>("it's=odd\n.pem");
  const Written w = nagios({certificate(90 * kDay, 20 * kDay), unreadable, quoted,
                            certificate(90 * kDay, -kDay)},
                           "30d", "7d");
  EXPECT_EQ(w.state, NagiosState::critical);
  ASSERT_EQ(w.lines.size(), 5u);
  EXPECT_EQ(w.lines[0],
            "CERTS CRITICAL - 1 expired, 2 expiring, 1 unreadable | 'f.pem:1'=-86400s;2592000:;604800:;;");
  EXPECT_EQ(w.lines[1], "CRITICAL f.pem:1 CN=x: expired 1d 0h ago");
  EXPECT_EQ(w.lines[2], "CRITICAL it's=odd\\n.pem:1 CN=x: 5d 0h left");
  EXPECT_EQ(w.lines[3], "WARNING f.pem:1 CN=x: 20d 0h left");
  EXPECT_EQ(w.lines[4], "UNKNOWN gone.pem: unreadable: cannot open: No such file or directory");
  const Written all = nagios({quoted}, "30d", "7d", report::PerfData::all);
  EXPECT_EQ(all.lines[0], "CERTS CRITICAL - 1 expiring | 'it_s_odd_.pem:1'=432000s;2592000:;604800:;;");
  // An operand that cannot be read alone is UNKNOWN; inside a walk it is a
  // problem of the walk, CRITICAL.
  EXPECT_EQ(nagios({unreadable}, "30d", "7d").state, NagiosState::unknown);
  unreadable.scope = Scope::file;
  EXPECT_EQ(nagios({unreadable}, "30d", "7d").state, NagiosState::critical);
}

// Every kind of record is counted once, under its word, in the summary's
// order; a file or a block without a certificate shows its status and reason.
TEST(NagiosWriterTest, EveryKindOfRecordInTheSummary) {
  const auto file = [](const char* path, RecordStatus status, const char* error) {
    NagiosRecord r;
    r.scope = Scope::file;
    r.path = std::make_shared<const std::string>(path);
    r.status = status;
    r.error = error;
    return r;
  };
  const NagiosRecord early = not_yet_valid();
  const NagiosRecord bad_time = dates_unreadable();
  NagiosRecord block = file("f.pem", RecordStatus::unparsable, "does not parse");
  block.scope = Scope::block;
  block.block = 2;
  NagiosRecord unreadable = file("gone.pem", RecordStatus::unreadable, "cannot open: No such file or directory");
  unreadable.scope = Scope::operand;
  const Written w = nagios({certificate(90 * kDay, 60 * kDay), file("k.p12", RecordStatus::locked, "needs a password"),
                            certificate(90 * kDay, 20 * kDay), block, unreadable,
                            file("junk.crt", RecordStatus::no_certificate, "no certificate block"), bad_time, early,
                            file("u.p12", RecordStatus::unparsable, "does not parse"), certificate(90 * kDay, -kDay)},
                           "30d", "7d", report::PerfData::none);
  EXPECT_EQ(w.state, NagiosState::critical);
  const std::vector<std::string> expected = {
      "CERTS CRITICAL - 1 expired, 1 not-yet-valid, 1 bad-time, 2 unparsable, 1 expiring, 1 ok, 1 unreadable, "
      "1 no-certificate, 1 locked",
      "CRITICAL f.pem:1 CN=x: expired 1d 0h ago",
      "CRITICAL f.pem:1 CN=x: not valid for another 1d 0h",
      "CRITICAL k.p12: locked: needs a password",
      "CRITICAL f.pem:2: unparsable: does not parse",
      "CRITICAL junk.crt: no-certificate: no certificate block",
      "CRITICAL f.pem:1 CN=x: bad-time",
      "CRITICAL u.p12: unparsable: does not parse",
      "WARNING f.pem:1 CN=x: 20d 0h left",
      "UNKNOWN gone.pem: unreadable: cannot open: No such file or directory",
  };
  EXPECT_EQ(w.lines, expected);
}

// Perfdata is the time left, which says nothing of why a certificate not
// yet valid, or without readable dates, is CRITICAL: they have none.
TEST(NagiosWriterTest, PerfdataOnlyForCertificatesWithATimeThatMatters) {
  const NagiosRecord early = not_yet_valid();
  const Written all =
      nagios({early, dates_unreadable(), certificate(90 * kDay, -kDay)}, "30d", "7d", report::PerfData::all);
  EXPECT_EQ(all.lines[0], "CERTS CRITICAL - 1 expired, 1 not-yet-valid, 1 bad-time | 'f.pem:1'=-86400s;2592000:;604800:;;");
  const Written worst = nagios({early}, "30d", "7d");
  EXPECT_EQ(worst.lines[0], "CERTS CRITICAL - 1 not-yet-valid");
}

// A reason is written as a subject is: one line, nothing a terminal acts on.
TEST(NagiosWriterTest, ReasonsAreEscapedLikeSubjects) {
  NagiosRecord odd;
  odd.scope = Scope::file;
  odd.path = std::make_shared<const std::string>("f.pem");
  odd.status = RecordStatus::unreadable;
  odd.error = "cannot open: a\nb\x1b[31m";
  const Written w = nagios({odd}, "30d", "7d");
  ASSERT_EQ(w.lines.size(), 2u);
  EXPECT_EQ(w.lines[1], "CRITICAL f.pem: unreadable: cannot open: a\\nb\\x1B[31m");
}

// Counts are digits alone, never past their bound, whatever their length.
// A piece that would split a line is refused before anything is written,
// and the sink stays failed, so no later line of the form leaves either.
TEST(LineSinkTest, RefusesALineBreakInsideALine) {
  testing::internal::CaptureStdout();
  report::LineSink sink(false);
  EXPECT_FALSE(sink.write({"valid ", "a\nforged", " line"}));
  EXPECT_TRUE(sink.failed());
  EXPECT_EQ(sink.error(), EINVAL);
  EXPECT_FALSE(sink.write({"a line of its own"}));
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(DurationTest, CountsAreDigitsWithinTheirBound) {
  struct Case {
    const char* text;
    bool ok;
    std::int64_t n;
  };
  const Case kCases[] = {{"1", true, 1},          {"007", true, 7},           {"2147483647", true, 2147483647},
                         {"2147483648", false, 0}, {"99999999999999999999", false, 0}, {"", false, 0},
                         {"-1", false, 0},         {"+1", false, 0},           {"1e3", false, 0},
                         {" 1", false, 0}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    std::int64_t n = -1;
    ASSERT_EQ(report::parse_count(c.text, 2147483647, n), c.ok);
    if (c.ok) {
      EXPECT_EQ(n, c.n);
    }
  }
}

TEST(DurationTest, OneSyntaxForEverySpan) {
  struct Case {
    const char* text;
    bool ok;
    Threshold t;
  };
  const Case kCases[] = {
      {"30d", true, {false, 30 * kDay}}, {"12h", true, {false, 12 * 3600}}, {"90s", true, {false, 90}},
      {"20%", true, {true, 20}},          {"0d", true, {false, 0}},           {"100%", true, {true, 100}},
      {"101%", false, {}},                {"d", false, {}},                   {"5", true, {false, 5 * kDay}},
      {"45m", true, {false, 45 * 60}},    {"0", true, {false, 0}},            {"010", true, {false, 10 * kDay}},
      {"36500", true, {false, 36500 * kDay}}, {"36501d", false, {}},      {"876001h", false, {}},
      {"5dd", false, {}},                 {"", false, {}},                    {"0x10", false, {}},
      {"-5d", false, {}},                 {"5w", false, {}},                  {"1.5d", false, {}},
      {" 5d", false, {}},                 {"999999999999d", false, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    Threshold t;
    ASSERT_EQ(report::parse_duration(c.text, true, t), c.ok);
    // --days takes the same spans but no percentage.
    Threshold days;
    EXPECT_EQ(report::parse_duration(c.text, false, days), c.ok && !c.t.percent);
    if (c.ok) {
      EXPECT_EQ(t.percent, c.t.percent);
      EXPECT_EQ(t.value, c.t.value);
    }
  }
}

// An operand named twice gives its lines once: Prometheus refuses a scrape
// with a name-and-labels line twice.
TEST(PrometheusWriterTest, EveryLineOnce) {
  certcheck::CertificateRecord r;
  r.path = std::make_shared<const std::string>("a.pem");
  r.block = 1;
  r.status = RecordStatus::valid;
  r.scope = Scope::certificate;
  r.not_before = "2026-01-01T00:00:00Z";
  r.not_after = "2027-01-01T00:00:00Z";
  r.not_before_seconds = 1767225600;
  r.not_after_seconds = 1798761600;
  r.subject = "CN=a";
  r.issuer = "CN=a";
  r.serial = "01";
  r.sha256 = "AB";
  r.self_signed = true;
  r.ca = true;
  report::Tally tally;
  tally.certificates[0] = 2;
  tally.files_read = 2;
  std::vector<std::string> lines;
  ASSERT_TRUE(report::write_prometheus({r, r}, tally, kNow, [&](std::string_view line) {
    lines.emplace_back(line);
    return true;
  }));
  std::set<std::string> seen;
  for (const std::string& line : lines) {
    EXPECT_TRUE(seen.insert(line).second) << line;
  }
  EXPECT_EQ(lines[2],
            "zarncert_certificate_not_after_timestamp_seconds{path=\"a.pem\",block=\"1\",subject=\"CN=a\","
            "issuer=\"CN=a\",serial=\"01\"} 1798761600");
  EXPECT_EQ(lines[5],
            "zarncert_certificate_not_before_timestamp_seconds{path=\"a.pem\",block=\"1\",subject=\"CN=a\","
            "issuer=\"CN=a\",serial=\"01\"} 1767225600");
  // The line that Prometheus would read as a second sample stops the writer.
  int calls = 0;
  EXPECT_FALSE(report::write_prometheus({r}, tally, kNow, [&](std::string_view) { return ++calls < 3; }));
  EXPECT_EQ(calls, 3);
}

}  // namespace
