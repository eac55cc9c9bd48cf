// Walking a directory operand for its certificate files.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "certcheck/certificate_record.h"
#include "certcheck/file_records.h"
#include "report/directory.h"

namespace report {

// The records of one file's bytes, shown under path.
using ReadRecords = std::function<certcheck::FileRecords(
    const std::string& path, std::string_view bytes,
    const certcheck::EmitRecord& emit)>;

// Where the records of one operand go, and what they came to.
struct OperandRecords {
  const ReadRecords& read;
  const certcheck::EmitRecord& emit;
  size_t records = 0;
  size_t files_read = 0;
  size_t matching_files = 0;  // files a walk took by their names
  bool stopped = false;       // emit asked for no more records

  // problem emits a record of a file or operand that gave no certificate.
  void problem(certcheck::Scope scope, const std::string& path,
               certcheck::RecordStatus status, std::string error);
  // file emits the records of the bytes of the file at path.
  certcheck::FileRecords file(const std::string& path, std::string_view bytes);
};

// walk_directory emits the records of every file below root, the operand's
// directory, which path names. It goes depth first, in byte order of the
// names, taking regular files named *.pem, *.crt, *.cer, *.cert, *.der,
// *.p7b, *.p7c, *.p12 or *.pfx (any case), each read by its content. A
// walked file that gives no record is "no-certificate" with its reason,
// unless it holds PEM blocks (keys, requests, CRLs), which are passed over.
// A file, directory or entry that cannot be read is "unreadable"; when that
// is root itself, the record is about the operand. No directory is entered
// twice on one way down.
void walk_directory(OperandRecords& out, Directory& root,
                    const std::string& path);

// no_matching_file is the reason for a walk that found no file by its name.
std::string no_matching_file();

}  // namespace report
