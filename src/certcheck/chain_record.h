// A judged chain as records: its certificates marked on or off the path
// built, then one record of the chain itself.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "certcheck/certificate_record.h"
#include "certcheck/chain_judgement.h"

namespace certcheck {

// The run's one way of judging a chain, so that every chain, of a file or
// an endpoint, is judged alike.
using JudgeChain = std::function<ChainJudgement(const ChainRequest&)>;

// record_status returns the chain's status as a record's.
RecordStatus record_status(ChainStatus status);

// mark_on_path sets on_path on the records of the presented certificates,
// and revoked on the leaf's when the judgement says so: presented[i] is
// records[at[i]].
void mark_on_path(const ChainJudgement& judgement,
                  const std::vector<size_t>& at,
                  std::vector<CertificateRecord>& records);

// chain_record returns the record of the judgement, of scope chain: the
// earliest expiry on the path, the leaf's subject, the anchor's subject as
// issuer, every problem in error, and the notes.
CertificateRecord chain_record(const ChainJudgement& judgement,
                               std::shared_ptr<const std::string> path);

}  // namespace certcheck
