#include "cli/file_text.h"

#include "support/file_reader.h"

namespace cli {

std::string read_file_contents(const char* path) {
  std::string text;
  // Every reason ends in the same "failed to load" line, so none is kept.
  std::string reason;
  (void)support::read_file(path, text, reason);
  support::cut_at_nul(text);
  return text;
}

}  // namespace cli
