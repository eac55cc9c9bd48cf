/*
 * Builds the text rows, summary and JSON checks that a report should produce for endpoints,
 * deriving each expected value directly from the certificates through OpenSSL rather than from the
 * program's output. The helpers in the anonymous namespace turn a certificate into the strings the
 * report uses: its ISO dates, its CN, its floored day counts, its serial and its fingerprint. The
 * row builders pass those strings to row(). The expect_* checks first call parsed, which fixes the
 * key order against kKeys, and then compare the values. run_report times a run and gives its
 * output LF line ends so that rows compare equal on every target.
 */
#include "support/endpoint_rows.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <ctime>
#include <utility>

namespace test_pki {
namespace {

using nlohmann::ordered_json;

// The keys in the order they were added, each after all the older ones.
const std::vector<std::string> kKeys = {
    "path",       "block",       "line",        "status",    "days_left",
    "not_before", "not_after",   "subject",     "issuer",    "serial",
    "sha256",     "self_signed", "ca",          "error",     "format",
    "address",    "key_type",    "tls_version", "scope",     "on_path",
    "limited_by", "notes",       "item",        "dns_names", "ip_addresses"};

// Formats the time as UTC in the form 2030-01-02T03:04:05Z; the conversion's return value is not
// checked.
std::string iso(const ASN1_TIME* t) {
  std::tm tm{};
  ASN1_TIME_to_tm(t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

// Takes the first CN entry of the name, cut to 255 bytes. A name without a CN gives just "CN=".
std::string common_name(const X509_NAME* name) {
  char cn[256] = "";
  X509_NAME_get_text_by_NID(const_cast<X509_NAME*>(name), NID_commonName, cn,
                            sizeof cn);
  return std::string("CN=") + cn;
}

// Whole days from now until the time, rounded down as the report rounds
// them; the tests' certificates keep half a day from a boundary.
long days_until(const ASN1_TIME* t) {
  // ASN1_TIME_diff with a null start measures from now, and days and seconds share one sign. Half
  // a day ago gives days 0 and seconds -43200, so the result is -1; a day and a half ahead gives
  // 1.
  int days = 0, seconds = 0;
  ASN1_TIME_diff(&days, &seconds, nullptr, t);
  return days - (seconds < 0 ? 1 : 0);
}

long days_left(const X509* cert) {
  return days_until(X509_get0_notAfter(cert));
}

// JSON null for an empty text.
ordered_json text_or_null(const std::string& text) {
  return text.empty() ? ordered_json() : ordered_json(text);
}

std::string serial_hex(const X509* cert) {
  // Uppercase hex with no leading zeros, so a serial of 255 gives "FF".
  BIGNUM* bn = ASN1_INTEGER_to_BN(X509_get0_serialNumber(cert), nullptr);
  char* hex = BN_bn2hex(bn);
  std::string out = hex;
  OPENSSL_free(hex);
  BN_free(bn);
  return out;
}

std::string sha256(const X509* cert) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  X509_digest(cert, EVP_sha256(), md, &n);
  std::string out;
  char pair[4];
  // Colon-separated uppercase byte pairs; a SHA-256 digest of 32 bytes gives 95 characters, and
  // pair has room for ":AB" and its NUL.
  for (unsigned int i = 0; i < n; ++i) {
    std::snprintf(pair, sizeof pair, i == 0 ? "%02X" : ":%02X", md[i]);
    out += pair;
  }
  return out;
}

// parsed reads a JSON line and checks its keys and their order.
ordered_json parsed(const std::string& line) {
  // Only the first line is parsed, and parsing does not throw: bad input yields a discarded value
  // and fails the expectation.
  const std::string text = line.substr(0, line.find('\n'));
  ordered_json object = ordered_json::parse(text, nullptr, false);
  EXPECT_FALSE(object.is_discarded()) << "not JSON: " << text;
  std::vector<std::string> keys;
  for (auto it = object.begin(); it != object.end(); ++it) {
    keys.push_back(it.key());
  }
  // The keys are compared as one ordered list, so a missing, extra or reordered key fails. The
  // object is still returned so that the caller's value checks run too.
  EXPECT_EQ(keys, kKeys) << text;
  return object;
}

}  // namespace

std::string endpoint_where(const std::string& target,
                           const std::string& address, int block) {
  std::string where = target;
  if (!address.empty()) {
    where += " (" + address + ")";
  }
  if (block > 0) {
    where += ":" + std::to_string(block);
  }
  return where;
}

std::string cert_row(const X509* cert, const std::string& target,
                     const std::string& address, int block, bool on_path) {
  // Fails the test for a non-valid certificate but still returns its row.
  EXPECT_EQ(status_of(cert), "valid") << "cert_row is a valid certificate's";
  return presented_row(cert, target, address, block, on_path);
}

std::string status_of(const X509* cert) {
  // The checks run in order, with not_yet_valid first. A notBefore half a day ahead floors to 0
  // and counts as not yet valid, while one half a day past gives -1 and moves on.
  if (days_until(X509_get0_notBefore(cert)) >= 0) {
    return "not_yet_valid";
  }
  const long days = days_left(cert);
  // With 29 days left the status is expiring; with 30 it is valid.
  return days < 0 ? "expired" : days < 30 ? "expiring" : "valid";
}

std::string presented_row(const X509* cert, const std::string& target,
                          const std::string& address, int block, bool on_path) {
  std::string line =
      row(status_of(cert), std::to_string(days_left(cert)),
          iso(X509_get0_notAfter(cert)), endpoint_where(target, address, block),
          common_name(X509_get_subject_name(cert)));
  if (!on_path) {
    // The mark goes before the row's last character, so it stays inside the row.
    line.insert(line.size() - 1, " (not on the path)");
  }
  return line;
}

ChainVerdict trusted_chain(const X509* leaf, const X509* anchor,
                           std::vector<std::string> notes) {
  const std::string subject = common_name(X509_get_subject_name(leaf));
  // limited_by names block 1, which chain_row recognizes as the leaf and leaves out of the reason.
  return {"valid",
          leaf,
          "block 1, " + subject,
          subject,
          common_name(X509_get_subject_name(anchor)),
          "",
          std::move(notes)};
}

std::string chain_row(const std::string& target, const std::string& address,
                      const ChainVerdict& verdict) {
  // The reason is the error, then each note, then the limit, joined by "; ". For example, no
  // error, the note "a" and limited_by "block 2, CN=ca" give "a; limited by block 2, CN=ca".
  std::string reason = verdict.error;
  auto add = [&reason](const std::string& part) {
    reason += (reason.empty() ? "" : "; ") + part;
  };
  for (const std::string& note : verdict.notes) {
    add(note);
  }
  // rfind with position 0 is a prefix test, so only a limit naming block 1 is left out.
  if (!verdict.limited_by.empty() &&
      verdict.limited_by.rfind("block 1,", 0) != 0) {
    add("limited by " + verdict.limited_by);
  }
  // A null limit puts "-" in both the days and the date columns.
  const X509* limit = verdict.limit;
  return row("chain " + verdict.status,
             limit ? std::to_string(days_left(limit)) : "-",
             limit ? iso(X509_get0_notAfter(limit)) : "-",
             endpoint_where(target, address, 0), reason.empty() ? "-" : reason);
}

std::string unreachable_row(const std::string& target,
                            const std::string& address,
                            const std::string& reason) {
  return row("unreachable", "-", "-", endpoint_where(target, address, 0),
             reason);
}

std::string endpoint_summary(const RunCounts& c) {
  // Only a count of exactly 1 takes the singular; 0 takes the plural.
  auto counted = [](size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
  };
  // The total includes the off-path certificates. For example, 2 on the path, 1 off it and 1
  // endpoint give "3 certificates from 1 endpoint: 2 valid, 1 not on the path".
  std::string line =
      counted(c.certificates + c.off_path, "certificate", "certificates") +
      " from ";
  if (c.files != 0) {
    line += counted(c.files, "file", "files") + " and ";
  }
  line += counted(c.endpoints, "endpoint", "endpoints");
  const char* separator = ": ";
  // The separator turns into ", " only after the valid count, so an off-path count alone follows
  // ": ".
  if (c.certificates != 0) {
    line += separator + std::to_string(c.certificates) + " valid";
    separator = ", ";
  }
  if (c.off_path != 0) {
    line += separator + std::to_string(c.off_path) + " not on the path";
  }
  if (c.chains != 0) {
    line += "; " + counted(c.chains, "chain", "chains") + ": " +
            std::to_string(c.chains) + " valid";
  }
  if (c.unreachable != 0) {
    line += "; " + std::to_string(c.unreachable) + " unreachable";
  }
  return line + "\n";
}

void expect_cert_json(const std::string& line, const X509* cert,
                      const Presented& where) {
  SCOPED_TRACE(line);
  const ordered_json l = parsed(line);
  // X509_get_extension_flags fills the certificate's cached extension data, so it takes a
  // non-const pointer.
  const uint32_t flags = X509_get_extension_flags(const_cast<X509*>(cert));
  EXPECT_EQ(l["path"], where.target);
  EXPECT_EQ(l["block"], where.block);
  EXPECT_TRUE(l["line"].is_null());
  EXPECT_EQ(l["status"], status_of(cert));
  EXPECT_EQ(l["days_left"], days_left(cert));
  EXPECT_EQ(l["not_before"], iso(X509_get0_notBefore(cert)));
  EXPECT_EQ(l["not_after"], iso(X509_get0_notAfter(cert)));
  EXPECT_EQ(l["subject"], common_name(X509_get_subject_name(cert)));
  EXPECT_EQ(l["issuer"], common_name(X509_get_issuer_name(cert)));
  EXPECT_EQ(l["serial"], serial_hex(cert));
  EXPECT_EQ(l["sha256"], sha256(cert));
  EXPECT_EQ(l["self_signed"], (flags & EXFLAG_SS) != 0);
  EXPECT_EQ(l["ca"], (flags & EXFLAG_CA) != 0);
  EXPECT_TRUE(l["error"].is_null());
  EXPECT_EQ(l["format"], "tls");
  EXPECT_EQ(l["address"], where.address);
  EXPECT_EQ(l["key_type"], where.key_type);
  EXPECT_EQ(l["tls_version"], where.tls_version);
  EXPECT_EQ(l["scope"], "certificate");
  // An empty on_path means no chain was judged, and the key must then be null.
  if (where.on_path) {
    EXPECT_EQ(l["on_path"], *where.on_path);
  } else {
    EXPECT_TRUE(l["on_path"].is_null());
  }
  EXPECT_TRUE(l["limited_by"].is_null());
  EXPECT_TRUE(l["notes"].is_null());
}

void expect_unreachable_json(const std::string& line, const std::string& target,
                             const std::string& address,
                             const std::string& reason) {
  SCOPED_TRACE(line);
  const ordered_json l = parsed(line);
  // The order was already checked by parsed, so this loop only checks values. Every key not named
  // below must be null, and that includes address when no address is expected.
  for (auto it = l.begin(); it != l.end(); ++it) {
    const std::string& key = it.key();
    if (key == "path") {
      EXPECT_EQ(it.value(), target);
    } else if (key == "status") {
      EXPECT_EQ(it.value(), "unreachable");
    } else if (key == "error") {
      EXPECT_EQ(it.value(), reason);
    } else if (key == "address" && !address.empty()) {
      EXPECT_EQ(it.value(), address);
    } else if (key == "scope") {
      EXPECT_EQ(it.value(), "endpoint");
    } else {
      EXPECT_TRUE(it.value().is_null()) << key << " of an unreachable record";
    }
  }
}

void expect_chain_record_json(const std::string& line,
                              const std::string& target,
                              const std::string& address,
                              const std::string& key_type,
                              const ChainVerdict& verdict) {
  SCOPED_TRACE(line);
  const ordered_json l = parsed(line);
  const X509* limit = verdict.limit;
  // The whole object is compared at once, and notes becomes a JSON array, empty rather than null
  // when there are no notes.
  const ordered_json null;
  const ordered_json expected = {
      {"path", target},
      {"block", null},
      {"line", null},
      {"status", verdict.status},
      {"days_left", limit ? ordered_json(days_left(limit)) : null},
      {"not_before", null},
      {"not_after",
       limit ? ordered_json(iso(X509_get0_notAfter(limit))) : null},
      {"subject", text_or_null(verdict.subject)},
      {"issuer", text_or_null(verdict.issuer)},
      {"serial", null},
      {"sha256", null},
      {"self_signed", null},
      {"ca", null},
      {"error", text_or_null(verdict.error)},
      {"format", null},
      {"address", address},
      {"key_type", key_type},
      {"tls_version", null},
      {"scope", "chain"},
      {"on_path", null},
      {"limited_by", text_or_null(verdict.limited_by)},
      {"notes", verdict.notes},
      {"item", null},
      {"dns_names", null},
      {"ip_addresses", null},
  };
  EXPECT_EQ(l, expected);
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  // Each line keeps its '\n', and trailing text without a line break is dropped: "a\nb\nc" gives
  // "a\n" and "b\n".
  for (size_t from = 0, nl; (nl = text.find('\n', from)) != std::string::npos;
       from = nl + 1) {
    lines.push_back(text.substr(from, nl + 1 - from));
  }
  return lines;
}

TimedRun run_report(const std::string& exe,
                    const std::vector<std::string>& args,
                    const std::string& dir, int deadline_seconds,
                    const std::string& stdin_path) {
  RunOptions options;
  options.deadline_seconds = deadline_seconds;
  options.stdin_path = stdin_path;
  // The wall time covers the whole of run_program, including starting the program and waiting for
  // it.
  const auto start = std::chrono::steady_clock::now();
  TimedRun run{run_program(exe, args, dir, options), {}};
  run.wall = std::chrono::steady_clock::now() - start;
  if (target_is_windows()) {
    run.result.out = windows_lines(run.result.out);
    run.result.err = windows_lines(run.result.err);
  }
  return run;
}

}  // namespace test_pki
