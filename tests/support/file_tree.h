// What names are, without following them, so a test can see that a run left
// a tree, a link or a device exactly as it was.
#pragma once

#include <string>
#include <vector>

namespace test_pki {

// describe returns one line for what path is, its links not followed: the
// type, with a link's target, a device's numbers, a file's mode and owner;
// "" when there is nothing.
std::string describe(const std::string& path);

// describe_tree returns the sorted lines of everything under dir, each
// prefixed by its path relative to dir.
std::vector<std::string> describe_tree(const std::string& dir);

}  // namespace test_pki
