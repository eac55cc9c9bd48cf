/*
 * Redirects descriptor 2 itself rather than the stderr stream, so anything written to descriptor 2
 * is captured.
 */
#include "support/stderr_capture.h"

#include <unistd.h>

#include <cstdio>
#include <stdexcept>

namespace test_pki {

std::string stderr_of(const std::function<void()>& call) {
  std::FILE* sink = std::tmpfile();
  if (sink == nullptr) {
    throw std::runtime_error("stderr_of: no temporary file");
  }
  // Flushing before and after the switch keeps buffered text out of the wrong file.
  std::fflush(stderr);
  const int saved = dup(2);
  dup2(fileno(sink), 2);
  call();
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  std::string text;
  std::rewind(sink);
  char chunk[4096];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, sink)) > 0;) {
    text.append(chunk, n);
  }
  std::fclose(sink);
  return text;
}

}  // namespace test_pki
