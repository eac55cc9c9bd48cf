// The --quiet option, which suppresses every success line.
#pragma once

namespace cli {

// scan_quiet_options reads the arguments from argv[1] on while they are
// exactly "--quiet", setting quiet_mode for each, and returns the index of the
// first argument that is not, or argc when every argument was --quiet.
int scan_quiet_options(int argc, char** argv, bool& quiet_mode);

}  // namespace cli
