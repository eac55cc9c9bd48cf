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
};

NagiosRecord nagios_record(certcheck::CertificateRecord&& r);

// write_nagios writes "CERTS <STATE> - <summary> | <perfdata>" and then one
// line for each problem, worst first, and returns the state. A certificate
// is CRITICAL when it is out of date, bad-time or unparsable, or has less
// than the critical threshold left, WARNING with less than the warning
// threshold left; a block, file or operand that gave no certificate is
// CRITICAL, but an operand that cannot be read is UNKNOWN; an unreachable
// endpoint is CRITICAL. An endpoint's lines name "TARGET (ADDRESS):BLOCK",
// its perfdata "TARGET@ADDRESS:BLOCK". write_failed is set when a line could
// not be written.
NagiosState write_nagios(const std::vector<NagiosRecord>& records,
                         const NagiosOptions& options, std::time_t now,
                         const WriteLine& line, bool& write_failed);

// nagios_form keeps what the plugin needs of each record and writes its
// lines at the end. Its status is the plugin's state.
std::unique_ptr<Form> nagios_form(const Options& options, std::time_t now,
                                  LineSink& sink);

}  // namespace report
