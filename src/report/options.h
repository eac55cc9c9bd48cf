// What the command line settles for a run of zarncertreport.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "certcheck/chain_judgement.h"
#include "support/secret.h"
#include "tls/endpoint_records.h"
#include "tls/target.h"

namespace report {

enum class OutputFormat { text, json, prometheus, nagios };

// A time left: seconds, or a percentage of the certificate's lifetime.
struct Threshold {
  bool percent = false;
  std::int64_t value = 0;  // seconds, or whole percent
};

enum class PerfData { worst, all, none };

struct NagiosOptions {
  Threshold warning{false, std::int64_t{30} * 86400};
  Threshold critical{false, std::int64_t{7} * 86400};
  // A CRL is WARNING this close to its nextUpdate (--crl-days), CRITICAL
  // past it: the certificates' thresholds are far longer than a CRL lives.
  std::int64_t crl_window_seconds = std::int64_t{3} * 86400;
  PerfData perfdata = PerfData::worst;
};

// An operand as typed: a file, a directory, "-", or an endpoint, whose
// target is read again when it is probed. Only the text is kept, so a
// hundred thousand targets stay small.
struct Operand {
  std::string path;
  bool endpoint = false;
};

struct Options {
  // The early-warning window in seconds; 0 turns it off.
  std::int64_t window_seconds = std::int64_t{30} * 86400;
  // The CRLs' window, apart: a CRL is issued for days, not months.
  std::int64_t crl_window_seconds = std::int64_t{3} * 86400;
  OutputFormat format = OutputFormat::text;
  std::string output;  // a file to write atomically instead of stdout
  NagiosOptions nagios;
  bool sort_by_expiry = false;
  bool quiet = false;
  bool colour = false;
  std::vector<std::string> paths;  // as given on the command line
  std::vector<Operand> operands;   // they and those of --targets, settled
  size_t targets_seen_twice = 0;   // endpoints given again, probed once
  tls::EndpointOptions endpoints;
  // Files judged as chains (--chain), the name their leaf must carry, and
  // the trust anchors of --ca; endpoints' chains are always judged.
  bool chain = false;
  std::optional<std::string> name;
  // What a file's leaf is judged as (--purpose; an endpoint's is always a
  // server's), and the security level of every chain (--security-level,
  // else the system's).
  certcheck::ChainPurpose purpose = certcheck::ChainPurpose::tls_server;
  int security_level = certcheck::kClientSecurityLevel;
  std::vector<std::string> ca;
  // Fetch an issuer a chain did not send from its caIssuers URL: traffic
  // to a third party, so never unless asked.
  bool fetch_issuers = false;
  // The bound on a PKCS#12 file's key derivations, which a crafted file
  // could otherwise make take minutes.
  long max_iterations = 1000000;

  std::vector<std::string> exclude;  // glob patterns for walked entries
  bool unique = false;               // each certificate once, by its SHA-256
  // The password for PKCS#12 files, when one was given; the run's only copy.
  std::unique_ptr<support::Secret> password;
};

// failure_status is the status of a failure of the program's own (a usage
// error, output that cannot be written, no memory): 2, or 3 for the Nagios
// form, whose callers read 2 as CRITICAL.
inline int failure_status(OutputFormat format) {
  return format == OutputFormat::nagios ? 3 : 2;
}

}  // namespace report
