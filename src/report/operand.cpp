#include "report/operand.h"

#include <string_view>

#include "report/directory.h"
#include "support/file_open.h"
#include "support/file_reader.h"

namespace report {
namespace {

using certcheck::RecordStatus;
using certcheck::Scope;

void read_or_say_why(OperandRecords& out, const std::string& operand, bool read,
                     const std::string& text, const std::string& reason) {
  if (read) {
    (void)out.file(operand, text);
  } else {
    out.problem(Scope::operand, operand, RecordStatus::unreadable, reason);
  }
}

void read_operand_file(OperandRecords& out, const std::string& operand) {
  std::string reason;
  const support::FilePtr file =
      support::open_regular_file(operand.c_str(), reason);
  certcheck::FileRecords got;
  if (!file ||
      out.open_file(file.get(), operand, got, reason) == FileRead::failed) {
    out.problem(Scope::operand, operand, RecordStatus::unreadable, reason);
  }
}

}  // namespace

size_t report_operand(const std::string& operand, const ReadRecords& read,
                      const certcheck::EmitRecord& emit, RunInputs& run) {
  OperandRecords out{read, emit, run};
  std::string text;
  std::string reason;
  if (operand == "-") {
    const bool got = support::read_standard_input(text, reason);
    read_or_say_why(out, operand, got, text, reason);
  } else {
    // Opened as a directory first, so that what is walked is what was
    // looked at; anything else is read as a file, whose reader tells a
    // missing file, a FIFO or a device from a file.
    bool not_a_directory = false;
    if (DirectoryPtr dir = open_directory(operand, not_a_directory, reason)) {
      walk_directory(out, *dir, operand);
    } else if (!not_a_directory) {
      out.problem(Scope::operand, operand, RecordStatus::unreadable,
                  "cannot open: " + reason);
    } else {
      read_operand_file(out, operand);
    }
  }
  // Files already read gave their records where the run met them first.
  if (out.records == 0 && out.seen_twice == 0) {
    const bool empty_dir = out.files_read == 0 && out.matching_files == 0;
    out.problem(Scope::operand, operand, RecordStatus::no_certificate,
                !empty_dir         ? "no certificate block"
                : out.excluded > 0 ? "no file but those --exclude left out"
                                   : no_matching_file());
  }
  return out.files_read;
}

}  // namespace report
