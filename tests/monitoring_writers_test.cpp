#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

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

// Endpoint records beside a file's, as for_each_endpoint_record makes them:
// a chain of two from one address, a second key type's chain from the same
// address, and two probes that gave none, one of a name that gave no address.
struct Endpoints {
  std::vector<certcheck::CertificateRecord> records;
  report::Tally tally;
};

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
  r.ca = block > 1;
  return r;
}

certcheck::CertificateRecord presented(certcheck::CertificateRecord r, const char* key_type, double seconds) {
  r.format = certcheck::Format::tls;
  r.address = "127.0.0.1";
  r.key_type = key_type;
  r.tls_version = "TLSv1.3";
  r.probe_seconds = seconds;
  return r;
}

certcheck::CertificateRecord unreachable(const char* target, const char* address, const char* reason,
                                         double seconds) {
  certcheck::CertificateRecord r;
  r.scope = Scope::endpoint;
  r.path = std::make_shared<const std::string>(target);
  r.status = RecordStatus::unreachable;
  r.address = address;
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
  e.records = {
      file,
      presented(dated("https://www.example.test", 1, RecordStatus::expiring, 10, 1800867600, "2027-01-25T09:00:00Z",
                      "CN=www.example.test", "CN=intermediate", "10"),
                "ecdsa", 0.0125),
      presented(dated("https://www.example.test", 2, RecordStatus::valid, 400, 1834560000, "2028-02-19T08:00:00Z",
                      "CN=intermediate", "CN=ca", "11"),
                "ecdsa", 0.0125),
      // The RSA-only probe of the same address took longer.
      presented(dated("https://www.example.test", 1, RecordStatus::expired, -5, 1799568000, "2027-01-10T08:00:00Z",
                      "CN=www.example.test", "CN=intermediate", "12"),
                "rsa", 0.02),
      unreachable("tls://127.0.0.1:9", "127.0.0.1", "connection refused", 0.0004),
      unreachable("https://nowhere.test", "", "cannot resolve: Name or service not known", 0.0021),
  };
  for (const certcheck::CertificateRecord& r : e.records) {
    report::count(e.tally, r);
  }
  e.tally.files_read = 1;
  e.tally.endpoints = 3;
  return e;
}

struct FormRun {
  std::optional<int> status;
  std::vector<std::string> lines;
};

// The whole form, as the run drives it, on standard output.
FormRun run_form(const report::Options& options, const Endpoints& e) {
  testing::internal::CaptureStdout();
  report::LineSink sink(true);
  const std::unique_ptr<report::Form> form = report::make_form(options, kNow, sink);
  bool took = true;
  for (certcheck::CertificateRecord r : e.records) {
    took = form->take(std::move(r)) && took;
  }
  FormRun run{form->finish(e.tally), {}};
  std::fflush(stdout);
  EXPECT_TRUE(took);
  const std::string out = testing::internal::GetCapturedStdout();
  for (size_t from = 0, nl; (nl = out.find('\n', from)) != std::string::npos; from = nl + 1) {
    run.lines.push_back(out.substr(from, nl - from));
  }
  return run;
}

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
  const std::string json_dates =
      R"("not_before":"2026-10-07T08:00:00Z","not_after":)";
  struct Case {
    const char* name;
    report::Options options;
    int status;
    std::vector<std::string> lines;
  };
  const Case kCases[] = {
      {"text",
       options_of(OutputFormat::text),
       1,
       {
           "valid               200 2027-08-03T08:00:00Z certs/a.pem:1 CN=a.example.test",
           "expiring             10 2027-01-25T09:00:00Z https://www.example.test (127.0.0.1):1 CN=www.example.test",
           "valid               400 2028-02-19T08:00:00Z https://www.example.test (127.0.0.1):2 CN=intermediate",
           "expired              -5 2027-01-10T08:00:00Z https://www.example.test (127.0.0.1):1 CN=www.example.test",
           "unreachable           - -                    tls://127.0.0.1:9 (127.0.0.1) connection refused",
           "unreachable           - -                    https://nowhere.test cannot resolve: Name or service not known",
           "4 certificates from 1 file and 3 endpoints: 2 valid, 1 expiring within 30 days, 1 expired; "
           "2 unreachable",
       }},
      {"text_sorted_and_quiet",
       options_of(OutputFormat::text, true, true),
       1,
       {
           "expired              -5 2027-01-10T08:00:00Z https://www.example.test (127.0.0.1):1 CN=www.example.test",
           "expiring             10 2027-01-25T09:00:00Z https://www.example.test (127.0.0.1):1 CN=www.example.test",
           "unreachable           - -                    tls://127.0.0.1:9 (127.0.0.1) connection refused",
           "unreachable           - -                    https://nowhere.test cannot resolve: Name or service not known",
       }},
      {"json",
       options_of(OutputFormat::json),
       1,
       {
           R"({"path":"certs/a.pem","block":1,"line":1,"status":"valid","days_left":200,)" + json_dates +
               R"("2027-08-03T08:00:00Z","subject":"CN=a.example.test","issuer":"CN=ca","serial":"0A",)"
               R"("sha256":"AB:0A","self_signed":false,"ca":false,"error":null,"format":"pem",)"
               R"("address":null,"key_type":null,"tls_version":null,"item":null})",
           R"({"path":"https://www.example.test","block":1,"line":null,"status":"expiring","days_left":10,)" +
               json_dates +
               R"("2027-01-25T09:00:00Z","subject":"CN=www.example.test","issuer":"CN=intermediate",)"
               R"("serial":"10","sha256":"AB:10","self_signed":false,"ca":false,"error":null,"format":"tls",)"
               R"("address":"127.0.0.1","key_type":"ecdsa","tls_version":"TLSv1.3","item":null})",
           R"({"path":"https://www.example.test","block":2,"line":null,"status":"valid","days_left":400,)" +
               json_dates +
               R"("2028-02-19T08:00:00Z","subject":"CN=intermediate","issuer":"CN=ca","serial":"11",)"
               R"("sha256":"AB:11","self_signed":false,"ca":true,"error":null,"format":"tls",)"
               R"("address":"127.0.0.1","key_type":"ecdsa","tls_version":"TLSv1.3","item":null})",
           R"({"path":"https://www.example.test","block":1,"line":null,"status":"expired","days_left":-5,)" +
               json_dates +
               R"("2027-01-10T08:00:00Z","subject":"CN=www.example.test","issuer":"CN=intermediate",)"
               R"("serial":"12","sha256":"AB:12","self_signed":false,"ca":false,"error":null,"format":"tls",)"
               R"("address":"127.0.0.1","key_type":"rsa","tls_version":"TLSv1.3","item":null})",
           R"({"path":"tls://127.0.0.1:9","block":null,"line":null,"status":"unreachable","days_left":null,)"
           R"("not_before":null,"not_after":null,"subject":null,"issuer":null,"serial":null,"sha256":null,)"
           R"("self_signed":null,"ca":null,"error":"connection refused","format":null,)"
           R"("address":"127.0.0.1","key_type":null,"tls_version":null,"item":null})",
           R"({"path":"https://nowhere.test","block":null,"line":null,"status":"unreachable","days_left":null,)"
           R"("not_before":null,"not_after":null,"subject":null,"issuer":null,"serial":null,"sha256":null,)"
           R"("self_signed":null,"ca":null,"error":"cannot resolve: Name or service not known","format":null,)"
           R"("address":null,"key_type":null,"tls_version":null,"item":null})",
       }},
      {"nagios",
       options_of(OutputFormat::nagios),
       2,
       {
           "CERTS CRITICAL - 1 expired, 1 expiring, 2 ok, 2 unreachable | "
           "'certs/a.pem:1'=17280000s;2592000:;604800:;; "
           "'https://www.example.test@127.0.0.1:1'=867600s;2592000:;604800:;; "
           "'https://www.example.test@127.0.0.1:2'=34560000s;2592000:;604800:;; "
           "'https://www.example.test@127.0.0.1:1'=-432000s;2592000:;604800:;;",
           "CRITICAL https://www.example.test (127.0.0.1):1 CN=www.example.test: expired 5d 0h ago",
           "CRITICAL tls://127.0.0.1:9 (127.0.0.1): unreachable: connection refused",
           "CRITICAL https://nowhere.test: unreachable: cannot resolve: Name or service not known",
           "WARNING https://www.example.test (127.0.0.1):1 CN=www.example.test: 10d 1h left",
       }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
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
  const FormRun run = run_form(options_of(report::OutputFormat::prometheus), endpoints());
  EXPECT_EQ(run.status, 1);
  const std::string www = R"(path="https://www.example.test",block=")";
  const std::string after = "zarncert_certificate_not_after_timestamp_seconds{";
  const std::string info = "zarncert_certificate_info{";
  const std::vector<std::string> expected = {
      after + R"(path="certs/a.pem",block="1",subject="CN=a.example.test",issuer="CN=ca",serial="0A"} 1817280000)",
      after + www +
          R"(1",subject="CN=www.example.test",issuer="CN=intermediate",serial="10",address="127.0.0.1",)"
          R"(key_type="ecdsa"} 1800867600)",
      after + www +
          R"(2",subject="CN=intermediate",issuer="CN=ca",serial="11",address="127.0.0.1",key_type="ecdsa"})"
          R"( 1834560000)",
      after + www +
          R"(1",subject="CN=www.example.test",issuer="CN=intermediate",serial="12",address="127.0.0.1",)"
          R"(key_type="rsa"} 1799568000)",
      info + R"(path="certs/a.pem",block="1",subject="CN=a.example.test",issuer="CN=ca",serial="0A",)"
             R"(sha256="AB:0A",status="valid",self_signed="false",ca="false"} 1)",
      info + www +
          R"(1",subject="CN=www.example.test",issuer="CN=intermediate",serial="10",sha256="AB:10",)"
          R"(status="expiring",self_signed="false",ca="false",address="127.0.0.1",key_type="ecdsa"} 1)",
      "# HELP zarncert_endpoint_up 1 when the endpoint's address gave a chain, 0 when it was unreachable.",
      "# TYPE zarncert_endpoint_up gauge",
      R"(zarncert_endpoint_up{path="https://www.example.test",address="127.0.0.1"} 1)",
      R"(zarncert_endpoint_up{path="tls://127.0.0.1:9",address="127.0.0.1"} 0)",
      R"(zarncert_endpoint_up{path="https://nowhere.test",address=""} 0)",
      "# HELP zarncert_endpoint_probe_seconds How long the probes of the endpoint's address took, the longest "
      "of them, in seconds.",
      "# TYPE zarncert_endpoint_probe_seconds gauge",
      R"(zarncert_endpoint_probe_seconds{path="https://www.example.test",address="127.0.0.1"} 0.02)",
      R"(zarncert_endpoint_probe_seconds{path="tls://127.0.0.1:9",address="127.0.0.1"} 0.0004)",
      R"(zarncert_endpoint_probe_seconds{path="https://nowhere.test",address=""} 0.0021)",
      R"(zarncert_records{status="unreachable"} 2)",
  };
  // In this order, each once.
  size_t at = 0;
  for (const std::string& line : expected) {
    const auto found = std::find(run.lines.begin() + static_cast<long>(at), run.lines.end(), line);
    ASSERT_NE(found, run.lines.end()) << line;
    at = static_cast<size_t>(found - run.lines.begin()) + 1;
  }
  for (const std::string& line : run.lines) {
    EXPECT_EQ(line.find("zarncert_file_error"), std::string::npos) << line;
    EXPECT_EQ(std::count(run.lines.begin(), run.lines.end(), line), 1) << line;
  }
}

// The summary names endpoints only when the run probed some.
TEST(EndpointFormsTest, SummaryCountsTargetsBesideFiles) {
  struct Case {
    size_t files, endpoints;
    const char* line;
  };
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
    EXPECT_EQ(report::summary_line(tally, 30 * kDay), c.line);
  }
}

}  // namespace
