#include "report/operand.h"

#include <string_view>

#include "report/directory.h"
#include "support/file_open.h"
#include "support/file_reader.h"

namespace report {
namespace {

using certcheck::RecordStatus;
using certcheck::Scope;

// Returns why the file gave no certificate, as a walk would say it.
std::string read_or_say_why(OperandRecords& out, const std::string& operand,
                            bool read, const std::string& text,
                            const std::string& reason) {
  if (!read) {
    out.problem(Scope::operand, operand, RecordStatus::unreadable, reason);
    return {};
  }
  return std::string(out.file(operand, text).no_certificate);
}

// Returns why the file gave no certificate, as a walk would say it.
std::string read_operand_file(OperandRecords& out, const std::string& operand) {
  std::string reason;
  const support::FilePtr file =
      support::open_regular_file(operand.c_str(), reason);
  certcheck::FileRecords got;
  if (!file ||
      out.open_file(file.get(), operand, got, reason) == FileRead::failed) {
    out.problem(Scope::operand, operand, RecordStatus::unreadable, reason);
    return {};
  }
  return std::string(got.no_certificate);
}

}  // namespace

OperandCounts report_operand(const std::string& operand,
                             const ReadRecords& read,
                             const certcheck::EmitRecord& emit,
                             RunInputs& run) {
  OperandRecords out{read, emit, run};
  std::string text;
  std::string reason;
  // A directory that gave none names what it lacks; a file the same reason
  // as in a walk.
  std::string none = "no certificate block";
  if (operand == "-") {
    const bool got = support::read_standard_input(text, reason);
    none = read_or_say_why(out, operand, got, text, reason);
  } else {
    // Opened as a directory first, so that what is walked is what was
    // looked at; anything else is read as a file, whose reader tells a
    // missing file, a FIFO or a device from a file.
    bool not_a_directory = false;
    if (DirectoryPtr dir = open_directory(operand, not_a_directory, reason)) {
      walk_directory(out, *dir, operand);
      if (out.files_read == 0 && out.matching_files == 0) {
        none = out.excluded > 0 ? "no file but those --exclude left out"
                                : no_matching_file();
      }
    } else if (!not_a_directory) {
      out.problem(Scope::operand, operand, RecordStatus::unreadable,
                  "cannot open: " + reason);
    } else {
      none = read_operand_file(out, operand);
    }
  }
  // Files already read gave their records where the run met them first.
  if (out.records == 0 && out.seen_twice == 0) {
    out.problem(Scope::operand, operand, RecordStatus::no_certificate, none);
  }
  return {out.files_read, out.excluded, out.seen_twice};
}

}  // namespace report
