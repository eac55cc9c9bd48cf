#include "report/report.h"

#include <algorithm>
#include <utility>

#include "certcheck/console.h"
#include "report/walk.h"
#include "report/writers.h"

namespace report {
namespace {

using certcheck::CertificateRecord;
using certcheck::RecordStatus;

constexpr std::time_t kDay = std::time_t{24} * 60 * 60;

void print(const Options& options, const CertificateRecord& r) {
  if (options.quiet && r.status == RecordStatus::valid) {
    return;
  }
  const std::string line =
      options.json ? json_line(r) : text_line(r, options.colour);
  certcheck::write_line(certcheck::Stream::out, {line});
}

// Soonest notAfter first; the form YYYY-MM-DDTHH:MM:SSZ sorts as it reads.
// Records without one keep their order after all the others.
void sort_by_expiry(std::vector<CertificateRecord>& records) {
  std::stable_sort(records.begin(), records.end(),
                   [](const CertificateRecord& a, const CertificateRecord& b) {
                     if (!a.not_after || !b.not_after) {
                       return a.not_after.has_value() &&
                              !b.not_after.has_value();
                     }
                     return *a.not_after < *b.not_after;
                   });
}

}  // namespace

int run_report(const Options& options) {
  // One clock reading for the run, so every record and the order agree.
  const Judging judging{std::time(nullptr), options.days * kDay};
  Tally tally;
  bool all_valid = true;
  std::vector<CertificateRecord> kept;
  const EmitRecord emit = [&](CertificateRecord&& r) {
    count(tally, r);
    all_valid = all_valid && r.status == RecordStatus::valid;
    if (options.sort_by_expiry) {
      kept.push_back(std::move(r));
    } else {
      print(options, r);
    }
  };
  for (const std::string& path : options.paths) {
    tally.files_read += report_operand(path, judging, emit);
  }
  sort_by_expiry(kept);
  for (const CertificateRecord& r : kept) {
    print(options, r);
  }
  if (!options.quiet && !options.json) {
    certcheck::write_line(certcheck::Stream::out,
                          {summary_line(tally, options.days)});
  }
  return all_valid ? 0 : 1;
}

}  // namespace report
