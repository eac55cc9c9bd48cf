// The trust anchors of a run: those of --ca, or else the system's, loaded
// only when a chain is judged.
#pragma once

#include <string>
#include <vector>

#include "certcheck/certificate_record.h"
#include "certcheck/chain_judgement.h"
#include "support/trust_store.h"

namespace report {

// load_anchors reads every certificate of the paths (files in any form the
// report reads, or directories walked as operands are) into one store.
// Returns false, with the reason in error, when a path cannot be read, a
// file or block of it is not a certificate, or it gives none at all: the
// anchors are exactly what was named, or the run does not start.
bool load_anchors(const std::vector<std::string>& paths,
                  const certcheck::JudgingTime& at, support::TrustStore& out,
                  std::string& error);

// The anchors chains are judged against: those loaded from --ca when any
// were named, else the system's on first use.
class RunAnchors {
 public:
  explicit RunAnchors(support::TrustStore named, bool use_named)
      : named_(std::move(named)), use_named_(use_named) {}
  certcheck::TrustAnchors get();

 private:
  support::TrustStore named_;
  bool use_named_;
  support::SystemTrustStore system_;
};

}  // namespace report
