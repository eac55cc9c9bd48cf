// Walking a directory operand for its certificate files.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "certcheck/certificate_record.h"
#include "certcheck/file_records.h"
#include "report/directory.h"
#include "report/entry_names.h"

namespace report {

// The records of one file's bytes, shown under path, read as read_as says.
using ReadRecords = std::function<certcheck::FileRecords(
    const std::string& path, std::string_view bytes, certcheck::ReadAs read_as,
    const certcheck::EmitRecord& emit)>;

// What the operands of one run share: the patterns of --exclude and the
// files already read.
struct RunInputs {
  std::vector<std::string> exclude;
  std::set<FileIdentity> files_read;  // grows with the files, not their size
};

enum class FileRead { read, seen, failed };

// Where the records of one operand go, and what they came to.
struct OperandRecords {
  const ReadRecords& read;
  const certcheck::EmitRecord& emit;
  RunInputs& run;
  size_t records = 0;
  size_t files_read = 0;
  size_t matching_files = 0;  // files a walk took by their names
  size_t seen_twice = 0;      // files this operand met that the run had read
  size_t excluded = 0;        // entries of this operand --exclude left out
  bool stopped = false;       // emit asked for no more records

  // problem emits a record of a file or operand that gave no certificate.
  void problem(certcheck::Scope scope, const std::string& path,
               certcheck::RecordStatus status, std::string error);
  // file emits the records of the bytes of the file at path.
  certcheck::FileRecords file(
      const std::string& path, std::string_view bytes,
      certcheck::ReadAs read_as = certcheck::ReadAs::content);
  // open_file reads the open file and emits its records under path, with
  // what file returns in got, unless the run has read the same file before
  // (through a link, or as another operand): that one is counted, not read,
  // and is seen. Returns failed with the reader's reason when the file
  // cannot be read.
  FileRead open_file(std::FILE* file, const std::string& path,
                     certcheck::FileRecords& got, std::string& reason,
                     certcheck::ReadAs read_as = certcheck::ReadAs::content);
};

// walk_directory emits the records of every file below root, the operand's
// directory, which path names. It goes depth first, in byte order of the
// names but with OpenSSL's hashed names (HHHHHHHH.N) after the others of
// their directory, taking regular files as walk_name (entry_names.h) says:
// a file by a certificate's name for its certificates alone, a file by a
// manifest's name by its content. An entry
// that a pattern of --exclude matches is counted and neither opened nor
// entered: a pattern without "/" is matched against the entry's name, one
// with "/" against its path below the operand, "/" between names. A
// walked file that gives no record is "no-certificate" with its reason,
// unless it holds PEM blocks (keys, requests, CRLs), or is taken by a
// manifest's name, which are passed over. A *.conf that is no kubeconfig,
// and a cacerts that is no store, are passed over after a look at their
// first bytes.
// A file, directory or entry that cannot be read is "unreadable"; when that
// is root itself, the record is about the operand. No directory is entered
// twice on one way down.
void walk_directory(OperandRecords& out, Directory& root,
                    const std::string& path);

}  // namespace report
