// The files that a file names, as a kubeconfig names its certificates.
#pragma once

#include <string>

namespace report {

// read_named_file reads the file that name names from within the file at
// path: a relative name from path's directory (the current directory for
// standard input, "-"), as kubectl resolves it. Returns false with the file
// reader's reason when it cannot be read.
bool read_named_file(const std::string& path, const std::string& name,
                     std::string& bytes, std::string& reason);

}  // namespace report
