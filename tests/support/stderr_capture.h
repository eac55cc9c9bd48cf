// What a call writes to standard error, for tests of the functions that
// write their own failure lines.
#pragma once

#include <functional>
#include <string>

namespace test_pki {

// stderr_of runs the call with file descriptor 2 sent to a temporary file and
// returns what reached it. The program's stderr is restored afterwards.
std::string stderr_of(const std::function<void()>& call);

}  // namespace test_pki
