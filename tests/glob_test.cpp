#include "report/glob.h"

#include <gtest/gtest.h>

#include <string>

#if __has_include(<fnmatch.h>)
#include <fnmatch.h>
#endif

namespace {

struct Case {
  std::string pattern, text;
  bool matches;
};

// What --exclude is given in practice, and the corners of each construct.
const Case kCases[] = {
    {"privkey*.pem", "privkey.pem", true},
    {"privkey*.pem", "privkey12.pem", true},
    {"privkey*.pem", "fullchain.pem", false},
    {"privkey*.pem", "privkey.pem.bak", false},
    {"live/*/privkey*.pem", "live/example.org/privkey.pem", true},
    {"live/*/privkey*.pem", "live/a/b/privkey.pem", false},
    {"live/*/privkey*.pem", "archive/a/privkey1.pem", false},
    {"*/privkey.pem", "a/privkey.pem", true},
    {"*", "", true},
    {"*", "a/b", false},
    {"*/*", "a/b", true},
    {"a*b*c", "abxbxc", true},
    {"a*b*c", "abxbxcx", false},
    {"*.pem", ".pem", true},
    {"*.pem", "..data", false},
    {"..*", "..data", true},
    {"", "", true},
    {"", "a", false},
    {"?", "a", true},
    {"?", "", false},
    {"?", "/", false},
    {"a?c", "abc", true},
    {"a?c", "ac", false},
    {"[abc].pem", "b.pem", true},
    {"[abc].pem", "d.pem", false},
    {"[a-c]x", "bx", true},
    {"[a-c]x", "dx", false},
    {"[!a-c]x", "dx", true},
    {"[!a-c]x", "ax", false},
    {"[^a-c]x", "dx", true},
    {"[]a]", "]", true},
    {"[]a]", "a", true},
    {"[!]]", "]", false},
    {"[!]]", "x", true},
    {"[a-]", "-", true},
    {"[-a]", "-", true},
    {"[", "[", true},
    {"[a", "[a", true},
    {"[a", "a", false},
    {"a[/]b", "a/b", false},
    {"\\*", "*", true},
    {"\\*", "a", false},
    {"[\\]]", "]", true},
    {"\\", "\\", false},  // nothing after the escape
    {"a\\", "a", false},
    {"0123abcd.[0-9]", "0123abcd.0", true},
    {"*.r[0-9]", "9d66eef0.r0", true},
    {"*x", std::string(200, 'a'), false},
    {"*a*a*a*a*a*x", std::string(200, 'a'), false},
};

TEST(GlobMatch, Cases) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pattern + " on " + c.text);
    EXPECT_EQ(report::glob_match(c.pattern, c.text), c.matches);
  }
}

#if __has_include(<fnmatch.h>)
// The matcher is ours on every platform; where fnmatch(3) exists, the two
// agree on every case but a "/" inside a set, which the C libraries do not
// read alike.
TEST(GlobMatch, AgreesWithFnmatch) {
  for (const Case& c : kCases) {
    if (c.pattern.find("[/]") != std::string::npos) {
      continue;
    }
    SCOPED_TRACE(c.pattern + " on " + c.text);
    EXPECT_EQ(fnmatch(c.pattern.c_str(), c.text.c_str(), FNM_PATHNAME) == 0,
              c.matches);
  }
}
#endif

}  // namespace
