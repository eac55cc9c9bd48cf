// Turning one operand (a file, a directory or "-") into records.
#pragma once

#include <ctime>
#include <functional>
#include <string>

#include "certcheck/certificate_record.h"
#include "certcheck/file_records.h"

namespace report {

// How every file of a run is judged, and how its PKCS#12 files are opened
// (the password borrowed).
struct Judging {
  certcheck::JudgingTime at;
  certcheck::Pkcs12Access access;
};

// report_operand emits the records of the operand: those of each file it
// reads (see for_each_file_record), an "unreadable" record for a file or
// directory that cannot be read, and a single "no-certificate" record when
// the operand gave no record at all. Directories are walked depth first, in
// byte order of the names, taking regular files named *.pem, *.crt, *.cer,
// *.cert, *.der, *.p7b, *.p7c, *.p12 or *.pfx (any case), each read by its
// content. A walked file that gives no record is "no-certificate" with its
// reason, unless it holds PEM blocks (keys, requests, CRLs), which are
// passed over. An entry whose type cannot be read is "unreadable" too. No
// directory is entered twice on one way down. When emit returns false, no
// further record comes. Returns the number of files read.
size_t report_operand(const std::string& operand, const Judging& judging,
                      const certcheck::EmitRecord& emit);

}  // namespace report
