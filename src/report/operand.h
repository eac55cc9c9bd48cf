// Turning one operand (a file, a directory or "-") into records.
#pragma once

#include <cstddef>
#include <string>

#include "certcheck/certificate_record.h"
#include "report/walk.h"

namespace report {

// The files an operand read, the entries --exclude left out, and the files
// met that the run had read before.
struct OperandCounts {
  size_t files_read = 0;
  size_t excluded = 0;
  size_t seen_twice = 0;
};

// report_operand emits the records of the operand: those of standard input
// for "-", of each file of a directory (see walk_directory), or of the file.
// An operand that cannot be read is one "unreadable" record, and one that
// gave no record at all one "no-certificate" record, both about the operand.
// A file the run read before, through another operand or a link, is not
// read again. Returns what the operand came to.
OperandCounts report_operand(const std::string& operand,
                             const ReadRecords& read,
                             const certcheck::EmitRecord& emit, RunInputs& run);

}  // namespace report
