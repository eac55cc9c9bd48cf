// The convention by which the documents' examples are found, and what their
// comparison forgives (support/doc_examples.h).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/doc_examples.h"

using test_pki::DocExample;
using test_pki::find_doc_examples;
using test_pki::normalize_output;
using test_pki::side_by_side;

namespace {

// The convention itself: what is an example, what each command shows.
TEST(DocExamplesTest, MarkedBlocksAreExamplesAndUnmarkedOnesAreFound) {
  const std::string readme =
      "<!-- example: certs -->\n```sh\n$ zarncertreport certs\nvalid\nsummary\n"
      "$ echo $?\n1\n```\n\n```sh\n$ zarncertutil validate x.pem\n```\n"
      "```sh\n# a comment, no command\nzarncertreport /srv\n```\n";
  const std::vector<DocExample> found = find_doc_examples("README.md", readme);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].fixture, "certs");
  EXPECT_EQ(found[0].line, 2);
  ASSERT_EQ(found[0].commands.size(), 2u);
  EXPECT_EQ(found[0].commands[0].line, "zarncertreport certs");
  EXPECT_EQ(found[0].commands[0].output, "valid\nsummary\n");
  EXPECT_EQ(found[0].commands[1].output, "1\n");
  EXPECT_EQ(found[1].fixture, "") << "a block with commands and no marker";
  EXPECT_EQ(found[1].commands[0].output, "");

  const std::string man =
      ".SH EXAMPLES\n.\\\" example: certs\n.nf\n.RS\n"
      "$ zarncertreport \\-\\-quiet certs\nexpired \\-1\n.RE\n.fi\n"
      ".nf\nzarncertreport /srv\n.fi\n";
  const std::vector<DocExample> in_man =
      find_doc_examples("docs/zarncertreport.1", man);
  ASSERT_EQ(in_man.size(), 1u);
  EXPECT_EQ(in_man[0].fixture, "certs");
  ASSERT_EQ(in_man[0].commands.size(), 1u);
  EXPECT_EQ(in_man[0].commands[0].line, "zarncertreport --quiet certs");
  EXPECT_EQ(in_man[0].commands[0].output, "expired -1\n");
}

// What the comparison forgives (dates, days, spans) and what it does not
// (a column that moves, a word that changes).
TEST(DocExamplesTest, NormalizingForgivesTheDateButNotTheLayout) {
  struct Case {
    const char* name;
    const char* shown;
    const char* printed;
    bool same;
  };
  static const Case kCases[] = {
      {"days_and_time", "valid               365 2027-12-18T05:55:30Z a:1\n",
       "valid                 9 2026-12-28T01:02:03Z a:1\n", true},
      {"column_moved", "valid               365 2027-12-18T05:55:30Z a:1\n",
       "valid              365 2027-12-18T05:55:30Z a:1\n", false},
      {"status_changed", "valid               365 2027-12-18T05:55:30Z a:1\n",
       "expiring            365 2027-12-18T05:55:30Z a:1\n", false},
      {"nagios_spans",
       "CRITICAL a:3: expired 12h 33m ago | 'a:3'=-45201s;2592000:;\n",
       "CRITICAL a:3: expired 12h 0m ago | 'a:3'=-43200s;2592000:;\n", true},
      {"nagios_threshold", "'a:1'=6862360s;1555200:;\n",
       "'a:1'=6862360s;1555201:;\n", false},
      {"json_days", R"({"days_left":365,"not_after":"2027-12-18T05:55:30Z"})",
       R"({"days_left":-1,"not_after":"2026-12-17T05:55:30Z"})", true},
      {"note_date", "expired 2026-12-12\n", "expired 2026-12-13\n", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(normalize_output(c.shown) == normalize_output(c.printed), c.same)
        << side_by_side(normalize_output(c.shown), normalize_output(c.printed));
  }
}

}  // namespace
