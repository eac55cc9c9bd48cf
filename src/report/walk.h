// Turning one operand (a file, a directory or "-") into records.
#pragma once

#include <ctime>
#include <functional>
#include <string>

#include "certcheck/certificate_record.h"

namespace report {

struct Judging {
  std::time_t now = 0;
  std::time_t window_seconds = 0;
};

// report_operand emits the records of the operand: one per certificate block
// of each file it reads, an "unreadable" record for a file or directory that
// cannot be read, and a single "no-certificate" record when the operand gave
// no record at all. Directories are walked depth first, in byte order of the
// names, taking regular files named *.pem, *.crt, *.cer or *.cert (any case);
// an entry whose type cannot be read is "unreadable" too. No directory is
// entered twice on one way down. When emit returns false, no further record
// comes. Returns the number of files read.
size_t report_operand(const std::string& operand, const Judging& judging,
                      const certcheck::EmitRecord& emit);

}  // namespace report
