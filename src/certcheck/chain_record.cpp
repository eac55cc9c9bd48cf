/*
 * Turns a chain judgement into records: the chain's own record and marks on the records of the
 * certificates it presented.
 */
#include "certcheck/chain_record.h"

#include <utility>

namespace certcheck {

RecordStatus record_status(ChainStatus status) {
  switch (status) {
    case ChainStatus::untrusted:
      return RecordStatus::untrusted;
    case ChainStatus::incomplete:
      return RecordStatus::incomplete;
    case ChainStatus::name_mismatch:
      return RecordStatus::name_mismatch;
    case ChainStatus::key_mismatch:
      return RecordStatus::key_mismatch;
    case ChainStatus::revoked:
      return RecordStatus::revoked;
    case ChainStatus::expired:
      return RecordStatus::expired;
    case ChainStatus::not_yet_valid:
      return RecordStatus::not_yet_valid;
    case ChainStatus::expiring:
      return RecordStatus::expiring;
    case ChainStatus::valid:
      return RecordStatus::valid;
  }
  // Reached only for a value outside the enumerators, which falls back to the worst status.
  return RecordStatus::untrusted;
}

void mark_on_path(const ChainJudgement& judgement,
                  const std::vector<size_t>& at,
                  std::vector<CertificateRecord>& records) {
  // Bounded by both sizes, so a judgement with fewer on_path entries leaves the remaining records
  // untouched. Each at[i] must index into records.
  for (size_t i = 0; i < at.size() && i < judgement.on_path.size(); ++i) {
    records[at[i]].on_path = judgement.on_path[i];
  }
  // The leaf's own line says what its issuer said of it.
  if (judgement.leaf_revoked && !at.empty()) {
    // Overrides whatever status the leaf's record had from its own checks.
    records[at[0]].status = RecordStatus::revoked;
  }
}

CertificateRecord chain_record(const ChainJudgement& judgement,
                               std::shared_ptr<const std::string> path) {
  CertificateRecord r;
  r.scope = Scope::chain;
  r.path = std::move(path);
  r.status = record_status(judgement.status);
  r.days_left = judgement.days_left;
  if (judgement.not_after) {
    r.not_after = judgement.not_after->text;
    r.not_after_seconds = judgement.not_after->seconds;
  }
  r.subject = judgement.subject;
  r.issuer = judgement.issuer;
  if (!judgement.problems.empty()) {
    std::string error;
    // Problems are joined with "; " in the judgement's order, worst first, so the reason for the
    // status comes first. With none, error stays unset.
    for (const ChainProblem& p : judgement.problems) {
      if (!error.empty()) {
        error += "; ";
      }
      error += p.text;
    }
    r.error = std::move(error);
  }
  if (!judgement.limited_by.empty()) {
    r.limited_by = judgement.limited_by;
    // The depth is copied only together with what sets the limit.
    r.limit_depth = judgement.limit_depth;
  }
  r.notes = judgement.notes;
  return r;
}

}  // namespace certcheck
