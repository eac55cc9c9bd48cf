/*
 * Tests the report writers that turn certificate-check records into monitoring output: the Nagios
 * plugin writer, the Prometheus writer, the text and JSON forms, the line sink they write through,
 * and the parsers behind thresholds and counts. Records are built by hand with small factory
 * helpers against a fixed clock, kNow, so every time left and every printed line is exact. Direct
 * tests hand write_nagios or write_prometheus a lambda that collects lines. Form tests go through
 * make_form, take each record in order, call finish with a tally, and split what reaches standard
 * output. The endpoint and chain fixtures give a chain's certificates first and its chain record
 * right after them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "certcheck/chain_record.h"
#include "report/duration.h"
#include "report/form.h"
#include "report/line_sink.h"
#include "report/nagios_writer.h"
#include "report/prometheus_writer.h"
#include "report/text_writer.h"

namespace {

using certcheck::RecordStatus;
using certcheck::Scope;
using report::NagiosRecord;
using report::NagiosState;
using report::Threshold;

// Seconds in one day. Spans below are multiples of it, so "30d" parses to 30 * 86400 = 2592000
// seconds and "7d" to 604800, the two figures seen in every perfdata threshold field.
constexpr std::int64_t kDay = 86400;
// A fixed "now" handed to every writer, so time left is always not_after minus kNow and no
// expected line depends on the real clock.
constexpr std::time_t kNow = 1800000000;

// Builds a certificate whose notAfter lies `left` seconds after kNow and whose lifetime is
// `lifetime` seconds, so notBefore = notAfter - lifetime. For example, certificate(90 * kDay, 20 *
// kDay) started 70 days before kNow. The status is valid for any positive `left` and expired for
// zero or less, which is the strict rule the boundary cases check.
NagiosRecord certificate(std::int64_t lifetime, std::int64_t left) {
  NagiosRecord r;
  r.path = std::make_shared<const std::string>("f.pem");
  r.block = 1;
  r.status = left > 0 ? RecordStatus::valid : RecordStatus::expired;
  r.not_after = kNow + left;
  // not_after is assigned on the line above, so dereferencing it here is defined; swapping these
  // two assignments would read an empty optional.
  r.not_before = *r.not_after - lifetime;
  r.subject = "CN=x";
  return r;
}

// Valid from tomorrow for 90 days.
NagiosRecord not_yet_valid() {
  // certificate(90d, 91d) already places notBefore at kNow + 91d - 90d = kNow + kDay. The status
  // must be overridden, since certificate() calls any positive time left valid.
  NagiosRecord r = certificate(90 * kDay, 91 * kDay);
  r.status = RecordStatus::not_yet_valid;
  r.not_before = kNow + kDay;
  return r;
}

// Keeps the path, block and subject from certificate(), so the record still prints as f.pem:1
// CN=x, but with bad_time status and no dates at all.
NagiosRecord dates_unreadable() {
  NagiosRecord r = certificate(90 * kDay, 60 * kDay);
  r.status = RecordStatus::bad_time;
  // With both optionals cleared the writer has no time left to report, which is what the perfdata
  // test relies on.
  r.not_before.reset();
  r.not_after.reset();
  return r;
}

// Result of one write_nagios call: the overall plugin state, and every line the sink received, in
// order.
struct Written {
  NagiosState state;
  std::vector<std::string> lines;
};

// Parses both thresholds with percentages allowed and runs write_nagios over the records. A
// threshold that fails to parse is reported as a test failure, but the run still goes on with
// whatever the Threshold then holds.
Written nagios(const std::vector<NagiosRecord>& records, const std::string& warning,
               const std::string& critical, report::PerfData perfdata = report::PerfData::worst) {
  report::NagiosOptions options;
  EXPECT_TRUE(report::parse_duration(warning, true, options.warning));
  EXPECT_TRUE(report::parse_duration(critical, true, options.critical));
  options.perfdata = perfdata;
  Written w{};
  bool failed = false;
  // The sink lambda accepts every line by returning true, so the writer never meets a refused
  // write here.
  w.state = report::write_nagios(records, options, kNow,
                                 [&](std::string_view line) {
                                   w.lines.emplace_back(line);
                                   return true;
                                 },
                                 failed);
  // With a sink that never refuses, the writer must not report a failure; a true here would mean
  // it failed on its own.
  EXPECT_FALSE(failed);
  return w;
}

// The thresholds at their boundaries: exactly T left is not below T.
TEST(NagiosWriterTest, ThresholdBoundaries) {
  // One boundary case: the certificate's lifetime and seconds left, the two thresholds as typed on
  // a command line, and the state expected.
  struct Case {
    const char* name;
    std::int64_t lifetime, left;
    const char *warning, *critical;
    NagiosState state;
  };
  // Each pair straddles a boundary by one second. With a 7d critical, exactly 7 days left is only
  // WARNING, while 7 days minus one second is CRITICAL. Percent cases take a share of the
  // lifetime: for a one-hour certificate, 10% is 360 s, so 360 left is WARNING (below 50%, 1800 s)
  // and 359 is CRITICAL. An expired certificate is CRITICAL even with both thresholds at 0s.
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
  // SCOPED_TRACE attaches the case name to any failure in this iteration, since every expectation
  // line looks alike.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A one-record run, so the returned state is that certificate's verdict alone.
    EXPECT_EQ(nagios({certificate(c.lifetime, c.left)}, c.warning, c.critical).state, c.state);
  }
}

// Mixes a WARNING, an unreadable operand, a CRITICAL with a hostile path and an expired
// certificate, to check the summary counts, the perfdata choice and the line order in one run.
TEST(NagiosWriterTest, VerdictPerfdataAndWorstFirst) {
  // An unreadable record carries no block, subject or dates: only a path, a status, a reason and a
  // scope.
  NagiosRecord unreadable;
  unreadable.path = std::make_shared<const std::string>("gone.pem");
  unreadable.status = RecordStatus::unreadable;
  unreadable.error = "cannot open: No such file or directory";
  unreadable.scope = Scope::operand;
  NagiosRecord quoted = certificate(90 * kDay, 5 * kDay);
  // A quote, an equals sign and a newline each break something. The newline would split a plugin
  // line; the quote and the equals sign would break a perfdata label.
  quoted.path = std::make_shared<const std::string>("it's=odd\n.pem");
  // The input order (20d, unreadable, 5d, expired) is not severity order, so the expected lines
  // prove that the writer sorts.
  const Written w = nagios({certificate(90 * kDay, 20 * kDay), unreadable, quoted,
                            certificate(90 * kDay, -kDay)},
                           "30d", "7d");
  EXPECT_EQ(w.state, NagiosState::critical);
  ASSERT_EQ(w.lines.size(), 5u);
  // Under PerfData::worst only the soonest expiry is given: the expired f.pem:1 at -86400 s. The
  // 2592000: and 604800: fields are the 30d warning and 7d critical thresholds in seconds, written
  // as lower bounds. Both the 5-day and the 20-day certificate count as expiring.
  EXPECT_EQ(w.lines[0],
            "CERTS CRITICAL - 1 expired, 2 expiring, 1 unreadable | 'f.pem:1'=-86400s;2592000:;604800:;;");
  // Lines run from worst to least: the expired certificate, the 5-day CRITICAL, the 20-day
  // WARNING, and the UNKNOWN operand last.
  EXPECT_EQ(w.lines[1], "CRITICAL f.pem:1 CN=x: expired 1d 0h ago");
  // In a line the newline appears as backslash-n, while the quote and the equals sign stay, as
  // they only matter inside a perfdata label.
  EXPECT_EQ(w.lines[2], "CRITICAL it's=odd\\n.pem:1 CN=x: 5d 0h left");
  EXPECT_EQ(w.lines[3], "WARNING f.pem:1 CN=x: 20d 0h left");
  EXPECT_EQ(w.lines[4], "UNKNOWN gone.pem: unreadable: cannot open: No such file or directory");
  // Under PerfData::all the same record's label has the quote, the equals sign and the newline
  // each replaced by an underscore, so it's=odd\n.pem becomes it_s_odd_.pem. The value 432000 s is
  // 5 * 86400.
  const Written all = nagios({quoted}, "30d", "7d", report::PerfData::all);
  EXPECT_EQ(all.lines[0], "CERTS CRITICAL - 1 expiring | 'it_s_odd_.pem:1'=432000s;2592000:;604800:;;");
  // An operand that cannot be read alone is UNKNOWN; inside a walk it is a
  // problem of the walk, CRITICAL.
  EXPECT_EQ(nagios({unreadable}, "30d", "7d").state, NagiosState::unknown);
  // Same path, same reason: only the scope moves the verdict from UNKNOWN to CRITICAL.
  unreadable.scope = Scope::file;
  EXPECT_EQ(nagios({unreadable}, "30d", "7d").state, NagiosState::critical);
}

// Every kind of record is counted once, under its word, in the summary's
// order; a file or a block without a certificate shows its status and reason.
TEST(NagiosWriterTest, EveryKindOfRecordInTheSummary) {
  // A record for a file or block that gave no certificate: only scope, path, status and reason are
  // set, with no dates or subject.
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
  // Block scope makes the line name the block, f.pem:2, where a file-scope record shows its path
  // alone.
  NagiosRecord block = file("f.pem", RecordStatus::unparsable, "does not parse");
  block.scope = Scope::block;
  block.block = 2;
  NagiosRecord unreadable = file("gone.pem", RecordStatus::unreadable, "cannot open: No such file or directory");
  unreadable.scope = Scope::operand;
  // PerfData::none keeps the summary free of a " | " tail, so the whole summary can be compared as
  // text.
  const Written w = nagios({certificate(90 * kDay, 60 * kDay), file("k.p12", RecordStatus::locked, "needs a password"),
                            certificate(90 * kDay, 20 * kDay), block, unreadable,
                            file("junk.crt", RecordStatus::no_certificate, "no certificate block"), bad_time, early,
                            file("u.p12", RecordStatus::unparsable, "does not parse"), certificate(90 * kDay, -kDay)},
                           "30d", "7d", report::PerfData::none);
  EXPECT_EQ(w.state, NagiosState::critical);
  // The summary counts follow a fixed order of statuses, not input order. The certificate with 60
  // days left is counted as ok and gets no line. The expected CRITICAL lines put the expired and
  // the not-yet-valid certificate first; the others keep the order they were given in. The
  // not-yet-valid line gives the time until notBefore, 1d 0h.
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
  // Comparing whole vectors makes any extra or missing line fail, not only a changed one.
  EXPECT_EQ(w.lines, expected);
}

// Perfdata is the time left, which says nothing of why a certificate not
// yet valid, or without readable dates, is CRITICAL: they have none.
TEST(NagiosWriterTest, PerfdataOnlyForCertificatesWithATimeThatMatters) {
  const NagiosRecord early = not_yet_valid();
  // With PerfData::all only the expired certificate gives an entry, -86400 s. The not-yet-valid
  // one and the one without dates are counted in the summary but give no value.
  const Written all =
      nagios({early, dates_unreadable(), certificate(90 * kDay, -kDay)}, "30d", "7d", report::PerfData::all);
  EXPECT_EQ(all.lines[0], "CERTS CRITICAL - 1 expired, 1 not-yet-valid, 1 bad-time | 'f.pem:1'=-86400s;2592000:;604800:;;");
  // Under worst, when no record has a time that matters, the summary carries no " | " tail at all.
  const Written worst = nagios({early}, "30d", "7d");
  EXPECT_EQ(worst.lines[0], "CERTS CRITICAL - 1 not-yet-valid");
}

// A reason is written as a subject is: one line, nothing a terminal acts on.
TEST(NagiosWriterTest, ReasonsAreEscapedLikeSubjects) {
  NagiosRecord odd;
  odd.scope = Scope::file;
  odd.path = std::make_shared<const std::string>("f.pem");
  odd.status = RecordStatus::unreadable;
  // A newline and an escape control byte. Both are expected rewritten with a backslash, the escape
  // byte as uppercase \x1B, so neither reaches a terminal raw.
  odd.error = "cannot open: a\nb\x1b[31m";
  const Written w = nagios({odd}, "30d", "7d");
  // One summary line plus one line for the file-scope record.
  ASSERT_EQ(w.lines.size(), 2u);
  EXPECT_EQ(w.lines[1], "CRITICAL f.pem: unreadable: cannot open: a\\nb\\x1B[31m");
}

// A CRL has its own window, not the certificates' thresholds: WARNING within
// it, CRITICAL only once past its nextUpdate.
TEST(NagiosWriterTest, CrlsHaveTheirOwnWindow) {
  struct Case {
    const char* name;
    std::int64_t left, crl_window;
    NagiosState state;
  };
  // All cases use a 30-day lifetime; only time left and the window vary. Exactly 3 days left with
  // a 3-day window is OK, so the comparison is strictly below, as for certificate thresholds. A
  // window of 0 turns the check off: 2 days left is then OK. A 60-day window over 40 days left is
  // WARNING, the window alone deciding. Negative time left means past nextUpdate: CRITICAL.
  const Case kCases[] = {
      {"made_for_30_days", 30 * kDay - 60, 3 * kDay, NagiosState::ok},
      {"within_the_window", 2 * kDay, 3 * kDay, NagiosState::warning},
      {"exactly_at_the_window", 3 * kDay, 3 * kDay, NagiosState::ok},
      {"an_hour_left", 3600, 3 * kDay, NagiosState::warning},
      {"past_its_next_update", -3600, 3 * kDay, NagiosState::critical},
      {"window_off", 2 * kDay, 0, NagiosState::ok},
      {"window_past_the_thresholds", 40 * kDay, 60 * kDay,
       NagiosState::warning},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Reuses the certificate factory for dates and status, then marks the record as a CRL. A left
    // of -3600 gives it expired status.
    NagiosRecord r = certificate(30 * kDay, c.left);
    r.scope = Scope::crl;
    // Default options except the CRL window, so whatever thresholds NagiosOptions holds by default
    // are the same in every case.
    report::NagiosOptions options;
    options.crl_window_seconds = c.crl_window;
    bool failed = false;
    std::vector<std::string> lines;
    const NagiosState state = report::write_nagios(
        {r}, options, kNow,
        [&](std::string_view line) {
          lines.emplace_back(line);
          return true;
        },
        failed);
    EXPECT_EQ(state, c.state);
  }
}

// A | in a line would start Nagios' performance data, so a path, item or
// reason that holds one has it as a broken bar; the item follows the path.
TEST(NagiosWriterTest, BarsInLinesAreBrokenAndItemsNamed) {
  // 2 days left against a 7d critical threshold: CRITICAL, as the expected line shows.
  NagiosRecord cert = certificate(90 * kDay, 2 * kDay);
  cert.path = std::make_shared<const std::string>("a|b.yaml");
  // The item carries a bar too; in the line the item appears in parentheses right after the path.
  cert.item = "Secret/default/web|tls:tls.crt";
  NagiosRecord odd;
  odd.scope = Scope::file;
  odd.path = std::make_shared<const std::string>("f.pem");
  odd.status = RecordStatus::unreadable;
  odd.error = "cannot open: a | b";
  const Written w = nagios({cert, odd}, "30d", "7d", report::PerfData::none);
  // The literals are split after each \xA6 escape because a hexadecimal escape runs on over any
  // following hex digit: "\xA6b" would be one out-of-range escape rather than the byte plus the
  // letter b. Every bar in the path, the item and the reason is expected as these two bytes, the
  // broken bar the comment above names.
  const std::vector<std::string> expected = {
      "CERTS CRITICAL - 1 expiring, 1 unreadable",
      "CRITICAL a\xC2\xA6"
      "b.yaml (Secret/default/web\xC2\xA6"
      "tls:tls.crt):1 CN=x: 2d 0h left",
      "CRITICAL f.pem: unreadable: cannot open: a \xC2\xA6 b",
  };
  EXPECT_EQ(w.lines, expected);
}

// Counts are digits alone, never past their bound, whatever their length.
// A piece that would split a line is refused before anything is written,
// and the sink stays failed, so no later line of the form leaves either.
TEST(LineSinkTest, RefusesALineBreakInsideALine) {
  // Standard output is captured so the test can prove that not even the clean first piece of the
  // refused line was written.
  testing::internal::CaptureStdout();
  // The sink writes to standard output. The constructor flag is false here and true in run_form;
  // nothing in this test depends on its meaning beyond that.
  report::LineSink sink(false);
  // The pieces form one line. The newline inside the middle piece would let "forged line" pass for
  // a line of its own, so the whole write is refused before any piece goes out.
  EXPECT_FALSE(sink.write({"valid ", "a\nforged", " line"}));
  EXPECT_TRUE(sink.failed());
  // The sink keeps EINVAL, the errno value for an invalid argument, as the cause of its failure.
  EXPECT_EQ(sink.error(), EINVAL);
  // Once failed, the sink refuses every later write, even a line with no newline in it.
  EXPECT_FALSE(sink.write({"a line of its own"}));
  // fflush pushes anything stdio still buffers into the capture. Without it a wrongly accepted
  // write could sit in the buffer, and the empty check would pass for the wrong reason.
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(DurationTest, CountsAreDigitsWithinTheirBound) {
  struct Case {
    const char* text;
    bool ok;
    std::int64_t n;
  };
  // The bound 2147483647 is inclusive: it parses, and one more does not. Leading zeros are allowed
  // ("007" gives 7). A sign, an exponent, a leading space, the empty string, and twenty digits
  // that fit no 64-bit integer are all refused.
  const Case kCases[] = {{"1", true, 1},          {"007", true, 7},           {"2147483647", true, 2147483647},
                         {"2147483648", false, 0}, {"99999999999999999999", false, 0}, {"", false, 0},
                         {"-1", false, 0},         {"+1", false, 0},           {"1e3", false, 0},
                         {" 1", false, 0}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    // n starts at -1 and is only compared when parsing succeeds; what a refused text leaves in n
    // is not checked.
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
  // A trailing letter picks the unit: d, h, m for minutes (45m = 2700 s) and s. A bare number
  // means days, so "5" is 5 * 86400. A % gives a percentage, at most 100. The longest span is
  // 36500 days in any unit: "36500" parses, while "36501d" and "876001h" do not, 876000 hours
  // being exactly 36500 days. Weeks, fractions, hex, signs, spaces and doubled units are refused.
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
    // With percentages allowed, every row must give exactly its expected result.
    ASSERT_EQ(report::parse_duration(c.text, true, t), c.ok);
    // --days takes the same spans but no percentage.
    Threshold days;
    // Parsed again with percentages refused: only the rows that succeed without a percentage may
    // still succeed.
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
  // A full certificate record with both dates as text and as seconds, passed twice to stand for
  // one operand named twice.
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
  // The tally is filled by hand here rather than through report::count.
  report::Tally tally;
  tally.certificates[0] = 2;
  tally.files_read = 2;
  std::vector<std::string> lines;
  ASSERT_TRUE(report::write_prometheus({r, r}, tally, kNow, [&](std::string_view line) {
    lines.emplace_back(line);
    return true;
  }));
  // Inserting each line into a set exposes any repeat: insert's second member is false for a line
  // already seen.
  std::set<std::string> seen;
  for (const std::string& line : lines) {
    EXPECT_TRUE(seen.insert(line).second) << line;
  }
  // The third and sixth lines are the notAfter and notBefore samples, labelled path, block,
  // subject, issuer, serial in that order. This pins both where the families fall and the label
  // order.
  EXPECT_EQ(lines[2],
            "zarncert_certificate_not_after_timestamp_seconds{path=\"a.pem\",block=\"1\",subject=\"CN=a\","
            "issuer=\"CN=a\",serial=\"01\"} 1798761600");
  EXPECT_EQ(lines[5],
            "zarncert_certificate_not_before_timestamp_seconds{path=\"a.pem\",block=\"1\",subject=\"CN=a\","
            "issuer=\"CN=a\",serial=\"01\"} 1767225600");
  // The line that Prometheus would read as a second sample stops the writer.
  int calls = 0;
  // The sink accepts the first two lines and refuses the third. The writer must return false, and
  // calls ending at exactly 3 shows nothing was offered after the refusal.
  EXPECT_FALSE(report::write_prometheus({r}, tally, kNow, [&](std::string_view) { return ++calls < 3; }));
  EXPECT_EQ(calls, 3);
}

// Every record is counted by its status in zarncert_records, an untrusted
// CRL's included; a CRL's series say whether its signature verified, and a
// record read from inside a file names its item.
TEST(PrometheusWriterTest, CrlsAndItemsInTheirSeries) {
  // Builds a CRL record. The optional `verified` covers three cases: false for a failed signature,
  // true for a good one, and empty when it was not checked.
  const auto crl = [](size_t block, RecordStatus status,
                      std::optional<bool> verified) {
    certcheck::CertificateRecord r;
    r.scope = Scope::crl;
    r.path = std::make_shared<const std::string>("ca/crl.pem");
    r.block = block;
    r.status = status;
    r.not_after_seconds = 1800600000;
    r.subject = "CN=ca";
    r.signature_verified = verified;
    return r;
  };
  // A certificate read from inside a file, named by its item, with issuer and serial left unset.
  certcheck::CertificateRecord cert;
  cert.scope = Scope::certificate;
  cert.path = std::make_shared<const std::string>("k.yaml");
  cert.block = 1;
  cert.status = RecordStatus::valid;
  cert.not_after_seconds = 1830000000;
  cert.subject = "CN=web";
  cert.item = "Secret/default/web:tls.crt";
  const std::vector<certcheck::CertificateRecord> records = {
      crl(1, RecordStatus::untrusted, false), crl(2, RecordStatus::valid, true),
      crl(3, RecordStatus::valid, {}), cert};
  report::Tally tally;
  // The tally is filled through report::count, so the zarncert_records counts follow the records
  // themselves.
  for (const certcheck::CertificateRecord& r : records) {
    report::count(tally, r);
  }
  std::vector<std::string> lines;
  ASSERT_TRUE(report::write_prometheus(records, tally, kNow,
                                       [&](std::string_view line) {
                                         lines.emplace_back(line);
                                         return true;
                                       }));
  // has() tests presence anywhere, so the list below checks content, not order.
  const auto has = [&lines](const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };
  // valid is 3: the two valid CRLs and the certificate. A status with no record still has its
  // line, as key-mismatch 0 shows. Block 1's false signature gives 0 and signature="fails"; block
  // 3, unchecked, is "not-checked" in its info series. The item label sits between block and
  // subject, and an unset issuer or serial is written as an empty label.
  for (const char* line : {
           "zarncert_records{status=\"untrusted\"} 1",
           "zarncert_records{status=\"valid\"} 3",
           "zarncert_records{status=\"key-mismatch\"} 0",
           "zarncert_crl_signature_verified{path=\"ca/"
           "crl.pem\",block=\"1\",issuer=\"CN=ca\"} 0",
           "zarncert_crl_signature_verified{path=\"ca/"
           "crl.pem\",block=\"2\",issuer=\"CN=ca\"} 1",
           "zarncert_crl_info{path=\"ca/"
           "crl.pem\",block=\"1\",issuer=\"CN=ca\",status=\"untrusted\","
           "signature=\"fails\"} 1",
           "zarncert_crl_info{path=\"ca/"
           "crl.pem\",block=\"3\",issuer=\"CN=ca\",status=\"valid\","
           "signature=\"not-checked\"} 1",
           "zarncert_certificate_not_after_timestamp_seconds{path=\"k.yaml\","
           "block=\"1\","
           "item=\"Secret/default/"
           "web:tls.crt\",subject=\"CN=web\",issuer=\"\",serial=\"\"} "
           "1830000000",
       }) {
    EXPECT_TRUE(has(line)) << line;
  }
  // A CRL whose signature was not checked has no verified sample.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) {
                            // rfind from position 0 can only match at the start, so this is a
                            // prefix test.
                            return l.rfind("zarncert_crl_signature_verified{",
                                           0) == 0;
                          }),
            2);
}

// Endpoint records beside a file's, as for_each_endpoint_record makes them:
// a chain of two from one address, a second key type's chain from the same
// address, and two probes that gave none, one of a name that gave no address.
struct Endpoints {
  // The records in the order a form receives them.
  std::vector<certcheck::CertificateRecord> records;
  // The tally the run would hand to finish.
  report::Tally tally;
};

// Builds a certificate-scope record with text and numeric dates; every record shares one
// notBefore. The fingerprint is "AB:" plus the serial, keeping each distinct. The empty name lists
// make JSON print [] and Prometheus dns_names="" rather than null.
certcheck::CertificateRecord dated(const char* path, size_t block, RecordStatus status, long days_left,
                                   std::int64_t not_after, const char* not_after_text, const char* subject,
                                   const char* issuer, const char* serial) {
  certcheck::CertificateRecord r;
  r.scope = Scope::certificate;
  r.path = std::make_shared<const std::string>(path);
  r.block = block;
  r.status = status;
  r.days_left = days_left;
  r.not_before = "2026-10-07T08:00:00Z";
  r.not_before_seconds = 1791360000;
  r.not_after = not_after_text;
  r.not_after_seconds = not_after;
  r.subject = subject;
  r.issuer = issuer;
  r.serial = serial;
  r.sha256 = std::string("AB:") + serial;
  r.self_signed = false;
  // Only blocks after the first are CA certificates, so the intermediate's JSON shows "ca":true
  // and the leaves "ca":false.
  r.ca = block > 1;
  r.dns_names = std::vector<std::string>{};
  r.ip_addresses = std::vector<std::string>{};
  return r;
}

// Every address of these runs served a chain of each key type.
certcheck::CertificateRecord presented(certcheck::CertificateRecord r, const char* key_type, double seconds) {
  r.format = certcheck::Format::tls;
  r.address = "127.0.0.1";
  r.key_type = key_type;
  r.two_chains = true;
  r.tls_version = "TLSv1.3";
  r.probe_seconds = seconds;
  return r;
}

// An endpoint-scope record with no block, dates or subject. `failure` is the short word that
// becomes Prometheus' reason label; `error` is the sentence shown in the text, JSON and Nagios
// lines.
certcheck::CertificateRecord unreachable(const char* target,
                                         const char* address,
                                         const char* failure,
                                         const char* reason, double seconds) {
  certcheck::CertificateRecord r;
  r.scope = Scope::endpoint;
  r.path = std::make_shared<const std::string>(target);
  r.status = RecordStatus::unreachable;
  // An empty address, as for the name that did not resolve, is expected as null in JSON,
  // address="" in Prometheus, and no parentheses in the text and Nagios lines.
  r.address = address;
  r.failure = failure;
  r.error = reason;
  r.probe_seconds = seconds;
  return r;
}

Endpoints endpoints() {
  Endpoints e;
  certcheck::CertificateRecord file = dated("certs/a.pem", 1, RecordStatus::valid, 200, 1817280000,
                                            "2027-08-03T08:00:00Z", "CN=a.example.test", "CN=ca", "0A");
  file.line = 1;
  file.format = certcheck::Format::pem;
  // These names fill the JSON arrays and the dns_names label joined by commas; the IP addresses
  // are expected in the JSON only.
  file.dns_names = std::vector<std::string>{"a.example.test", "*.a.example.test"};
  file.ip_addresses = std::vector<std::string>{"192.0.2.1", "2001:db8::1"};
  e.records = {
      file,
      presented(dated("https://www.example.test", 1, RecordStatus::expiring, 10,
                      1800867600, "2027-01-25T09:00:00Z", "CN=www.example.test",
                      "CN=intermediate", "10"),
                "ecdsa", 0.0125),
      presented(dated("https://www.example.test", 2, RecordStatus::valid, 400,
                      1834560000, "2028-02-19T08:00:00Z", "CN=intermediate",
                      "CN=ca", "11"),
                "ecdsa", 0.0125),
      // The RSA-only probe of the same address took longer.
      presented(dated("https://www.example.test", 1, RecordStatus::expired, -5,
                      1799568000, "2027-01-10T08:00:00Z", "CN=www.example.test",
                      "CN=intermediate", "12"),
                "rsa", 0.02),
      unreachable("tls://127.0.0.1:9", "127.0.0.1", "refused",
                  "connection refused", 0.0004),
      unreachable("https://nowhere.test", "", "dns",
                  "cannot resolve: Name or service not known", 0.0021),
  };
  // count gives the status counts. files_read and endpoints are set by hand after it and give the
  // summary's "from 1 file and 3 endpoints".
  for (const certcheck::CertificateRecord& r : e.records) {
    report::count(e.tally, r);
  }
  e.tally.files_read = 1;
  e.tally.endpoints = 3;
  return e;
}

// The exit status finish returns (empty when it gives none) and the captured output split into
// lines.
struct FormRun {
  std::optional<int> status;
  std::vector<std::string> lines;
};

// The whole form, as the run drives it, on standard output.
FormRun run_form(const report::Options& options, const Endpoints& e) {
  // Capture begins before the form is made, so anything written by make_form, take or finish is
  // seen.
  testing::internal::CaptureStdout();
  report::LineSink sink(true);
  // The form writes through the sink. It is declared after the sink, so it is destroyed first and
  // never outlives it.
  const std::unique_ptr<report::Form> form = report::make_form(options, kNow, sink);
  bool took = true;
  for (certcheck::CertificateRecord r : e.records) {
    // take is evaluated before `&& took`, so every record still reaches the form after one is
    // refused. Written the other way round, the first false would skip all later records.
    took = form->take(std::move(r)) && took;
  }
  // finish gets the tally only after the last record has been taken.
  FormRun run{form->finish(e.tally), {}};
  std::fflush(stdout);
  EXPECT_TRUE(took);
  const std::string out = testing::internal::GetCapturedStdout();
  // Splits on '\n'. Text after the last newline is dropped, so every expected line must have been
  // ended by one.
  for (size_t from = 0, nl; (nl = out.find('\n', from)) != std::string::npos; from = nl + 1) {
    run.lines.push_back(out.substr(from, nl - from));
  }
  return run;
}

// Perfdata is always all in these helpers, so Nagios summaries list every certificate with a time
// that matters.
report::Options options_of(report::OutputFormat format, bool sort = false, bool quiet = false) {
  report::Options o;
  o.format = format;
  o.sort_by_expiry = sort;
  o.quiet = quiet;
  o.nagios.perfdata = report::PerfData::all;
  return o;
}

// Every form names an endpoint's certificate by target and address, keeps
// the two key types' chains of one address apart, shows why a probe gave no
// chain, and fails the run for it.
TEST(EndpointFormsTest, EveryFormOverOneRun) {
  using report::OutputFormat;
  // The notBefore shared by every certificate, with the notAfter key open so each object appends
  // its own date.
  const std::string json_dates =
      R"("not_before":"2026-10-07T08:00:00Z","not_after":)";
  // No chain is judged here: the chains' keys are null.
  const std::string certificate_keys =
      R"("scope":"certificate","on_path":null,"limited_by":null,"notes":null,"item":null,)";
  // Certificates have name lists, empty here, which close the object as [].
  const std::string no_names = R"("dns_names":[],"ip_addresses":[]})";
  // Keys of an endpoint record that close the object; its name lists are null rather than [],
  // since a failed probe read no certificate.
  const std::string endpoint_keys =
      R"("scope":"endpoint","on_path":null,"limited_by":null,"notes":null,"item":null,)"
      R"("dns_names":null,"ip_addresses":null})";
  // Options for one form, the status finish should return, and the exact lines on standard output.
  struct Case {
    const char* name;
    report::Options options;
    int status;
    std::vector<std::string> lines;
  };
  // Text lines give the status, the days right-aligned, notAfter, then the path with (address, key
  // type) and the block. Unreachable lines fill days and date with - and padding, then give the
  // reason. Sorted and quiet lists the soonest first, drops the valid lines and the summary, and
  // puts failed probes last. Nagios labels are path@address:key:block; 17280000 = 200 * 86400. The
  // intermediate at 400 days and the file's certificate make "2 ok". Unreachable probes are
  // CRITICAL, not UNKNOWN, and exit status is 2 against 1 for the other forms.
  const Case kCases[] = {
      {"text",
       options_of(OutputFormat::text),
       1,
       {
           "valid                    200 2027-08-03T08:00:00Z certs/a.pem:1 "
           "CN=a.example.test",
           "expiring                  10 2027-01-25T09:00:00Z "
           "https://www.example.test (127.0.0.1, ecdsa):1 "
           "CN=www.example.test",
           "valid                    400 2028-02-19T08:00:00Z "
           "https://www.example.test (127.0.0.1, ecdsa):2 CN=intermediate",
           "expired                   -5 2027-01-10T08:00:00Z "
           "https://www.example.test (127.0.0.1, rsa):1 "
           "CN=www.example.test",
           "unreachable                - -                    "
           "tls://127.0.0.1:9 (127.0.0.1) connection refused",
           "unreachable                - -                    "
           "https://nowhere.test cannot resolve: Name or service not known",
           "4 certificates from 1 file and 3 endpoints: 2 valid, 1 expiring "
           "within 30 days, 1 expired; "
           "2 unreachable",
       }},
      {"text_sorted_and_quiet",
       options_of(OutputFormat::text, true, true),
       1,
       {
           "expired                   -5 2027-01-10T08:00:00Z "
           "https://www.example.test (127.0.0.1, rsa):1 "
           "CN=www.example.test",
           "expiring                  10 2027-01-25T09:00:00Z "
           "https://www.example.test (127.0.0.1, ecdsa):1 "
           "CN=www.example.test",
           "unreachable                - -                    "
           "tls://127.0.0.1:9 (127.0.0.1) connection refused",
           "unreachable                - -                    "
           "https://nowhere.test cannot resolve: Name or service not known",
       }},
      {"json",
       options_of(OutputFormat::json),
       1,
       {
           R"({"path":"certs/a.pem","block":1,"line":1,"status":"valid","days_left":200,)" +
               json_dates +
               R"("2027-08-03T08:00:00Z","subject":"CN=a.example.test","issuer":"CN=ca","serial":"0A",)"
               R"("sha256":"AB:0A","self_signed":false,"ca":false,"error":null,"format":"pem",)"
               R"("address":null,"key_type":null,"tls_version":null,)" +
               certificate_keys +
               R"("dns_names":["a.example.test","*.a.example.test"],"ip_addresses":["192.0.2.1","2001:db8::1"]})",
           R"({"path":"https://www.example.test","block":1,"line":null,"status":"expiring","days_left":10,)" +
               json_dates +
               R"("2027-01-25T09:00:00Z","subject":"CN=www.example.test","issuer":"CN=intermediate",)"
               R"("serial":"10","sha256":"AB:10","self_signed":false,"ca":false,)"
               R"("error":null,"format":"tls",)"
               R"("address":"127.0.0.1","key_type":"ecdsa","tls_version":"TLSv1.3",)" +
               certificate_keys + no_names,
           R"({"path":"https://www.example.test","block":2,"line":null,"status":"valid","days_left":400,)" +
               json_dates +
               R"("2028-02-19T08:00:00Z","subject":"CN=intermediate","issuer":"CN=ca","serial":"11",)"
               R"("sha256":"AB:11","self_signed":false,"ca":true,)"
               R"("error":null,"format":"tls",)"
               R"("address":"127.0.0.1","key_type":"ecdsa","tls_version":"TLSv1.3",)" +
               certificate_keys + no_names,
           R"({"path":"https://www.example.test","block":1,"line":null,"status":"expired","days_left":-5,)" +
               json_dates +
               R"("2027-01-10T08:00:00Z","subject":"CN=www.example.test","issuer":"CN=intermediate",)"
               R"("serial":"12","sha256":"AB:12","self_signed":false,"ca":false,)"
               R"("error":null,"format":"tls",)"
               R"("address":"127.0.0.1","key_type":"rsa","tls_version":"TLSv1.3",)" +
               certificate_keys + no_names,
           R"({"path":"tls://127.0.0.1:9","block":null,"line":null,"status":"unreachable","days_left":null,)"
           R"("not_before":null,"not_after":null,"subject":null,"issuer":null,"serial":null,"sha256":null,)"
           R"("self_signed":null,"ca":null,"error":"connection refused","format":null,)"
           R"("address":"127.0.0.1","key_type":null,"tls_version":null,)" +
               endpoint_keys,
           R"({"path":"https://nowhere.test","block":null,"line":null,"status":"unreachable","days_left":null,)"
           R"("not_before":null,"not_after":null,"subject":null,"issuer":null,"serial":null,"sha256":null,)"
           R"("self_signed":null,"ca":null,"error":"cannot resolve: Name or service not known","format":null,)"
           R"("address":null,"key_type":null,"tls_version":null,)" +
               endpoint_keys,
       }},
      {"nagios",
       options_of(OutputFormat::nagios),
       2,
       {
           "CERTS CRITICAL - 1 expired, 1 expiring, 2 ok, 2 unreachable | "
           "'certs/a.pem:1'=17280000s;2592000:;604800:;; "
           "'https://"
           "www.example.test@127.0.0.1:ecdsa:1'=867600s;2592000:;604800:;; "
           "'https://"
           "www.example.test@127.0.0.1:ecdsa:2'=34560000s;2592000:;604800:;; "
           "'https://"
           "www.example.test@127.0.0.1:rsa:1'=-432000s;2592000:;604800:;;",
           "CRITICAL https://www.example.test (127.0.0.1, rsa):1 "
           "CN=www.example.test: expired 5d 0h ago",
           "CRITICAL tls://127.0.0.1:9 (127.0.0.1): unreachable: connection "
           "refused",
           "CRITICAL https://nowhere.test: unreachable: cannot resolve: Name "
           "or service not known",
           "WARNING https://www.example.test (127.0.0.1, ecdsa):1 "
           "CN=www.example.test: 10d 1h left",
       }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A fresh fixture per case, run through the whole form.
    const FormRun run = run_form(c.options, endpoints());
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.lines, c.lines);
  }
}

// The certificate families add address and key_type to an endpoint's
// series, after the labels a file's have; each address gives one up and one
// probe time however many chains it gave, and an unreachable record is no
// file error.
TEST(EndpointFormsTest, PrometheusSeries) {
  // A failed probe makes the run's status 1, as it does for the other forms.
  const FormRun run = run_form(options_of(report::OutputFormat::prometheus), endpoints());
  EXPECT_EQ(run.status, 1);
  const std::string www = R"(path="https://www.example.test",block=")";
  const std::string after = "zarncert_certificate_not_after_timestamp_seconds{";
  const std::string info = "zarncert_certificate_info{";
  const std::vector<std::string> expected = {
      after +
          R"(path="certs/a.pem",block="1",subject="CN=a.example.test",issuer="CN=ca",serial="0A"} 1817280000)",
      after + www +
          R"(1",subject="CN=www.example.test",issuer="CN=intermediate",serial="10",address="127.0.0.1",)"
          R"(key_type="ecdsa"} 1800867600)",
      after + www +
          R"(2",subject="CN=intermediate",issuer="CN=ca",serial="11",address="127.0.0.1",key_type="ecdsa"})"
          R"( 1834560000)",
      after + www +
          R"(1",subject="CN=www.example.test",issuer="CN=intermediate",serial="12",address="127.0.0.1",)"
          R"(key_type="rsa"} 1799568000)",
      info +
          R"(path="certs/a.pem",block="1",subject="CN=a.example.test",issuer="CN=ca",serial="0A",)"
          R"(sha256="AB:0A",status="valid",self_signed="false",ca="false",)"
          R"(dns_names="a.example.test,*.a.example.test"} 1)",
      info + www +
          R"(1",subject="CN=www.example.test",issuer="CN=intermediate",serial="10",sha256="AB:10",)"
          R"(status="expiring",self_signed="false",ca="false",dns_names="",address="127.0.0.1",key_type="ecdsa"} 1)",
      "# HELP zarncert_endpoint_up 1 when the endpoint's address gave a chain, "
      "0 when it was unreachable, with "
      "what failed: refused, timeout, dns, starttls or tls.",
      "# TYPE zarncert_endpoint_up gauge",
      R"(zarncert_endpoint_up{path="https://www.example.test",address="127.0.0.1"} 1)",
      R"(zarncert_endpoint_up{path="tls://127.0.0.1:9",address="127.0.0.1",reason="refused"} 0)",
      R"(zarncert_endpoint_up{path="https://nowhere.test",address="",reason="dns"} 0)",
      "# HELP zarncert_endpoint_probe_seconds How long the probes of the "
      "endpoint's address took, the longest "
      "of them, in seconds.",
      "# TYPE zarncert_endpoint_probe_seconds gauge",
      R"(zarncert_endpoint_probe_seconds{path="https://www.example.test",address="127.0.0.1"} 0.02)",
      R"(zarncert_endpoint_probe_seconds{path="tls://127.0.0.1:9",address="127.0.0.1"} 0.0004)",
      R"(zarncert_endpoint_probe_seconds{path="https://nowhere.test",address=""} 0.0021)",
      R"(zarncert_records{status="unreachable"} 2)",
  };
  // In this order, each once.
  size_t at = 0;
  // Each expected line is searched from just past the previous match, so the list must appear in
  // this order, with other lines allowed between.
  for (const std::string& line : expected) {
    const auto found = std::find(run.lines.begin() + static_cast<long>(at), run.lines.end(), line);
    ASSERT_NE(found, run.lines.end()) << line;
    at = static_cast<size_t>(found - run.lines.begin()) + 1;
  }
  // No line may repeat, and none may be a file-error series: an unreachable endpoint is reported
  // only through its own families.
  for (const std::string& line : run.lines) {
    EXPECT_EQ(line.find("zarncert_file_error"), std::string::npos) << line;
    EXPECT_EQ(std::count(run.lines.begin(), run.lines.end(), line), 1) << line;
  }
}

// Judged chains as the run gives them, each chain's certificates marked on
// or off its path and its record right after them: a file whose path does
// not use an expired cross-sign that was sent with it, and the two key
// types' chains of one address, one expiring by its intermediate while its
// leaf has long to go, one whose root no anchor vouches for.
certcheck::CertificateRecord on_path(certcheck::CertificateRecord r, bool on) {
  // Sets whether the chain's verified path uses this certificate.
  r.on_path = on;
  return r;
}

// Builds a chain-scope record. The anchor is stored in the issuer field, which the chain_info
// series prints as anchor; limited_by names the certificate that sets the chain's expiry.
certcheck::CertificateRecord chain(const char* path, RecordStatus status, long days_left, std::int64_t not_after,
                                   const char* subject, const char* anchor, const char* limited_by) {
  certcheck::CertificateRecord r;
  r.scope = Scope::chain;
  r.path = std::make_shared<const std::string>(path);
  r.status = status;
  r.days_left = days_left;
  r.not_after_seconds = not_after;
  r.subject = subject;
  r.issuer = anchor;
  r.limited_by = limited_by;
  return r;
}

certcheck::CertificateRecord at_address(certcheck::CertificateRecord r, const char* key_type) {
  r.address = "127.0.0.1";
  r.key_type = key_type;
  r.two_chains = true;
  return r;
}

Endpoints chains() {
  Endpoints e;
  const char* www = "https://www.example.test";
  certcheck::CertificateRecord untrusted =
      at_address(chain(www, RecordStatus::untrusted, 300, 1826000000, "CN=www.example.test", "",
                       "block 1, CN=www.example.test"),
                 "rsa");
  // This reason is what the Nagios line prints after "untrusted:".
  untrusted.error = "self-signed certificate in certificate chain at depth 1 (CN=private ca)";
  certcheck::CertificateRecord bundle = chain("certs/bundle.pem", RecordStatus::valid, 200, 1817280000,
                                              "CN=bundle.example.test", "CN=root", "block 1, CN=bundle.example.test");
  // A note about the unused block 3; the expected Prometheus and Nagios lines do not show it.
  bundle.notes = {"sent but not used: block 3, CN=root, expired 2027-01-10"};
  e.records = {
      on_path(dated("certs/bundle.pem", 1, RecordStatus::valid, 200, 1817280000, "2027-08-03T08:00:00Z",
                    "CN=bundle.example.test", "CN=intermediate", "20"),
              true),
      on_path(dated("certs/bundle.pem", 2, RecordStatus::valid, 400, 1834560000, "2028-02-19T08:00:00Z",
                    "CN=intermediate", "CN=root", "21"),
              true),
      on_path(dated("certs/bundle.pem", 3, RecordStatus::expired, -5, 1799568000, "2027-01-10T08:00:00Z", "CN=root",
                    "CN=old root", "22"),
              false),
      bundle,
      on_path(presented(dated(www, 1, RecordStatus::valid, 400, 1834560000, "2028-02-19T08:00:00Z",
                              "CN=www.example.test", "CN=intermediate", "10"),
                        "ecdsa", 0.0125),
              true),
      on_path(presented(dated(www, 2, RecordStatus::expiring, 10, 1800867600, "2027-01-25T09:00:00Z",
                              "CN=intermediate", "CN=root", "11"),
                        "ecdsa", 0.0125),
              true),
      at_address(chain(www, RecordStatus::expiring, 10, 1800867600, "CN=www.example.test", "CN=root",
                       "block 2, CN=intermediate"),
                 "ecdsa"),
      on_path(presented(dated(www, 1, RecordStatus::valid, 300, 1826000000, "2027-11-12T03:33:20Z",
                              "CN=www.example.test", "CN=private ca", "12"),
                        "rsa", 0.02),
              true),
      on_path(presented(dated(www, 2, RecordStatus::valid, 347, 1830000000, "2027-12-28T10:40:00Z", "CN=private ca",
                              "CN=private ca", "13"),
                        "rsa", 0.02),
              true),
      untrusted,
  };
  for (const certcheck::CertificateRecord& r : e.records) {
    report::count(e.tally, r);
  }
  // The tally counts one file and one endpoint, as in the summary this fixture leads to.
  e.tally.files_read = 1;
  e.tally.endpoints = 1;
  return e;
}

// A chain has three families of its own, named by path, and by address and
// key type for an endpoint's, so the two chains of one address stay apart;
// a judged chain's certificates say whether the path uses them; no chain
// is a certificate or a file error.
TEST(ChainFormsTest, PrometheusSeries) {
  // The untrusted RSA chain gives the run status 1.
  const FormRun run = run_form(options_of(report::OutputFormat::prometheus), chains());
  EXPECT_EQ(run.status, 1);
  const std::string www = R"(path="https://www.example.test",address="127.0.0.1",key_type=")";
  const std::string after = "zarncert_certificate_not_after_timestamp_seconds{";
  // Certificate series end with on_path, after address and key_type for endpoint records. File
  // chain series carry only path; endpoint ones carry address and key_type instead of a block.
  // chain_verified is 1 for valid and expiring, 0 for untrusted. valid 6 counts bundle blocks 1
  // and 2, its chain, and the ECDSA leaf and both RSA certificates; expiring 2 is the ECDSA
  // intermediate and its chain. The ECDSA chain's notAfter, 1800867600, is its intermediate's.
  const std::vector<std::string> expected = {
      after +
          R"(path="certs/bundle.pem",block="1",subject="CN=bundle.example.test",issuer="CN=intermediate",)"
          R"(serial="20",on_path="true"} 1817280000)",
      after +
          R"(path="certs/bundle.pem",block="3",subject="CN=root",issuer="CN=old root",serial="22",)"
          R"(on_path="false"} 1799568000)",
      after +
          R"(path="https://www.example.test",block="2",subject="CN=intermediate",issuer="CN=root",serial="11",)"
          R"(address="127.0.0.1",key_type="ecdsa",on_path="true"} 1800867600)",
      R"(zarncert_certificate_info{path="certs/bundle.pem",block="3",subject="CN=root",issuer="CN=old root",)"
      R"(serial="22",sha256="AB:22",status="expired",self_signed="false",ca="true",dns_names="",on_path="false"} 1)",
      "# HELP zarncert_chain_not_after_timestamp_seconds The earliest notAfter "
      "on the chain's path, anchor "
      "included, in seconds since 1970.",
      "# TYPE zarncert_chain_not_after_timestamp_seconds gauge",
      R"(zarncert_chain_not_after_timestamp_seconds{path="certs/bundle.pem"} 1817280000)",
      "zarncert_chain_not_after_timestamp_seconds{" + www +
          R"(ecdsa"} 1800867600)",
      "zarncert_chain_not_after_timestamp_seconds{" + www +
          R"(rsa"} 1826000000)",
      "# HELP zarncert_chain_verified 1 when a client would accept the chain "
      "(valid or expiring), else 0.",
      "# TYPE zarncert_chain_verified gauge",
      R"(zarncert_chain_verified{path="certs/bundle.pem"} 1)",
      "zarncert_chain_verified{" + www + R"(ecdsa"} 1)",
      "zarncert_chain_verified{" + www + R"(rsa"} 0)",
      "# HELP zarncert_chain_info Each chain judged, with its status, its "
      "anchor and what sets its expiry; "
      "always 1.",
      "# TYPE zarncert_chain_info gauge",
      R"(zarncert_chain_info{path="certs/bundle.pem",status="valid",anchor="CN=root",)"
      R"(limited_by="block 1, CN=bundle.example.test"} 1)",
      "zarncert_chain_info{" + www +
          R"(ecdsa",status="expiring",anchor="CN=root",)"
          R"(limited_by="block 2, CN=intermediate"} 1)",
      "zarncert_chain_info{" + www +
          R"(rsa",status="untrusted",anchor="",)"
          R"(limited_by="block 1, CN=www.example.test"} 1)",
      // Every record is counted by its status: the chains, and the
      // certificate off its chain's path, too.
      R"(zarncert_records{status="valid"} 6)",
      R"(zarncert_records{status="expiring"} 2)",
      R"(zarncert_records{status="expired"} 1)",
      R"(zarncert_records{status="untrusted"} 1)",
  };
  size_t at = 0;
  for (const std::string& line : expected) {
    const auto found = std::find(run.lines.begin() + static_cast<long>(at), run.lines.end(), line);
    ASSERT_NE(found, run.lines.end()) << line;
    at = static_cast<size_t>(found - run.lines.begin()) + 1;
  }
  // Counts lines that start with zarncert_certificate_, to prove no chain record adds to those
  // families.
  size_t certificate_series = 0;
  for (const std::string& line : run.lines) {
    EXPECT_EQ(std::count(run.lines.begin(), run.lines.end(), line), 1) << line;
    EXPECT_EQ(line.find("zarncert_file_error"), std::string::npos) << line;
    // No endpoint_up sample may be named by a file path.
    EXPECT_EQ(line.find("zarncert_endpoint_up{path=\"certs/"), std::string::npos) << line;
    if (line.rfind("zarncert_certificate_", 0) == 0) {
      ++certificate_series;
      // A certificate series of a judged chain always says which side it is.
      EXPECT_NE(line.find(",on_path=\""), std::string::npos) << line;
    }
  }
  // Seven certificates in three families, not one of them a chain.
  EXPECT_EQ(certificate_series, 7u * 3);
}

// The plugin judges a chain by its verdict and by the earliest expiry on
// its path, and forgets a certificate that the path does not use.
TEST(ChainFormsTest, NagiosOverOneRun) {
  // The untrusted chain is CRITICAL, so the plugin exits 2.
  const FormRun run = run_form(options_of(report::OutputFormat::nagios), chains());
  EXPECT_EQ(run.status, 2);
  const std::string thresholds = "s;2592000:;604800:;;";
  const std::string www = "'https://www.example.test@127.0.0.1:";
  // The summary counts only certificates on a path: 1 expiring and 5 ok, with the expired
  // cross-sign leaving no trace; the chains are counted after the semicolon. Chain entries are
  // named path:chain for a file and path@address:chain:key for an endpoint. 26000000 = 1826000000
  // - kNow, the RSA leaf, which also limits its chain. Only the untrusted chain, the ECDSA
  // intermediate and the ECDSA chain give lines.
  const std::vector<std::string> expected = {
      "CERTS CRITICAL - 1 expiring, 5 ok; 3 chains: 1 untrusted, 1 expiring, 1 "
      "ok | "
      "'certs/bundle.pem:1'=17280000" +
          thresholds + " 'certs/bundle.pem:2'=34560000" + thresholds +
          " 'certs/bundle.pem:chain'=17280000" + thresholds + " " + www +
          "ecdsa:1'=34560000" + thresholds + " " + www + "ecdsa:2'=867600" +
          thresholds + " " + www + "chain:ecdsa'=867600" + thresholds + " " +
          www + "rsa:1'=26000000" + thresholds + " " + www + "rsa:2'=30000000" +
          thresholds + " " + www + "chain:rsa'=26000000" + thresholds,
      "CRITICAL https://www.example.test (127.0.0.1) rsa chain: untrusted: "
      "self-signed certificate in certificate "
      "chain at depth 1 (CN=private ca)",
      "WARNING https://www.example.test (127.0.0.1, ecdsa):2 CN=intermediate: "
      "10d 1h left",
      "WARNING https://www.example.test (127.0.0.1) ecdsa chain: 10d 1h left "
      "(block 2, CN=intermediate)",
  };
  EXPECT_EQ(run.lines, expected);
  // The one entry of worst names the soonest by its chain's key type too.
  report::Options soonest = options_of(report::OutputFormat::nagios);
  // Only the soonest entry is kept.
  soonest.nagios.perfdata = report::PerfData::worst;
  const FormRun one = run_form(soonest, chains());
  ASSERT_FALSE(one.lines.empty());
  // The ECDSA intermediate and the ECDSA chain tie at 867600 s; the expected entry is the
  // intermediate's.
  EXPECT_EQ(one.lines[0].substr(one.lines[0].find(" | ")),
            " | " + www + "ecdsa:2'=867600" + thresholds);
  // The file's chain alone: its expired cross-sign is off the path, and
  // the plugin is OK; with its perfdata the soonest is the chain's own.
  Endpoints file = chains();
  // The first four records are the bundle's three certificates and its chain record; the tally
  // stays as chains() made it.
  file.records.resize(4);
  report::Options worst = options_of(report::OutputFormat::nagios);
  worst.nagios.perfdata = report::PerfData::worst;
  const FormRun ok = run_form(worst, file);
  // OK and exit 0. Block 1 and the chain tie at 17280000 s, and the expected entry is block 1's.
  EXPECT_EQ(ok.status, 0);
  EXPECT_EQ(ok.lines, std::vector<std::string>{"CERTS OK - 2 ok; 1 chain: 1 ok | 'certs/bundle.pem:1'=17280000" +
                                               thresholds});
}

// A percentage is of the lifetime of the certificate that sets the chain's
// expiry, found among the chain's certificates on the path: an intermediate
// of 1000 days with 100 left is WARNING at 20% though 100 days is long.
TEST(ChainFormsTest, NagiosPercentOfTheCertificateThatLimitsTheChain) {
  Endpoints e;
  certcheck::CertificateRecord leaf =
      on_path(dated("b.pem", 1, RecordStatus::valid, 60, kNow + 60 * kDay, "-", "CN=leaf", "CN=i", "01"), true);
  // The leaf's lifetime is 30 + 60 = 90 days.
  leaf.not_before_seconds = kNow - 30 * kDay;
  certcheck::CertificateRecord intermediate =
      on_path(dated("b.pem", 2, RecordStatus::valid, 100, kNow + 100 * kDay, "-", "CN=i", "CN=root", "02"), true);
  // The intermediate's lifetime is 900 + 100 = 1000 days.
  intermediate.not_before_seconds = kNow - 900 * kDay;
  // A third certificate off the path with the same notAfter is not the one.
  certcheck::CertificateRecord unused = intermediate;
  unused.block = 3;
  unused.on_path = false;
  unused.not_before_seconds = kNow - 110 * kDay;
  e.records = {leaf, intermediate, unused,
               chain("b.pem", RecordStatus::valid, 60, kNow + 60 * kDay, "CN=leaf", "CN=root", "block 1, CN=leaf")};
  // The leaf limits the chain: 60 days of 90 left is OK at 20%.
  report::Options o = options_of(report::OutputFormat::nagios);
  ASSERT_TRUE(report::parse_duration("20%", true, o.nagios.warning));
  ASSERT_TRUE(report::parse_duration("5%", true, o.nagios.critical));
  // Each certificate gets thresholds from its own lifetime. For the leaf, 20% and 5% of 90 days
  // are 1555200 s and 388800 s (18 and 4.5 days). For the intermediate, 20% and 5% of 1000 days
  // are 17280000 s and 4320000 s (200 and 50 days). The intermediate, 100 days below 200, is
  // WARNING on its own, so the summary is WARNING though the chain is ok.
  EXPECT_EQ(run_form(o, e).lines[0],
            "CERTS WARNING - 1 expiring, 1 ok; 1 chain: 1 ok | 'b.pem:1'=5184000s;1555200:;388800:;; "
            "'b.pem:2'=8640000s;17280000:;4320000:;; 'b.pem:chain'=5184000s;1555200:;388800:;;");
  // The intermediate limits it: 20% of its 1000 days.
  e.records.back() =
      chain("b.pem", RecordStatus::valid, 100, kNow + 100 * kDay, "CN=leaf", "CN=root", "block 2, CN=i");
  // The leaf is pushed to 200 days, so the intermediate is now the earliest expiry, as the chain's
  // limited_by says.
  e.records[0].not_after_seconds = kNow + 200 * kDay;
  const FormRun run = run_form(o, e);
  EXPECT_EQ(run.status, 1);
  // The chain's 100 days are below 20% of the intermediate's 1000, so the chain itself gives a
  // WARNING line naming what limits it.
  EXPECT_EQ(run.lines.back(), "WARNING b.pem chain: 100d 0h left (block 2, CN=i)");
  EXPECT_NE(run.lines[0].find("'b.pem:chain'=8640000s;17280000:;4320000:;;"), std::string::npos) << run.lines[0];
  // The anchor limits it and was not sent: no lifetime to take a share of,
  // so only the chain's expiry itself counts.
  e.records.back() = chain("b.pem", RecordStatus::valid, 50, kNow + 50 * kDay, "CN=leaf", "CN=root",
                           "anchor, CN=root");
  // An anchor that was not sent has no lifetime, so both percentages come out as 0 s; 50 days left
  // is 4320000 s.
  EXPECT_NE(run_form(o, e).lines[0].find("'b.pem:chain'=4320000s;0:;0:;;"), std::string::npos);
}

// Every verdict of a chain, beside a leaf that is fine: a chain a client
// refuses is CRITICAL whatever its time left, one it accepts meets the
// thresholds by its earliest expiry, and an off-path certificate, however
// expired, changes nothing.
TEST(ChainFormsTest, NagiosStateOfEveryVerdict) {
  // A chain record with a notAfter but no notBefore. Its reason is set only when the case gives
  // one, so time-based verdicts print time left with limited_by in parentheses instead.
  const auto chain_of = [](RecordStatus status, std::int64_t left, const char* error) {
    NagiosRecord r;
    r.scope = Scope::chain;
    r.path = std::make_shared<const std::string>("f.pem");
    r.status = status;
    r.not_after = kNow + left;
    r.subject = "CN=x";
    r.limited_by = "block 2, CN=i";
    if (error != nullptr) {
      r.error = error;
    }
    return r;
  };
  struct Case {
    const char* name;
    RecordStatus status;
    std::int64_t left;
    const char* error;
    NagiosState state;
    const char* summary;
    const char* line;  // the chain's, null when it has none
  };
  // A valid chain within the 30d warning is WARNING and counted as expiring. An expiring chain
  // within 7d is CRITICAL. Every refused verdict is CRITICAL and prints its reason, whatever its
  // time left. Expired prints its time ago unless a reason is given, as the stale-staple case
  // shows.
  const Case kCases[] = {
      {"valid", RecordStatus::valid, 60 * kDay, nullptr, NagiosState::ok,
       "1 chain: 1 ok", nullptr},
      {"valid_within_warning", RecordStatus::valid, 20 * kDay, nullptr,
       NagiosState::warning, "1 chain: 1 expiring",
       "WARNING f.pem chain: 20d 0h left (block 2, CN=i)"},
      {"expiring_within_critical", RecordStatus::expiring, 5 * kDay, nullptr,
       NagiosState::critical, "1 chain: 1 expiring",
       "CRITICAL f.pem chain: 5d 0h left (block 2, CN=i)"},
      {"expired", RecordStatus::expired, -kDay,
       "certificate has expired at depth 1 (CN=i)", NagiosState::critical,
       "1 chain: 1 expired",
       "CRITICAL f.pem chain: expired 1d 0h ago (block 2, CN=i)"},
      // Expired by a stale staple while every certificate has time left:
      // its reason, never a time ago.
      {"stale_staple", RecordStatus::expired, 299 * kDay,
       "the stapled OCSP response is past its next update, "
       "2026-12-01T00:00:00Z",
       NagiosState::critical, "1 chain: 1 expired",
       "CRITICAL f.pem chain: expired: the stapled OCSP response is past its "
       "next update, 2026-12-01T00:00:00Z"},
      {"revoked", RecordStatus::revoked, 300 * kDay,
       "certificate revoked at depth 0 (CN=x): the stapled OCSP response says "
       "revoked",
       NagiosState::critical, "1 chain: 1 revoked",
       "CRITICAL f.pem chain: revoked: certificate revoked at depth 0 (CN=x): "
       "the stapled OCSP response says "
       "revoked"},
      {"not_yet_valid", RecordStatus::not_yet_valid, 60 * kDay,
       "certificate is not yet valid at depth 1 (CN=i)", NagiosState::critical,
       "1 chain: 1 not-yet-valid",
       "CRITICAL f.pem chain: not-yet-valid: certificate is not yet valid at "
       "depth 1 (CN=i)"},
      {"untrusted", RecordStatus::untrusted, 300 * kDay,
       "no trust anchors (give --ca)", NagiosState::critical,
       "1 chain: 1 untrusted",
       "CRITICAL f.pem chain: untrusted: no trust anchors (give --ca)"},
      {"incomplete", RecordStatus::incomplete, 300 * kDay,
       "unable to get local issuer certificate at depth 0 (CN=x): the issuer "
       "CN=i was not sent",
       NagiosState::critical, "1 chain: 1 incomplete",
       "CRITICAL f.pem chain: incomplete: unable to get local issuer "
       "certificate at depth 0 (CN=x): the issuer "
       "CN=i was not sent"},
      {"name_mismatch", RecordStatus::name_mismatch, 300 * kDay,
       "name www.example.test not in the certificate (DNS:other.example.test)",
       NagiosState::critical, "1 chain: 1 name-mismatch",
       "CRITICAL f.pem chain: name-mismatch: name www.example.test not in the "
       "certificate (DNS:other.example.test)"},
      {"key_mismatch", RecordStatus::key_mismatch, 300 * kDay,
       "the key is not the leaf's", NagiosState::critical,
       "1 chain: 1 key-mismatch",
       "CRITICAL f.pem chain: key-mismatch: the key is not the leaf's"},
  };
  // A leaf with 300 of 400 days left is ok in every case, giving the constant "1 ok;" prefix.
  NagiosRecord leaf = certificate(400 * kDay, 300 * kDay);
  leaf.on_path = true;
  // Expired 30 days ago but off the path, so it is neither counted nor given a line.
  NagiosRecord cross_sign = certificate(90 * kDay, -30 * kDay);
  cross_sign.block = 3;
  cross_sign.on_path = false;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Written w = nagios({leaf, cross_sign, chain_of(c.status, c.left, c.error)}, "30d", "7d",
                             report::PerfData::none);
    EXPECT_EQ(w.state, c.state);
    ASSERT_FALSE(w.lines.empty());
    // The header word is derived from the expected state, so each case states its state only once.
    EXPECT_EQ(w.lines[0], std::string("CERTS ") + (c.state == NagiosState::ok         ? "OK"
                                                   : c.state == NagiosState::warning ? "WARNING"
                                                                                     : "CRITICAL") +
                              " - 1 ok; " + c.summary);
    // Only the lines after the summary: at most the chain's own.
    std::vector<std::string> lines(w.lines.begin() + 1, w.lines.end());
    EXPECT_EQ(lines, c.line ? std::vector<std::string>{c.line} : std::vector<std::string>{});
  }
  // Off the path alone, nothing was judged at all.
  EXPECT_EQ(nagios({cross_sign}, "30d", "7d").lines, std::vector<std::string>{"CERTS OK - no certificate"});
}

// Every status, a chain's with its word before it, fits the status column:
// the days and the notAfter start at the same place on every line.
TEST(TextFormTest, NoStatusPushesTheColumnsOutOfLine) {
  Endpoints e;
  // Every RecordStatus value, taken by its integer range up to kRecordStatusCount.
  for (int s = 0; s < certcheck::kRecordStatusCount; ++s) {
    const auto status = static_cast<RecordStatus>(s);
    e.records.push_back(dated("a.pem", 1, status, 12, 1800000000,
                              "2027-01-15T08:00:00Z", "CN=a", "CN=ca", "01"));
  }
  // Every ChainStatus up to valid, mapped to the record status a chain of that verdict carries.
  for (int s = 0; s <= static_cast<int>(certcheck::ChainStatus::valid); ++s) {
    const RecordStatus status =
        certcheck::record_status(static_cast<certcheck::ChainStatus>(s));
    e.records.push_back(chain("a.pem", status, 12, 1800000000, "CN=a", "CN=ca",
                              "block 1, CN=a"));
  }
  const FormRun run = run_form(options_of(report::OutputFormat::text), e);
  // One line per record plus the summary.
  ASSERT_EQ(run.lines.size(), e.records.size() + 1);
  size_t widest = 0;
  for (size_t i = 0; i < e.records.size(); ++i) {
    const std::string& line = run.lines[i];
    SCOPED_TRACE(line);
    // Locates the days column by its padding run and the days value 12, which every record shares.
    const size_t days = line.find("      12 ");
    ASSERT_NE(days, std::string::npos);
    // A chain record's word is "chain " followed by its status name; a certificate's is the name
    // alone.
    const std::string word =
        (e.records[i].scope == Scope::chain ? "chain " : "") +
        std::string(certcheck::status_name(e.records[i].status));
    // Everything before the days column is the word padded with spaces, so no word overflows into
    // it.
    EXPECT_EQ(line.substr(0, days),
              word + std::string(days - word.size(), ' '));
    // The column starts at the same offset on every line as on the first.
    EXPECT_EQ(days, run.lines[0].find("      12 ")) << "the days column moved";
    widest = std::max(widest, word.size());
  }
  // The column is as wide as the longest word and a space between.
  EXPECT_EQ(run.lines[0].find("      12 "), widest + 1);
}

// The summary names endpoints only when the run probed some.
TEST(EndpointFormsTest, SummaryCountsTargetsBesideFiles) {
  struct Case {
    size_t files, endpoints;
    const char* line;
  };
  // A count of one takes the singular. With no endpoints the summary says "in N files"; otherwise
  // it says "from", naming the files only when there are some.
  const Case kCases[] = {
      {2, 0, "0 certificates in 2 files"},
      {0, 0, "0 certificates in 0 files"},
      {2, 3, "0 certificates from 2 files and 3 endpoints"},
      {0, 3, "0 certificates from 3 endpoints"},
      {1, 1, "0 certificates from 1 file and 1 endpoint"},
  };
  for (const Case& c : kCases) {
    report::Tally tally;
    tally.files_read = c.files;
    tally.endpoints = c.endpoints;
    // Each case sets only the file and endpoint counts, so no certificate count appears beyond the
    // leading 0.
    EXPECT_EQ(report::summary_line(tally, 30 * kDay), c.line);
  }
}

}  // namespace
