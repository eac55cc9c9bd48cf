// The endpoint operands of a run, handed to the tls library.
#pragma once

#include <cstddef>
#include <vector>

#include "certcheck/certificate_record.h"
#include "report/options.h"

namespace report {

// What the run's endpoints share: the probes' options, with --jobs fitted
// to the descriptors the process may hold, once.
struct EndpointRun {
  explicit EndpointRun(const tls::EndpointOptions& given) : options(given) {}
  tls::EndpointOptions options;
  bool fitted = false;
  size_t targets = 0;  // of the last batch
};

// report_endpoints emits the records of operands[first] and of every
// endpoint right after it, probed together, and returns the index of the
// first operand after them.
size_t report_endpoints(const std::vector<Operand>& operands, size_t first,
                        EndpointRun& run, const certcheck::JudgingTime& at,
                        const certcheck::EmitRecord& emit);

}  // namespace report
