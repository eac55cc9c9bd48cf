// Runs made as another user (nobody, 65534) by rows that test what a
// monitoring agent's user meets: that user must reach the program and the
// row's files, wherever the checkout sits (a clone in root's home, or in a
// directory made by mktemp -d, is closed to everyone else).
#pragma once

#include <string>
#include <vector>

namespace test_pki {

// as_nobody_prefix is the command that runs what follows as nobody, with
// the supplementary groups that setpriv's groups option names
// ("--clear-groups" for none).
std::vector<std::string> as_nobody_prefix(
    const std::string& groups = "--clear-groups");

// closed_ancestor returns the first directory on the way to path (path
// itself included when it is one) that others may not search, or "" when
// others may reach path.
std::string closed_ancestor(const std::string& path);

// program_for_others returns exe when others may reach it, else a copy of it
// in a directory of its own under the system's temporary directory, made
// once per process (mode 0755) and removed when the process ends. An empty
// result means no copy could be made, and the row cannot run as another user.
std::string program_for_others(const std::string& exe);

// The program a row runs as another user, or why it cannot.
struct ProgramForOthers {
  std::string exe;
  std::string why_not;  // empty when exe may be run
};

// program_for_others_in returns what program_for_others does for exe, or
// why the row cannot run: its directory dir is closed to others, or no copy
// of exe could be made.
ProgramForOthers program_for_others_in(const std::string& exe,
                                       const std::string& dir);

}  // namespace test_pki
