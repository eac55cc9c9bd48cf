// Where every form's lines go: standard output, which --output points at
// its temporary file, through the console writer.
#pragma once

#include <functional>
#include <initializer_list>
#include <string_view>

namespace report {

class LineSink {
 public:
  // A terminal shows each line as it comes; a pipe or a file gets them in
  // buffered writes, so a reader is not woken for every record.
  explicit LineSink(bool flush_each_line) : flush_(flush_each_line) {}

  // write sends one line made of the pieces. A piece that holds a line break
  // would split the line, so nothing is written and the error is EINVAL.
  // Returns false once any write failed.
  [[nodiscard]] bool write(std::initializer_list<std::string_view> pieces);

  // finish flushes and closes standard output. Returns false on failure.
  [[nodiscard]] bool finish();

  bool failed() const { return failed_; }
  // error is the errno of the first failure, kept before anything else can
  // change it.
  int error() const { return error_; }

 private:
  bool fail(int error);

  bool flush_;
  bool failed_ = false;
  int error_ = 0;
};

// Takes one line without its line break; returns false once it cannot be
// written.
using WriteLine = std::function<bool(std::string_view line)>;

}  // namespace report
