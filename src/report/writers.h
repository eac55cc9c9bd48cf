// The report's two output forms and its summary. Each returns one line
// without its line break; run_report writes it through the console writer.
#pragma once

#include <cstddef>
#include <ctime>
#include <string>

#include "certcheck/certificate_record.h"

namespace report {

// A line with its path left out, to be put back at path_at: what a sorted
// run keeps of a record, so that the records of one file share its path.
struct LineWithoutPath {
  std::string text;
  size_t path_at = 0;
};

// text_line formats the record as
// "%-14s %8s %-20s %s %s": status, days left, notAfter, path:block (the path
// alone for a file-level record) and the subject, or else the error. An
// empty value prints as "-", and control bytes as \n, \t or \xNN. With
// colour, the status word is red for a problem, yellow for expiring and
// green for valid. Bytes that are not UTF-8, the C1 controls and the
// characters that reorder text on screen print as \xNN, byte by byte.
std::string text_line(const certcheck::CertificateRecord& record, bool colour);
LineWithoutPath text_line_without_path(
    const certcheck::CertificateRecord& record, bool colour);
// text_path is a path as text_line writes it.
std::string text_path(const std::string& path);

// json_line is the record as one JSON object with every key, in a fixed
// order; bytes that are not UTF-8 become replacement characters, and the C1
// controls are written as \u escapes.
std::string json_line(const certcheck::CertificateRecord& record);
LineWithoutPath json_line_without_path(
    const certcheck::CertificateRecord& record);
// json_path is a path as json_line writes it between its quotes.
std::string json_path(const std::string& path);

// What the summary counts.
struct Tally {
  size_t by_status[certcheck::kRecordStatusCount] = {};
  size_t files_read = 0;
};

void count(Tally& tally, const certcheck::CertificateRecord& record);

// summary_line reads, for example, "5 certificates in 2 files: 2 valid,
// 1 expiring within 30 days, 1 expired, 1 unparsable; 1 unreadable".
std::string summary_line(const Tally& tally, std::time_t window_days);

}  // namespace report
