#include "report/endpoints.h"

#include <string>

#include "report/messages.h"
#include "tls/socket.h"

namespace report {
namespace {

// Standard streams, the output file, a directory being walked and what
// OpenSSL opens: the descriptors a run holds besides its probes.
constexpr size_t kOtherDescriptors = 16;

void fit_jobs(EndpointRun& run) {
  run.fitted = true;
  size_t& jobs = run.options.jobs;
  const size_t wanted = jobs + kOtherDescriptors;
  const size_t allowed = tls::fit_descriptor_limit(wanted);
  if (allowed >= wanted) {
    return;
  }
  const size_t fits =
      allowed > kOtherDescriptors + 1 ? allowed - kOtherDescriptors : 1;
  complain({"--jobs ", std::to_string(jobs), " lowered to ",
            std::to_string(fits), ": the process may open ",
            std::to_string(allowed), " files"});
  jobs = fits;
}

}  // namespace

size_t report_endpoints(const std::vector<Operand>& operands, size_t first,
                        EndpointRun& run, const certcheck::JudgingTime& at,
                        const certcheck::EmitRecord& emit) {
  if (!run.fitted) {
    fit_jobs(run);
  }
  size_t next = first;
  while (next < operands.size() && operands[next].endpoint) {
    ++next;
  }
  run.targets = next - first;
  (void)tls::for_each_endpoint_record(
      run.targets,
      [&](size_t i) {
        // Read when the operands were gathered, so it reads again.
        std::string why;
        return tls::parse_target(operands[first + i].path, why).value();
      },
      run.options, at, emit);
  return next;
}

}  // namespace report
