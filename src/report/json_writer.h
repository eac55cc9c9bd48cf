// The JSON form: one object a record, a line each.
#pragma once

#include <memory>
#include <string>

#include "certcheck/certificate_record.h"
#include "report/form.h"
#include "report/listing.h"

namespace report {

// json_line_without_path is the record as one JSON object with every key,
// in a fixed order (an endpoint's address, key_type and tls_version last,
// null for a file's record), with the path's value left out; bytes that are not
// UTF-8 become replacement characters, and the C1 controls are written as
// \u escapes.
LineWithoutPath json_line_without_path(
    const certcheck::CertificateRecord& record);
// json_path is a path as the JSON line writes it between its quotes.
std::string json_path(const std::string& path);

// json_form lists the records as the options say. When the run left
// something out (--exclude, a file met twice, --unique), and the options are
// not quiet, a last line {"summary":{...}} holds the counts of certificates,
// files read and what was left out. Its status is 0 when every record is
// valid, else 1.
std::unique_ptr<Form> json_form(const Options& options, LineSink& sink);

}  // namespace report
