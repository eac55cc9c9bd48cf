// --output FILE: the report reaches FILE whole or not at all. Standard output
// is pointed at a temporary file beside the file FILE names (its links
// followed) for the run, so no writer knows where it writes; then the file is
// synced, given the old file's mode, owner and group, and renamed over it.
// Only a regular file or nothing is ever replaced: a link stays a link, and a
// device, a FIFO, a socket or a directory is refused before anything is made.
#pragma once

#include <string>

namespace report {

struct OutputFile {
  std::string path;    // FILE, as given
  std::string target;  // the file replaced: FILE with its links followed
  std::string dir;     // target's directory through the last separator; ""
  std::string temp;    // the temporary file beside target
  int fd = -1;         // the temporary file, besides standard output
  unsigned mode = 0644;
};

// split_output_path fills out.path, out.target and out.dir, whose separators
// are those given, and returns the target's name.
inline std::string split_output_path(const std::string& path,
                                     const std::string& target,
                                     const char* separators, OutputFile& out) {
  out = OutputFile{path, target, "", "", -1, 0644};
  const size_t slash = target.find_last_of(separators);
  if (slash == std::string::npos) {
    return target;
  }
  out.dir = target.substr(0, slash + 1);
  return target.substr(slash + 1);
}

// begin_output checks what path names, creates the temporary file beside it
// with the old file's owner and group, and makes it standard output. Until
// the output is committed or abandoned, a stop signal removes the temporary
// file first (POSIX: SIGTERM, SIGINT, SIGHUP). Returns false with the
// reason, and nothing made, when it cannot.
[[nodiscard]] bool begin_output(const std::string& path, OutputFile& out,
                                std::string& reason);

// commit_output, once standard output is finished, syncs the temporary file,
// gives it the old file's mode (0644 for a new one) and renames it over the
// target. Returns false with the reason, the temporary file removed.
[[nodiscard]] bool commit_output(OutputFile& out, std::string& reason);

// abandon_output removes the temporary file; the file is left as it was.
void abandon_output(OutputFile& out);

}  // namespace report
