#pragma once

namespace cli {

// print_usage writes the four lines of the usage text to standard output.
void print_usage();

}  // namespace cli
