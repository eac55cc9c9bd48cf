#include "report/nagios_writer.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "report/utf8.h"

namespace report {
namespace {

using certcheck::RecordStatus;
using certcheck::Scope;

constexpr std::int64_t kNoTime = std::numeric_limits<std::int64_t>::max();

// How bad a state is, for the verdict and the order of the lines: CRITICAL,
// then WARNING, then UNKNOWN, as the guidelines rank them.
int rank(NagiosState s) {
  switch (s) {
    case NagiosState::critical:
      return 3;
    case NagiosState::warning:
      return 2;
    case NagiosState::unknown:
      return 1;
    case NagiosState::ok:
      break;
  }
  return 0;
}

const char* state_name(NagiosState s) {
  switch (s) {
    case NagiosState::critical:
      return "CRITICAL";
    case NagiosState::warning:
      return "WARNING";
    case NagiosState::unknown:
      return "UNKNOWN";
    case NagiosState::ok:
      break;
  }
  return "OK";
}

bool in_date(RecordStatus s) {
  return s == RecordStatus::valid || s == RecordStatus::expiring;
}

// The threshold in seconds for this certificate: a percentage is of its
// whole lifetime, notBefore to notAfter.
std::int64_t seconds_of(const Threshold& t, const NagiosRecord& r) {
  if (!t.percent) {
    return t.value;
  }
  const std::int64_t lifetime =
      *r.not_after - r.not_before.value_or(*r.not_after);
  return lifetime / 100 * t.value + lifetime % 100 * t.value / 100;
}

struct Judged {
  const NagiosRecord* record;
  NagiosState state;
  std::int64_t left;  // seconds to notAfter, kNoTime without one
};

// A CRL counts as a certificate does, its nextUpdate for notAfter, and so
// does a chain, by its earliest expiry.
bool dated(const NagiosRecord& r) {
  return r.scope == Scope::certificate || r.scope == Scope::crl ||
         r.scope == Scope::chain;
}

Judged judge(const NagiosRecord& r, const NagiosOptions& o, std::time_t now) {
  const std::int64_t left = r.not_after ? *r.not_after - now : kNoTime;
  // A CRL without nextUpdate never expires.
  if (r.scope == Scope::crl && r.status == RecordStatus::valid &&
      !r.not_after) {
    return {&r, NagiosState::ok, left};
  }
  // A chain that a client would refuse is not in date, and CRITICAL; one in
  // date meets the thresholds as a certificate does.
  if (!dated(r)) {
    const bool unknown =
        r.scope == Scope::operand && r.status == RecordStatus::unreadable;
    return {&r, unknown ? NagiosState::unknown : NagiosState::critical, left};
  }
  if (!in_date(r.status) || !r.not_after) {
    return {&r, NagiosState::critical, left};
  }
  // A CRL lives days, not months: its own window, and CRITICAL only once it
  // has passed its nextUpdate, when clients refuse what it covers.
  if (r.scope == Scope::crl) {
    return {&r,
            left <= 0                     ? NagiosState::critical
            : left < o.crl_window_seconds ? NagiosState::warning
                                          : NagiosState::ok,
            left};
  }
  if (left < seconds_of(o.critical, r)) {
    return {&r, NagiosState::critical, left};
  }
  if (left < seconds_of(o.warning, r)) {
    return {&r, NagiosState::warning, left};
  }
  return {&r, NagiosState::ok, left};
}

std::string duration(std::int64_t s) {
  const std::int64_t a = s < 0 ? -s : s;
  if (a >= 86400) {
    return std::to_string(a / 86400) + "d " + std::to_string(a % 86400 / 3600) +
           "h";
  }
  if (a >= 3600) {
    return std::to_string(a / 3600) + "h " + std::to_string(a % 3600 / 60) +
           "m";
  }
  if (a >= 60) {
    return std::to_string(a / 60) + "m " + std::to_string(a % 60) + "s";
  }
  return std::to_string(a) + "s";
}

// A chain's in place of a block: ":chain", and its key type besides, so
// that the two chains of one address stay apart.
std::string chain_perf_block(const NagiosRecord& r) {
  return ":chain" + (r.key_type ? ":" + *r.key_type : std::string());
}

// A certificate's: ":block", with its chain's key type before the block
// where its address served two chains, as its chain's label has.
std::string perf_block(const NagiosRecord& r) {
  const std::string block = ":" + std::to_string(r.block.value_or(0));
  return r.two_chains && r.key_type ? ":" + *r.key_type + block : block;
}

// The label is path:block, or target@address:block, in single quotes; a
// quote, an equals sign or a control byte in it would end it, so each
// becomes an underscore.
std::string perf_label(const NagiosRecord& r) {
  std::string label = *r.path;
  if (r.address) {
    label += "@" + *r.address;
  }
  label += r.scope == Scope::chain ? chain_perf_block(r) : perf_block(r);
  for (char& ch : label) {
    if (ch == '\'' || ch == '=' || static_cast<unsigned char>(ch) < 0x20 ||
        ch == 0x7F) {
      ch = '_';
    }
  }
  return "'" + label + "'";
}

std::string perf_entry(const Judged& j, const NagiosOptions& o) {
  const NagiosRecord& r = *j.record;
  return perf_label(r) + "=" + std::to_string(j.left) + "s;" +
         std::to_string(seconds_of(o.warning, r)) + ":;" +
         std::to_string(seconds_of(o.critical, r)) + ":;;";
}

// "CRITICAL TARGET (ADDRESS) ecdsa chain: untrusted: REASON", or for a
// chain in date or expired, its time and the certificate that sets it.
std::string chain_problem_line(const Judged& j) {
  const NagiosRecord& r = *j.record;
  std::string line =
      std::string(state_name(j.state)) + " " + printable(*r.path);
  if (r.address) {
    line += " (" + printable(*r.address) + ")";
  }
  if (r.key_type) {
    line += " " + printable(*r.key_type);
  }
  line += " chain: ";
  const std::string by =
      r.limited_by ? " (" + printable(*r.limited_by) + ")" : std::string();
  // A chain expired by a date still ahead (none is, as a stale staple sets
  // the chain's end) would read as its reason, not as time ago.
  if (j.left != kNoTime && j.left <= 0 && r.status == RecordStatus::expired) {
    return line + "expired " + duration(j.left) + " ago" + by;
  }
  if (j.left != kNoTime && in_date(r.status)) {
    return line + duration(j.left) + " left" + by;
  }
  return line + std::string(certcheck::status_name(r.status)) + ": " +
         printable(r.error.value_or("-"));
}

std::string problem_line(const Judged& j, std::time_t now) {
  const NagiosRecord& r = *j.record;
  if (r.scope == Scope::chain) {
    return chain_problem_line(j);
  }
  std::string line =
      std::string(state_name(j.state)) + " " + printable(*r.path);
  if (r.address) {
    line += " (" + printable(*r.address);
    if (r.two_chains && r.key_type) {
      line += ", " + printable(*r.key_type);
    }
    line += ")";
  }
  if (r.item) {
    line += " (" + printable(*r.item) + ")";
  }
  if (r.block) {
    line += ":" + std::to_string(*r.block);
  }
  // A block, file, operand or endpoint that gave no certificate: its status
  // and reason.
  if (!dated(r)) {
    return line + ": " + std::string(certcheck::status_name(r.status)) + ": " +
           printable(r.error.value_or("-"));
  }
  line += r.scope == Scope::crl ? " CRL " : " ";
  line += printable(r.subject.value_or("-")) + ": ";
  switch (r.status) {
    case RecordStatus::untrusted:
      return line + "untrusted: " + printable(r.error.value_or("-"));
    case RecordStatus::expired:
      return line + "expired " + duration(j.left) + " ago";
    case RecordStatus::revoked:
      return line + "revoked";
    case RecordStatus::not_yet_valid:
      return line + "not valid for another " +
             duration(r.not_before.value_or(now) - now);
    case RecordStatus::bad_time:
      return line + "bad-time";
    default:
      return line + duration(j.left) + " left";
  }
}

// "; 3 chains: 1 untrusted, 2 ok", worst first, as certificates are
// counted: a chain in date by the thresholds' verdict, any other by its
// status; empty when no chain was judged.
std::string chain_summary(const std::vector<Judged>& judged) {
  struct Count {
    std::string_view word;
    size_t n;
  };
  Count counts[] = {
      {"untrusted", 0},     {"incomplete", 0}, {"name-mismatch", 0},
      {"key-mismatch", 0},  {"revoked", 0},    {"expired", 0},
      {"not-yet-valid", 0}, {"expiring", 0},   {"ok", 0}};
  size_t chains = 0;
  for (const Judged& j : judged) {
    if (j.record->scope != Scope::chain) {
      continue;
    }
    ++chains;
    const RecordStatus s = j.record->status;
    const std::string_view word =
        in_date(s) ? (j.state == NagiosState::ok ? "ok" : "expiring")
                   : certcheck::status_name(s);
    for (Count& c : counts) {
      if (c.word == word) {
        ++c.n;
        break;
      }
    }
  }
  if (chains == 0) {
    return "";
  }
  std::string text =
      "; " + std::to_string(chains) + (chains == 1 ? " chain: " : " chains: ");
  bool first = true;
  for (const Count& c : counts) {
    if (c.n > 0) {
      text += (first ? "" : ", ") + std::to_string(c.n) + " ";
      text += c.word;
      first = false;
    }
  }
  return text;
}

// "1 expired, 1 expiring, 4 ok": certificates by what they are, then the
// file-level problems, each only when there is one.
std::string summary(const std::vector<Judged>& judged) {
  struct Count {
    std::string_view word;
    size_t n;
  };
  Count counts[] = {{"expired", 0},  {"revoked", 0},     {"not-yet-valid", 0},
                    {"bad-time", 0}, {"unparsable", 0},  {"expiring", 0},
                    {"ok", 0},       {"unreadable", 0},  {"no-certificate", 0},
                    {"locked", 0},   {"unreachable", 0}, {"untrusted", 0}};
  for (const Judged& j : judged) {
    if (j.record->scope == Scope::chain) {
      continue;  // counted apart, by chain_summary
    }
    // A certificate in date counts by the thresholds' verdict; anything else
    // by its status.
    const RecordStatus s = j.record->status;
    const std::string_view word =
        dated(*j.record) && in_date(s)
            ? (j.state == NagiosState::ok ? "ok" : "expiring")
            : certcheck::status_name(s);
    for (Count& c : counts) {
      if (c.word == word) {
        ++c.n;
        break;
      }
    }
  }
  std::string text;
  for (const Count& c : counts) {
    if (c.n > 0) {
      text += (text.empty() ? "" : ", ") + std::to_string(c.n) + " ";
      text += c.word;
    }
  }
  return (text.empty() ? "no certificate" : text) + chain_summary(judged);
}

// Only certificates in date or expired have a time left; worst keeps the
// soonest to expire alone, so a plugin's output stays within what NRPE passes
// on.
std::string perfdata(const std::vector<Judged>& judged,
                     const NagiosOptions& options) {
  std::string perf;
  const Judged* soonest = nullptr;
  for (const Judged& j : judged) {
    // The seconds to notAfter say nothing of why a certificate that is not
    // yet valid, or whose dates cannot be read, is CRITICAL.
    const RecordStatus status = j.record->status;
    if (j.left == kNoTime || !dated(*j.record) ||
        status == RecordStatus::not_yet_valid ||
        status == RecordStatus::bad_time) {
      continue;
    }
    if (options.perfdata == PerfData::all) {
      perf += (perf.empty() ? "" : " ") + perf_entry(j, options);
    } else if (soonest == nullptr || j.left < soonest->left) {
      soonest = &j;
    }
  }
  if (options.perfdata == PerfData::worst && soonest != nullptr) {
    perf = perf_entry(*soonest, options);
  }
  return perf;
}

// Nagios takes what follows a | in any line as performance data, so a | in a
// name or reason becomes a broken bar, U+00A6.
std::string without_bars(std::string line) {
  for (size_t at = line.find('|'); at != std::string::npos;
       at = line.find('|', at + 2)) {
    line.replace(at, 1, "\xC2\xA6");
  }
  return line;
}

// The problems, worst state first and the soonest to expire first within
// it; the others keep their order.
std::vector<const Judged*> worst_first(const std::vector<Judged>& judged) {
  std::vector<const Judged*> problems;
  for (const Judged& j : judged) {
    if (j.state != NagiosState::ok) {
      problems.push_back(&j);
    }
  }
  std::stable_sort(problems.begin(), problems.end(),
                   [](const Judged* a, const Judged* b) {
                     if (rank(a->state) != rank(b->state)) {
                       return rank(a->state) > rank(b->state);
                     }
                     return a->left < b->left;
                   });
  return problems;
}

}  // namespace

NagiosState write_nagios(const std::vector<NagiosRecord>& records,
                         const NagiosOptions& options, std::time_t now,
                         const WriteLine& line, bool& write_failed) {
  std::vector<Judged> judged;
  judged.reserve(records.size());
  NagiosState worst = NagiosState::ok;
  for (const NagiosRecord& r : records) {
    // What a client does not use cannot break it.
    if (r.on_path == false) {
      continue;
    }
    judged.push_back(judge(r, options, now));
    if (rank(judged.back().state) > rank(worst)) {
      worst = judged.back().state;
    }
  }
  std::string first =
      "CERTS " + std::string(state_name(worst)) + " - " + summary(judged);
  const std::string perf = perfdata(judged, options);
  if (!perf.empty()) {
    first += " | " + perf;
  }
  write_failed = !line(first);
  for (const Judged* j : worst_first(judged)) {
    if (write_failed) {
      break;
    }
    write_failed = !line(without_bars(problem_line(*j, now)));
  }
  return worst;
}

}  // namespace report
