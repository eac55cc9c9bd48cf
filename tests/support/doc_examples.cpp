/*
 * Finds the runnable examples in a README or man page and prepares their shown output for
 * comparison with a real run. find_doc_examples reads the text line by line and opens a block at a
 * fence or .nf, taking the fixture from the line just before it. Each inner line goes through
 * add_block_line; man page lines are first passed through unescape_roff, and roff requests are
 * skipped. A block is kept only if it held at least one command. normalize_output applies its
 * rewrite rules in a fixed order and then blank_days_column, and side_by_side sets expected
 * against actual for a failure message.
 */
#include "support/doc_examples.h"

#include <algorithm>
#include <regex>
#include <sstream>

namespace test_pki {
namespace {

bool starts_with(const std::string& s, const std::string& prefix) {
  // rfind from position 0 can only match at the start, so this tests for a prefix without
  // searching the rest of the string.
  return s.rfind(prefix, 0) == 0;
}

// The fixture a marker line names, or "".
std::string marker_fixture(const std::string& line, const std::string& open,
                           const std::string& close) {
  // Both markers must fit without overlapping. With an empty close, as for man pages, any line
  // starting with open qualifies and the rest of the line is the fixture.
  if (!starts_with(line, open) || line.size() < open.size() + close.size() ||
      line.compare(line.size() - close.size(), close.size(), close) != 0) {
    return "";
  }
  return line.substr(open.size(), line.size() - open.size() - close.size());
}

// What a man page line shows, for the few escapes an example uses.
std::string unescape_roff(const std::string& line) {
  static const std::pair<const char*, const char*> kEscapes[] = {
      {"\\-", "-"}, {"\\(aq", "'"}, {"\\(dq", "\""},
      {"\\&", ""},  {"\\ ", " "},   {"\\e", "\\"}};
  std::string out;
  // At each position the escapes are tried in table order. A backslash sequence not in the table
  // is copied as it is, one character at a time.
  for (size_t i = 0; i < line.size();) {
    const auto* hit = std::find_if(
        std::begin(kEscapes), std::end(kEscapes), [&](const auto& e) {
          return line.compare(i, std::char_traits<char>::length(e.first),
                              e.first) == 0;
        });
    if (hit != std::end(kEscapes)) {
      out += hit->second;
      i += std::char_traits<char>::length(hit->first);
    } else {
      out += line[i++];
    }
  }
  return out;
}

// Adds a line of a block: a command, or a line the last command printed.
void add_block_line(DocExample& example, const std::string& line) {
  // Lines that come before the first command of a block are dropped.
  if (starts_with(line, "$ ")) {
    example.commands.push_back({line.substr(2), ""});
  } else if (!example.commands.empty()) {
    example.commands.back().output += line + "\n";
  }
}

// The text form's days left, right-aligned before its notAfter, becomes a
// "D" that ends where the number ended, so a column that moves still shows.
std::string blank_days_column(const std::string& text) {
  static const std::regex kDays(R"( +-?\d+ <time>)");
  std::string out;
  auto from = text.cbegin();
  for (std::sregex_iterator it(text.begin(), text.end(), kDays), end; it != end;
       ++it) {
    const size_t width =
        static_cast<size_t>(it->length()) - std::string(" <time>").size();
    // Example: "   12 <time>" gives width 5, the part before " <time>", and becomes four spaces
    // then "D <time>", so the total length is kept.
    out.append(from, (*it)[0].first).append(width - 1, ' ').append("D <time>");
    from = (*it)[0].second;
  }
  return out.append(from, text.cend());
}

}  // namespace

void PrintTo(const DocExample& e, std::ostream* os) {
  *os << e.file << ":" << e.line;
}

std::vector<DocExample> find_doc_examples(const std::string& file,
                                          const std::string& text) {
  const bool markdown =
      file.size() > 3 && file.compare(file.size() - 3, 3, ".md") == 0;
  const std::string open = markdown ? "```" : ".nf";
  const std::string close = markdown ? "```" : ".fi";
  std::vector<DocExample> examples;
  std::istringstream in(text);
  std::string previous, line;
  bool in_block = false;
  DocExample current;
  // previous is updated after each line, so at an opening fence it holds the line right above it.
  // number counts lines from 1.
  for (int number = 1; std::getline(in, line); ++number, previous = line) {
    // Open is tested only outside a block and close only inside one, which lets Markdown use "```"
    // for both.
    if (!in_block && starts_with(line, open)) {
      in_block = true;
      current = {file,
                 number,
                 markdown ? marker_fixture(previous, "<!-- example: ", " -->")
                          : marker_fixture(previous, ".\\\" example: ", ""),
                 {}};
    } else if (in_block && starts_with(line, close)) {
      in_block = false;
      if (!current.commands.empty()) {
        examples.push_back(current);
      }
    } else if (in_block && markdown) {
      add_block_line(current, line);
    } else if (in_block && !starts_with(line, ".")) {
      // Inside a man page block, lines starting with '.' are roff requests, not shown text, and
      // are skipped.
      add_block_line(current, unescape_roff(line));
    }
  }
  return examples;
}

std::string normalize_output(const std::string& text) {
  // Order matters: full timestamps become <time> before the bare-date rule could turn their date
  // part into <date>, and blank_days_column then relies on the <time> token.
  static const std::pair<std::regex, const char*> kRules[] = {
      {std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)"), "<time>"},
      {std::regex(R"(\d{4}-\d\d-\d\d)"), "<date>"},
      {std::regex(R"("days_left":-?\d+)"), R"("days_left":<days>)"},
      // The Nagios form's spans ("10d 11h left", "12h 33m ago") and values.
      {std::regex(R"(\b\d+[dhms]( \d+[dhms])?\b)"), "<span>"},
      {std::regex(R"('=-?\d+s;)"), "'=<seconds>s;"},
  };
  std::string out = text;
  for (const auto& [pattern, replacement] : kRules) {
    out = std::regex_replace(out, pattern, replacement);
  }
  return blank_days_column(out);
}

std::string side_by_side(const std::string& expected,
                         const std::string& actual) {
  auto lines = [](const std::string& s) {
    std::vector<std::string> out;
    std::istringstream in(s);
    for (std::string l; std::getline(in, l);) {
      out.push_back(l);
    }
    return out;
  };
  const std::vector<std::string> want = lines(expected), got = lines(actual);
  // The left column is as wide as the longest expected line, and at least as wide as its header
  // "shown".
  size_t width = std::string("shown").size();
  for (const std::string& l : want) {
    width = std::max(width, l.size());
  }
  std::ostringstream out;
  out << "  " << std::string("shown").append(width - 5, ' ') << " | printed\n";
  for (size_t i = 0; i < std::max(want.size(), got.size()); ++i) {
    const std::string w = i < want.size() ? want[i] : "",
                      g = i < got.size() ? got[i] : "";
    // A line missing from either side counts as different, even when the other side's line is
    // empty.
    const bool same = i < want.size() && i < got.size() && w == g;
    out << (same ? "  " : "! ") << w << std::string(width - w.size(), ' ')
        << (same ? " | " : " ! ") << g << "\n";
  }
  return out.str();
}

}  // namespace test_pki
