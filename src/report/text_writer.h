// The text form: a line for each record, then the summary.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "certcheck/certificate_record.h"
#include "report/form.h"
#include "report/listing.h"
#include "report/tally.h"

namespace report {

// text_line_without_path formats the record as
// "%-19s %8s %-20s %s %s": status (a chain's "chain STATUS"; the column
// fits the longest), days left, notAfter, path:block (the path alone for a
// file or operand; "TARGET (ADDRESS):BLOCK" for an endpoint's certificate,
// "TARGET (ADDRESS)" for a probe that gave none, with the key type beside
// the address, "(ADDRESS, rsa)", where it served two chains) and the
// subject, or else the error, with the path left out. An empty value prints
// as "-", and the texts as printable gives them. With colour, the status word
// is red for a problem, yellow for expiring and green for valid.
LineWithoutPath text_line_without_path(
    const certcheck::CertificateRecord& record, bool colour);
// text_path is a path as the text line writes it.
std::string text_path(const std::string& path);

// summary_line reads, for example, "5 certificates in 2 files: 2 valid,
// 1 expiring within 30 days, 1 expired, 1 unparsable; 1 unreadable": the
// records that count as certificates by status, then the others. A run
// that probed endpoints says "from 2 files and 3 endpoints" instead, or
// "from 3 endpoints" when it read no file. The window
// is named in the largest whole unit: days, hours, minutes or seconds; the
// CRLs' counts name the CRLs' window.
std::string summary_line(
    const Tally& tally, std::int64_t window_seconds,
    std::int64_t crl_window_seconds = certcheck::kCrlWindowSeconds);

// text_form lists the records as the options say, then the summary unless
// quiet. Its status is 0 when every record is valid, else 1.
std::unique_ptr<Form> text_form(const Options& options, LineSink& sink);

}  // namespace report
