#include "report/report.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "certcheck/chain_file.h"
#include "certcheck/file_records.h"
#include "report/anchors.h"
#include "report/endpoints.h"
#include "report/form.h"
#include "report/line_sink.h"
#include "report/messages.h"
#include "report/named_file.h"
#include "report/operand.h"
#include "report/output_file.h"
#include "report/platform.h"
#include "report/tally.h"
#include "tls/issuer_fetch.h"

namespace report {
namespace {

using certcheck::CertificateRecord;

// Says on standard error why the output file cannot be written, and returns
// the status for it.
int cannot_write_file(const Options& options, std::string_view reason) {
  complain({"cannot write ", options.output, ": ", reason});
  return failure_status(options.format);
}

// Says on standard error why the output failed, and returns the status for
// it.
int cannot_write_output(const Options& options, int error) {
  if (options.output.empty()) {
    cannot_write_standard_output(error);
    return failure_status(options.format);
  }
  return cannot_write_file(options, std::strerror(error));
}

certcheck::Pkcs12Access pkcs12_access(const Options& options) {
  certcheck::Pkcs12Access access;
  access.max_iterations = options.max_iterations;
  if (options.password) {
    access.password = options.password->c_str();
    access.password_size = options.password->size();
  }
  return access;
}

// Under --unique, a certificate is reported the first time its fingerprint
// is met; only the fingerprints are kept, one per certificate reported.
bool reported_before(std::unordered_set<std::string>& reported,
                     const CertificateRecord& r) {
  return r.scope == certcheck::Scope::certificate && r.sha256 &&
         !reported.insert(*r.sha256).second;
}

// Returns the run's status; failed is set when the output failed.
int report_paths(const Options& options, const certcheck::JudgingTime& at,
                 RunAnchors& anchors, bool& failed) {
  const std::time_t now = at.now;
  const certcheck::Pkcs12Access access = pkcs12_access(options);
  // Every chain of the run, a file's or an endpoint's, is judged here.
  const certcheck::JudgeChain judge =
      [&anchors, &options](const certcheck::ChainRequest& request) {
        certcheck::ChainRequest r = request;
        r.anchors = anchors.get();
        r.security_level = options.security_level;
        certcheck::ChainJudgement j = certcheck::judge_chain(r);
        if (options.fetch_issuers) {
          tls::fetch_missing_issuers(
              r, j, std::chrono::milliseconds(options.endpoints.timeout_ms));
        }
        return j;
      };
  // A CRL's signature is checked against the anchors when the run has
  // some: --chain's, or --ca's.
  X509_STORE* const crl_anchors =
      options.chain || !options.ca.empty() ? anchors.get().store : nullptr;
  const certcheck::FileChainCheck chain_check{&judge, options.name, crl_anchors,
                                              options.purpose};
  const ReadRecords read = [&](const std::string& path, std::string_view bytes,
                               certcheck::ReadAs read_as,
                               const certcheck::EmitRecord& emit) {
    auto shared = std::make_shared<const std::string>(path);
    const certcheck::ReadNamedFile named = [&path](const std::string& name,
                                                   std::string& text,
                                                   std::string& reason) {
      return read_named_file(path, name, text, reason);
    };
    return options.chain
               ? certcheck::for_each_chain_record(shared, bytes, at, access,
                                                  chain_check, emit, named,
                                                  read_as)
               : certcheck::for_each_file_record(shared, bytes, at, access,
                                                 emit, nullptr, crl_anchors,
                                                 named, read_as);
  };
  LineSink sink(stdout_is_terminal());
  const std::unique_ptr<Form> form = make_form(options, now, sink);
  Tally tally;
  tally.seen_twice = options.targets_seen_twice;
  std::unordered_set<std::string> reported;
  const certcheck::EmitRecord emit = [&](CertificateRecord&& r) {
    if (options.unique && reported_before(reported, r)) {
      ++tally.repeated;
      return true;
    }
    count(tally, r);
    return form->take(std::move(r));
  };
  RunInputs run{options.exclude, {}};
  const std::vector<Operand>& operands = options.operands;
  EndpointRun endpoints(options.endpoints);
  endpoints.options.judge = &judge;
  for (size_t i = 0; i < operands.size();) {
    if (operands[i].endpoint) {
      // Endpoints side by side are probed together, many at once.
      i = report_endpoints(operands, i, endpoints, at, emit);
      tally.endpoints += endpoints.targets;
    } else {
      const OperandCounts counts =
          report_operand(operands[i++].path, read, emit, run);
      tally.files_read += counts.files_read;
      tally.excluded += counts.excluded;
      tally.seen_twice += counts.seen_twice;
    }
    if (sink.failed()) {
      failed = true;
      return cannot_write_output(options, sink.error());
    }
  }
  const std::optional<int> status = form->finish(tally);
  if (!status || !sink.finish()) {
    failed = true;
    return cannot_write_output(options, sink.error());
  }
  return *status;
}

}  // namespace

void cannot_write_standard_output(int error) {
  complain({"cannot write standard output: ", std::strerror(error)});
}

int run_report(const Options& options) {
  // One clock reading for the run, so every record and the order agree.
  const certcheck::JudgingTime at = certcheck::judging_time(
      std::time(nullptr), static_cast<std::time_t>(options.window_seconds),
      static_cast<std::time_t>(options.crl_window_seconds));
  // The anchors named are read before anything is written.
  support::TrustStore named;
  std::string error;
  if (!options.ca.empty() && !load_anchors(options.ca, at, named, error)) {
    complain_as(options.format, error);
    return failure_status(options.format);
  }
  RunAnchors anchors(std::move(named), !options.ca.empty());
  bool failed = false;
  if (options.output.empty()) {
    return report_paths(options, at, anchors, failed);
  }
  OutputFile out;
  std::string reason;
  if (!begin_output(options.output, out, reason)) {
    complain_as(options.format,
                "cannot write " + options.output + ": " + reason);
    return failure_status(options.format);
  }
  const int status = report_paths(options, at, anchors, failed);
  if (failed) {
    abandon_output(out);
    return status;
  }
  if (!commit_output(out, reason)) {
    return cannot_write_file(options, reason);
  }
  return status;
}

}  // namespace report
