// What the summaries count of a run.
#pragma once

#include <cstddef>

#include "certcheck/certificate_record.h"

namespace report {

struct Tally {
  // Records that count as certificates, and the files and operands that
  // gave none, each by status.
  size_t certificates[certcheck::kRecordStatusCount] = {};
  size_t apart[certcheck::kRecordStatusCount] = {};
  // Chain records by status, and the certificates of judged chains that
  // the path built does not use: these count among the certificates but
  // never as a problem, since no client uses them.
  size_t chains[certcheck::kRecordStatusCount] = {};
  // CRL records by status: counted apart from the certificates, and judged
  // as they are.
  size_t crls[certcheck::kRecordStatusCount] = {};
  size_t off_path = 0;
  size_t files_read = 0;
  // Endpoint targets the run probed, each counted once however many
  // addresses and chains it gave; the run adds them as it adds files_read.
  size_t endpoints = 0;
  // What the run left out: entries by --exclude, files met a second time,
  // and certificates already reported, under --unique.
  size_t excluded = 0;
  size_t seen_twice = 0;
  size_t repeated = 0;

  // certificate_records is how many records count as certificates.
  size_t certificate_records() const;
  // crl_records is how many CRL records there are.
  size_t crl_records() const;
  // chain_records is how many chains were judged.
  size_t chain_records() const;
  // all_valid is true when every record is a valid certificate, CRL or
  // chain, leaving out the certificates off a chain's path: an unreachable
  // endpoint, counted apart, makes it false as an unreadable file does.
  bool all_valid() const;
  // left_out is true when the run left out anything it met.
  bool left_out() const {
    return excluded != 0 || seen_twice != 0 || repeated != 0;
  }
};

// count adds the record to the tally, as counts_as_certificate sorts it;
// a chain record, a CRL and a certificate off its chain's path are counted
// apart.
void count(Tally& tally, const certcheck::CertificateRecord& record);

}  // namespace report
