/*
 * Reads a file whose name was found inside another file, taking a relative name from that file's
 * directory, and hands back the whole file or the reader's reason.
 */
#include "report/named_file.h"

#include <filesystem>

#include "report/platform.h"
#include "support/file_reader.h"

namespace report {

bool read_named_file(const std::string& path, const std::string& name,
                     std::string& bytes, std::string& reason) {
  // An absolute name replaces the directory in operator/.
  const std::filesystem::path dir = path == "-"
                                        ? std::filesystem::path()
                                        : path_from_utf8(path).parent_path();
  // For "-" dir is empty, and an empty path joined with name is name alone, which the reader then
  // resolves from the current directory.
  const std::string resolved = utf8_from_path(dir / path_from_utf8(name));
  return support::read_file(resolved.c_str(), bytes, reason);
}

}  // namespace report
