// The record lines of the text and JSON forms: one a record, in file order
// or soonest notAfter first, the problems alone when quiet.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "certcheck/certificate_record.h"
#include "report/line_sink.h"
#include "report/tally.h"

namespace report {

// A line with its path left out, to be put back at path_at: what a sorted
// run keeps of a record, so that the records of one file share its path.
struct LineWithoutPath {
  std::string text;
  size_t path_at = 0;
};

struct LineStyle {
  std::function<LineWithoutPath(const certcheck::CertificateRecord&)> line;
  std::function<std::string(const std::string& path)> path;
};

class Listing {
 public:
  Listing(LineSink& sink, LineStyle style, bool quiet, bool sort_by_expiry)
      : sink_(sink),
        style_(std::move(style)),
        quiet_(quiet),
        sort_(sort_by_expiry) {}

  // take prints the record's line, or keeps it when sorting. Returns false
  // once the output has failed.
  [[nodiscard]] bool take(certcheck::CertificateRecord&& r);
  // finish prints the kept lines in order, then closing unless it is empty.
  // Returns the run's status, 0 when every record is valid and else 1, or
  // nothing when a line could not be written.
  [[nodiscard]] std::optional<int> finish(const Tally& tally,
                                          const std::string& closing);

 private:
  struct Kept {
    std::shared_ptr<const std::string> path;
    LineWithoutPath line;
    std::int64_t expiry;
  };
  bool print(const std::string& path, const LineWithoutPath& line);

  LineSink& sink_;
  LineStyle style_;
  bool quiet_;
  bool sort_;
  std::vector<Kept> kept_;
};

}  // namespace report
