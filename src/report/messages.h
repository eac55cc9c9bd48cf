// The report's own words on standard error.
#pragma once

#include <initializer_list>
#include <string_view>

namespace report {

// complain writes "zarncertreport: " and the pieces as one line on
// standard error; every message of the program's own starts so.
void complain(std::initializer_list<std::string_view> pieces);

}  // namespace report
