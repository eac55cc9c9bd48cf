// Matching names against the patterns of --exclude, the same on every
// platform.
#pragma once

#include <string_view>

namespace report {

// glob_match is true when text matches pattern as a shell matches a path:
// "*" any run of characters and "?" any one character, neither of them a
// "/"; "[abc]", "[a-z]" and "[!a-z]" (or "[^a-z]") one character of a set,
// where a "]" first is a member and a "[" with no "]" is itself; "\" takes
// the next character as it is (a "\" that ends the pattern matches nothing). A
// "/" in the pattern only ever matches a "/". A leading "." is matched like any
// other character.
bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace report
