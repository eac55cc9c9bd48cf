// An output form: what it keeps of the records, when it writes, and what it
// adds at the end. The run hands it every record and never asks which form
// it is.
#pragma once

#include <ctime>
#include <memory>
#include <optional>

#include "certcheck/certificate_record.h"
#include "report/line_sink.h"
#include "report/options.h"
#include "report/tally.h"

namespace report {

class Form {
 public:
  virtual ~Form() = default;
  // take receives each record in the order of the run. Returns false once
  // the output has failed, which ends the run.
  [[nodiscard]] virtual bool take(certcheck::CertificateRecord&& record) = 0;
  // finish writes what the form kept and adds its end, given the run's
  // tally. Returns the run's status, or nothing when a line could not be
  // written.
  [[nodiscard]] virtual std::optional<int> finish(const Tally& tally) = 0;
};

// make_form returns the form the options name, writing to sink; now is the
// run's one clock reading.
std::unique_ptr<Form> make_form(const Options& options, std::time_t now,
                                LineSink& sink);

}  // namespace report
