// The report as a monitoring plugin: a verdict line with performance data,
// then a line for each problem, after the Monitoring Plugins guidelines.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "certcheck/certificate_record.h"
#include "report/form.h"
#include "report/line_sink.h"
#include "report/options.h"

namespace report {

// The plugin states, with their exit statuses.
enum class NagiosState { ok = 0, warning = 1, critical = 2, unknown = 3 };

// What the plugin keeps of a record until the run ends.
struct NagiosRecord {
  certcheck::Scope scope = certcheck::Scope::certificate;
  std::shared_ptr<const std::string> path;
  std::optional<size_t> block;
  certcheck::RecordStatus status = certcheck::RecordStatus::unparsable;
  std::optional<std::int64_t> not_before, not_after;
  std::optional<std::string> subject, error;
  // An endpoint's: the address probed, empty for a file's record and for a
  // target whose name gave no address.
  std::optional<std::string> address;
  // Where in the file the certificate was: a Kubernetes item, a keystore
  // entry's alias.
  std::optional<std::string> item;
  // Of a judged chain's certificate: whether the path built uses it.
  std::optional<bool> on_path;
  // Of a chain's record: the key type of an endpoint's chain, and the
  // certificate that sets the chain's expiry. A chain's not_after is the
  // earliest on its path and its not_before that certificate's, when it was
  // sent, so that a percentage is of that certificate's lifetime.
  std::optional<std::string> key_type, limited_by;
  // Of an endpoint's certificate: its address served two chains, so that
  // its key type (kept then) names it too.
  bool two_chains = false;
};

NagiosRecord nagios_record(certcheck::CertificateRecord&& r);

// write_nagios writes "CERTS <STATE> - <summary> | <perfdata>" and then one
// line for each problem, worst first, and returns the state. A certificate
// is CRITICAL when it is out of date, bad-time or unparsable, or has less
// than the critical threshold left, WARNING with less than the warning
// threshold left; a block, file or operand that gave no certificate is
// CRITICAL, but an operand that cannot be read is UNKNOWN; an unreachable
// endpoint is CRITICAL. A CRL is WARNING within options.crl_window_seconds
// of its nextUpdate and CRITICAL past it, whatever the certificates'
// thresholds. An endpoint's lines name "TARGET (ADDRESS):BLOCK", its
// perfdata "TARGET@ADDRESS:BLOCK"; where the address served two chains,
// "TARGET (ADDRESS, KEY_TYPE):BLOCK" and "TARGET@ADDRESS:KEY_TYPE:BLOCK",
// so that no two labels are the same; a record read from inside a file
// names "PATH (ITEM):BLOCK". A | in a problem line becomes U+00A6, since
// Nagios would take what follows it for performance data. A chain is
// judged as a certificate
// is, by the earliest expiry on its path, and any verdict but valid or
// expiring (untrusted, incomplete, name-mismatch, key-mismatch, revoked,
// expired, not-yet-valid) is CRITICAL; its lines name "PATH chain" or "TARGET
// (ADDRESS) KEY_TYPE chain", its perfdata "PATH:chain" or
// "TARGET@ADDRESS:chain:KEY_TYPE", and the summary counts chains apart. A
// certificate that was sent but is off its chain's path counts for nothing:
// no state, no line, no word of the summary, no perfdata. write_failed is
// set when a line could not be written.
NagiosState write_nagios(const std::vector<NagiosRecord>& records,
                         const NagiosOptions& options, std::time_t now,
                         const WriteLine& line, bool& write_failed);

// nagios_form keeps what the plugin needs of each record and writes its
// lines at the end. Its status is the plugin's state.
std::unique_ptr<Form> nagios_form(const Options& options, std::time_t now,
                                  LineSink& sink);

}  // namespace report
