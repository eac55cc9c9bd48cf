/*
 * Sums the per-status counters of a Tally and sorts each record into them. Chain records go to
 * chains, certificates off a judged path go to off_path, and the rest go to certificates or apart.
 */
#include "report/tally.h"

namespace report {

using certcheck::RecordStatus;

size_t Tally::certificate_records() const {
  size_t n = off_path;
  for (const size_t by_status : certificates) {
    n += by_status;
  }
  return n;
}

size_t Tally::chain_records() const {
  size_t n = 0;
  for (const size_t by_status : chains) {
    n += by_status;
  }
  return n;
}

bool Tally::all_valid() const {
  for (int s = 0; s < certcheck::kRecordStatusCount; ++s) {
    if (apart[s] != 0 ||
        (chains[s] != 0 && s != static_cast<int>(RecordStatus::valid)) ||
        (certificates[s] != 0 && s != static_cast<int>(RecordStatus::valid))) {
      return false;
    }
  }
  return true;
}

void count(Tally& tally, const certcheck::CertificateRecord& record) {
  if (record.scope == certcheck::Scope::chain) {
    ++tally.chains[static_cast<size_t>(record.status)];
    return;
  }
  // An unset on_path, as on a chain that was never judged, does not equal false, so the record is
  // counted below like any certificate.
  if (record.on_path == false) {
    ++tally.off_path;
    return;
  }
  size_t* by_status = certcheck::counts_as_certificate(record)
                          ? tally.certificates
                          : tally.apart;
  ++by_status[static_cast<size_t>(record.status)];
}

}  // namespace report
