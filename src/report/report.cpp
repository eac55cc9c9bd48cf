#include "report/report.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string_view>
#include <utility>

#include "report/output_file.h"
#include "report/platform.h"
#include "report/prometheus_writer.h"
#include "report/walk.h"
#include "report/writers.h"
#include "support/console.h"

namespace report {
namespace {

using certcheck::CertificateRecord;
using certcheck::RecordStatus;
using support::Stream;

constexpr std::time_t kDay = std::time_t{24} * 60 * 60;

int write_error_status(const Options& options) {
  return options.format == OutputFormat::nagios ? 3 : 2;
}

// Says on standard error why the output file cannot be written, and returns
// the status for it.
int cannot_write_file(const Options& options, std::string_view reason) {
  (void)support::write_line(Stream::err, {"zarncertreport: cannot write ",
                                          options.output, ": ", reason});
  return write_error_status(options);
}

// Says on standard error why the output failed, from errno, and returns the
// status for it.
int cannot_write_output(const Options& options) {
  if (options.output.empty()) {
    (void)cannot_write_standard_output();
    return write_error_status(options);
  }
  return cannot_write_file(options, std::strerror(errno));
}

// What a sorted run keeps of a record until the end: its line without the
// path, the path shared with the file's other records, and the sort key.
struct Kept {
  std::shared_ptr<const std::string> path;
  LineWithoutPath line;
  std::int64_t expiry;
};

constexpr std::int64_t kNoExpiry = std::numeric_limits<std::int64_t>::max();

// YYYY-MM-DDTHH:MM:SSZ as the number YYYYMMDDHHMMSS, which sorts alike.
std::int64_t expiry_key(const std::optional<std::string>& not_after) {
  if (!not_after) {
    return kNoExpiry;
  }
  std::int64_t key = 0;
  for (const char ch : *not_after) {
    if (ch >= '0' && ch <= '9') {
      key = key * 10 + (ch - '0');
    }
  }
  return key;
}

class Run {
 public:
  explicit Run(const Options& options, std::time_t now)
      : options_(options), now_(now) {
    // A terminal shows each line as it comes; a pipe or a file gets them in
    // buffered writes, so a reader is not woken for every record.
    flush_each_line_ = stdout_is_terminal();
  }

  void start_operand(const std::string& operand) { operand_ = &operand; }

  // take counts the record and prints or keeps it. Returns false once
  // standard output has failed, which ends the run.
  bool take(CertificateRecord&& r) {
    ++tally_.by_status[static_cast<int>(r.status)];
    all_valid_ = all_valid_ && r.status == RecordStatus::valid;
    // The monitoring forms group or rank their lines, so they keep every
    // record until the end.
    if (options_.format == OutputFormat::prometheus) {
      prometheus_.push_back(std::move(r));
      return true;
    }
    if (options_.format == OutputFormat::nagios) {
      const bool operand = !r.block && *r.path == *operand_;
      nagios_.push_back(nagios_record(std::move(r), operand));
      return true;
    }
    if (options_.quiet && r.status == RecordStatus::valid) {
      return true;
    }
    if (!options_.sort_by_expiry) {
      return print(*r.path, line_without_path(r));
    }
    kept_.push_back(
        {std::move(r.path), line_without_path(r), expiry_key(r.not_after)});
    return true;
  }

  // finish prints what was kept and the summary, and returns the status.
  int finish() {
    if (options_.format == OutputFormat::prometheus ||
        options_.format == OutputFormat::nagios) {
      return finish_monitoring();
    }
    // Soonest notAfter first; records without one keep their order after
    // all the others.
    std::stable_sort(
        kept_.begin(), kept_.end(),
        [](const Kept& a, const Kept& b) { return a.expiry < b.expiry; });
    for (const Kept& k : kept_) {
      if (!print(*k.path, k.line)) {
        return 2;
      }
    }
    if (!options_.quiet && !json() &&
        !support::write_line(Stream::out,
                             {summary_line(tally_, options_.days)})) {
      return cannot_write();
    }
    if (!support::finish_standard_output()) {
      return cannot_write();
    }
    return all_valid_ ? 0 : 1;
  }

  Tally& tally() { return tally_; }
  bool failed() const { return failed_; }

 private:
  bool json() const { return options_.format == OutputFormat::json; }

  int cannot_write() {
    failed_ = true;
    return cannot_write_output(options_);
  }

  LineWithoutPath line_without_path(const CertificateRecord& r) const {
    return json() ? json_line_without_path(r)
                  : text_line_without_path(r, options_.colour);
  }

  bool print(const std::string& path, const LineWithoutPath& line) {
    if (failed_) {
      return false;
    }
    const std::string shown = json() ? json_path(path) : text_path(path);
    const std::string_view text = line.text;
    if (!support::write_line(
            Stream::out,
            {text.substr(0, line.path_at), shown, text.substr(line.path_at)},
            flush_each_line_)) {
      (void)cannot_write();
      return false;
    }
    return true;
  }

  int finish_monitoring() {
    const WriteLine line = [](std::string_view text) {
      return support::write_line(Stream::out, {text}, false);
    };
    int status = all_valid_ ? 0 : 1;
    bool write_failed = false;
    if (options_.format == OutputFormat::prometheus) {
      write_failed = !write_prometheus(prometheus_, tally_, now_, line);
    } else {
      status = static_cast<int>(
          write_nagios(nagios_, options_.nagios, now_, line, write_failed));
    }
    if (write_failed || !support::finish_standard_output()) {
      return cannot_write();
    }
    return status;
  }

  const Options& options_;
  std::time_t now_;
  const std::string* operand_ = nullptr;
  std::vector<CertificateRecord> prometheus_;
  std::vector<NagiosRecord> nagios_;
  bool flush_each_line_ = true;
  Tally tally_;
  bool all_valid_ = true;
  bool failed_ = false;
  std::vector<Kept> kept_;
};

}  // namespace

int cannot_write_standard_output() {
  // Taken before anything else can change errno.
  const int error = errno;
  (void)support::write_line(
      Stream::err,
      {"zarncertreport: cannot write standard output: ", std::strerror(error)});
  return 2;
}

namespace {

int report_paths(const Options& options, bool& failed) {
  // One clock reading for the run, so every record and the order agree.
  const std::time_t now = std::time(nullptr);
  Judging judging{certcheck::judging_time(now, options.days * kDay), {}};
  if (options.password) {
    judging.access.password = options.password->c_str();
    judging.access.password_size = options.password->size();
  }
  Run run(options, now);
  const certcheck::EmitRecord emit = [&](CertificateRecord&& r) {
    return run.take(std::move(r));
  };
  for (const std::string& path : options.paths) {
    run.start_operand(path);
    run.tally().files_read += report_operand(path, judging, emit);
    if (run.failed()) {
      failed = true;
      return write_error_status(options);
    }
  }
  const int status = run.finish();
  failed = run.failed();
  return status;
}

}  // namespace

int run_report(const Options& options) {
  bool failed = false;
  if (options.output.empty()) {
    return report_paths(options, failed);
  }
  OutputFile out;
  std::string reason;
  if (!begin_output(options.output, out, reason)) {
    return cannot_write_file(options, reason);
  }
  const int status = report_paths(options, failed);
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
