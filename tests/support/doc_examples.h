// The examples of the README and the man pages that show output, found by
// their marker, and the comparison of what they show with what a run prints.
//
// The convention, in README.md: a fenced block whose lines starting with
// "$ " are commands, each followed by the lines it prints, is an example
// when the line before its opening fence is the comment
//
//     <!-- example: FIXTURE -->
//
// and, in a man page, a .nf ... .fi block whose commands start with "$ "
// after the comment line
//
//     .\" example: FIXTURE
//
// FIXTURE names the files (and servers) the test makes before it runs the
// commands in a shell. A block with "$ " lines and no marker is an error, so
// no example can be left out by forgetting its marker.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace test_pki {

struct DocCommand {
  std::string line;    // as shown, without "$ "
  std::string output;  // the lines shown under it, each with its line break
};

struct DocExample {
  std::string file;     // the document's name, as the test was given it
  int line = 0;         // of the opening fence or .nf
  std::string fixture;  // "" when the block has no marker
  std::vector<DocCommand> commands;
};

// PrintTo names an example by its document and line in a test's name.
void PrintTo(const DocExample& e, std::ostream* os);

// find_doc_examples returns the examples of a Markdown (".md") or man page
// text, in their order.
std::vector<DocExample> find_doc_examples(const std::string& file,
                                          const std::string& text);

// normalize_output replaces what differs from run to run and is not the
// example's point: timestamps and dates, days left, the spans of the Nagios
// form and its performance data's values.
std::string normalize_output(const std::string& text);

// side_by_side returns the two texts as two columns, line by line, with the
// lines that differ marked, for a failure message.
std::string side_by_side(const std::string& expected,
                         const std::string& actual);

}  // namespace test_pki
