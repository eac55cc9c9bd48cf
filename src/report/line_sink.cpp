/*
 * Writes each line through the console writer and keeps the first failure: after it, write and
 * finish return false without touching the output, and error holds that first errno.
 */
#include "report/line_sink.h"

#include <cerrno>

#include "support/console.h"

namespace report {

bool LineSink::write(std::initializer_list<std::string_view> pieces) {
  if (failed_) {
    return false;
  }
  for (const std::string_view piece : pieces) {
    // Checked before anything is written, so a rejected line leaves no partial output.
    if (piece.find('\n') != std::string_view::npos) {
      return fail(EINVAL);
    }
  }
  if (!support::write_line(support::Stream::out, pieces, flush_)) {
    return fail(errno);
  }
  return true;
}

bool LineSink::finish() {
  if (failed_) {
    return false;
  }
  if (!support::finish_standard_output()) {
    return fail(errno);
  }
  return true;
}

bool LineSink::fail(int error) {
  failed_ = true;
  error_ = error;
  return false;
}

}  // namespace report
