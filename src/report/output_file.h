// --output FILE: the report reaches FILE whole or not at all. Standard output
// is pointed at a temporary file in FILE's directory for the run, so no
// writer knows where it writes; then the file is synced, given its mode and
// renamed over FILE.
#pragma once

#include <string>

namespace report {

struct OutputFile {
  std::string path;  // FILE, as given
  std::string dir;   // its directory through the last separator; "" for none
  std::string temp;  // the temporary file beside it
  int fd = -1;       // the temporary file, besides standard output
  unsigned mode = 0644;
};

// split_output_path fills out.path and out.dir from path, whose separators
// are those given, and returns the file's name.
inline std::string split_output_path(const std::string& path,
                                     const char* separators, OutputFile& out) {
  out = OutputFile{path, "", "", -1, 0644};
  const size_t slash = path.find_last_of(separators);
  if (slash == std::string::npos) {
    return path;
  }
  out.dir = path.substr(0, slash + 1);
  return path.substr(slash + 1);
}

// begin_output creates the temporary file beside path and makes it standard
// output. Returns false with the reason, and nothing made, when it cannot.
[[nodiscard]] bool begin_output(const std::string& path, OutputFile& out,
                                std::string& reason);

// commit_output, once standard output is finished, syncs the temporary file,
// gives it the old file's mode (0644 for a new one) and renames it over the
// file. Returns false with the reason, the temporary file removed.
[[nodiscard]] bool commit_output(OutputFile& out, std::string& reason);

// abandon_output removes the temporary file; the file is left as it was.
void abandon_output(OutputFile& out);

}  // namespace report
