// The report in Prometheus' text exposition format (0.0.4), for
// node_exporter's textfile collector.
#pragma once

#include <ctime>
#include <memory>
#include <vector>

#include "certcheck/certificate_record.h"
#include "report/form.h"
#include "report/line_sink.h"
#include "report/tally.h"

namespace report {

// write_prometheus writes every family, each with one # HELP and one # TYPE
// line before its samples and its samples together, no line twice:
//   zarncert_certificate_not_after_timestamp_seconds and ..._not_before_...
//     for each certificate with that date (path, block, subject, issuer,
//     serial);
//   zarncert_certificate_info 1 for each certificate, with sha256, status,
//     self_signed and ca besides;
//   an endpoint's certificate adds address and key_type to those labels;
//   zarncert_file_error 1 for each record that is no certificate: a block,
//     file or operand (path, block, empty for a file, status, reason);
//   zarncert_endpoint_up and zarncert_endpoint_probe_seconds once for each
//     endpoint target and address (path, address): 1 when any probe of it
//     read a chain, else 0 with reason besides, the word for what failed
//     (refused, timeout, dns, starttls, tls; an unreachable record is no
//     file error), and the longest of its probes;
//   a judged chain's certificate adds on_path ("true" or "false") last;
//   zarncert_chain_not_after_timestamp_seconds (the earliest notAfter on
//     the path), zarncert_chain_verified (1 when valid or expiring, else 0)
//     and zarncert_chain_info 1 (status, anchor, limited_by besides) for
//     each chain record (path; address and key_type for an endpoint's);
//     a chain is in no certificate family and is no file error;
//   zarncert_crl_next_update_timestamp_seconds for each CRL with nextUpdate,
//     zarncert_crl_signature_verified (1 or 0) for each whose signature was
//     checked, and zarncert_crl_info 1 (status, signature "verified",
//     "fails" or "not-checked") for each (path, block, issuer);
//   a record read from inside a file (a Kubernetes item, a keystore alias)
//     adds item after block to its certificate, CRL or file-error labels;
//   zarncert_records by status, every record counted (CRLs, chains and
//     certificates off a chain's path included), every status, zeros
//     included;
//   zarncert_last_run_timestamp_seconds (now) and zarncert_files_read.
// Label values are UTF-8, bytes that are not replaced by U+FFFD, with \,
// " and line feeds escaped. Returns false as soon as line does.
bool write_prometheus(const std::vector<certcheck::CertificateRecord>& records,
                      const Tally& tally, std::time_t now,
                      const WriteLine& line);

// prometheus_form keeps every record and writes the families at the end.
// Its status is 0 when every record is valid, else 1.
std::unique_ptr<Form> prometheus_form(std::time_t now, LineSink& sink);

}  // namespace report
