// The YAML reader with long base64 runs set aside: every text must read as
// it reads without the shortcut, tree for tree, fault for fault.
#include "certcheck/yaml_shortcut.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "certcheck/yaml_tree.h"

namespace {

using certcheck::kBase64RunMinimum;

// Base64 characters, n of them, different for each seed.
std::string run(size_t n, unsigned seed = 1) {
  // 64 characters, so the index taken mod 64 covers every base64 character.
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // The seed is spread by a multiply, then each step is a linear congruential update that wraps
  // mod 2^32; bits 16 and up are used because the low bits of such a step repeat quickly. The
  // output is the same on every run.
  unsigned x = seed * 2654435761U + 1;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245U + 12345U;
    out += kAlphabet[(x >> 16) % 64];
  }
  return out;
}

// The PEM lines of a block scalar, indented.
std::string pem_lines(const std::string& indent, size_t lines) {
  std::string out;
  for (size_t i = 0; i < lines; ++i) {
    // Each line is 64 characters like a PEM body, seeded i + 7 so that no line repeats another.
    out += indent + run(64, static_cast<unsigned>(i) + 7) + "\n";
  }
  return out;
}

// What one read gives: the result of for_each_yaml_document, its fault message, and an outline of
// each document in order.
struct Read {
  bool read = false;
  std::string fault;
  std::vector<std::string> documents;
};

// The test reads each text twice, once with kBase64RunMinimum and once with 0, and takes the read
// with 0 as the one without the shortcut.
Read read(const std::string& text, size_t minimum) {
  Read r;
  r.read = certcheck::for_each_yaml_document(
      text,
      [&](const certcheck::YamlDocument& doc) {
        r.documents.push_back(certcheck::yaml_outline(doc));
      },
      r.fault, minimum);
  return r;
}

struct Case {
  const char* name;
  std::string text;
  bool set_aside;  // whether the shortcut has runs to set aside
};

std::vector<Case> cases() {
  // Distinct seeds keep the runs apart, and c's 1200 characters make it longer than a simple key
  // may be.
  const std::string a = run(300, 1), b = run(300, 2), c = run(1200, 3);
  return {
      {"plain", "data:\n  tls.crt: " + a + "\n  tls.key: " + b + "\n", true},
      {"double-quoted", "data: {\"tls.crt\": \"" + a + "\"}\n", true},
      {"single-quoted", "data:\n  k: '" + a + "'\n", true},
      {"a plain scalar folded over lines",
       "k: " + a + "\n  " + b + "\n\n  " + c + "\nnext: x\n", true},
      {"a double-quoted scalar folded over lines",
       "k: \"" + a + "\n   " + b + "\"\n", true},
      {"a literal block of PEM lines",
       "stringData:\n  tls.crt: |\n    -----BEGIN CERTIFICATE-----\n" +
           pem_lines("    ", 5) + "    " + run(20) +
           "\n    -----END CERTIFICATE-----\n",
       true},
      {"a folded block", "k: >-\n  " + a + "\n  " + b + "\n", true},
      {"a comment", "# " + a + "\nk: v # " + b + "\n", true},
      {"several documents",
       "---\nk: " + a + "\n---\n- " + b + "\n- " + a + "\n...\n--- " + c + "\n",
       true},
      {"a text holding the token's prefix",
       "Zcuaa: Zcuaa0 Zcuab1\nk: " + a + "\n", true},
      {"JSON with escaped slashes",
       "{\"data\": {\"k\": \"" + a.substr(0, 100) + "\\/" + a.substr(100) +
           "\\/" + b + "\"}}\n",
       true},
      {"a run of exactly the minimum", "k: " + run(kBase64RunMinimum) + "\n",
       true},
      {"a run one short of the minimum",
       "k: " + run(kBase64RunMinimum - 1) + "\n", false},
      {"a run in a key, short enough", "k:\n  " + a + ": v\n", true},
      {"a run in a key longer than a simple key may be", "k:\n  " + c + ": v\n",
       true},
      {"a run in a flow key", "{[" + a + "]: v, w: " + b + "}\n", true},
      {"an anchor and alias named by runs",
       "a: &" + a + " x\nb: *" + a + "\nc: " + b + "\n", true},
      {"a tag of a run", "a: !" + a + " x\nb: " + b + "\n", true},
      {"an escape giving a letter", "a: \"\\x41" + a + "\"\n", false},
      {"an escape giving a digit after a run", "a: \"" + a + "\\u0031\"\n",
       false},
      {"an escaped line break", "a: \"" + a + "\\\n  " + b + "\"\n", false},
      {"an escape giving no letter", "a: \"" + a + "\\u003c\\n\"\n", true},
      // The escape's letter starts the run: left in place.
      {"a run right after a backslash", "a: \"\\n" + a + "\\t" + b + "\"\n",
       false},
      {"a run after a byte outside ASCII", "a: \xC3" + a + "\n", false},
      {"a fault after a run on its line", "a: " + a + "\nb: " + b + " ]\n",
       true},
      {"a fault after a run in a flow map", "{a: " + a + ", b: }}\n", true},
  };
}

// The shortcut may change only speed: success, fault text and every document's outline must match
// the plain read.
TEST(YamlShortcut, ReadsEveryTextAsTheTextReads) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(certcheck::set_aside_base64(c.text).active(), c.set_aside);
    const Read with = read(c.text, kBase64RunMinimum),
               without = read(c.text, 0);
    EXPECT_EQ(with.read, without.read);
    EXPECT_EQ(with.fault, without.fault);
    EXPECT_EQ(with.documents, without.documents);
    // A read that succeeds gives at least one document.
    EXPECT_FALSE(without.documents.empty() && without.read);
  }
}

TEST(YamlShortcut, SetsAsideWhatItReplaces) {
  const std::string a = run(300), text = "k: " + a + "\nj: " + a + "x\n";
  const certcheck::Base64Shortcut cut = certcheck::set_aside_base64(text);
  // "x" is a base64 character, so the second run takes it in and the two runs differ.
  ASSERT_EQ(cut.runs.size(), 2u);
  // Each run becomes the prefix followed by its index, in order of appearance.
  EXPECT_EQ(cut.text, "k: " + cut.prefix + "0\nj: " + cut.prefix + "1\n");
  EXPECT_EQ(cut.original_offset(0), 0u);
  // An offset inside a token maps back to its run's start, here 3, just after "k: ".
  EXPECT_EQ(cut.original_offset(cut.runs[0].token_at + 1), 3u);
  EXPECT_EQ(cut.original_offset(cut.text.find("\nj")), text.find("\nj"));
  std::string restored;
  // Tokens are restored in whatever order they appear, not only in the order they were made.
  cut.restore(cut.prefix + "1 and " + cut.prefix + "0", restored);
  EXPECT_EQ(restored, a + "x and " + a);

  // A prefix the text holds is not taken.
  const std::string held = "Zcuaa " + text;
  // A text that already holds a candidate prefix gets another, so no token can be mistaken for
  // text.
  EXPECT_NE(certcheck::set_aside_base64(held).prefix, "Zcuaa");
}

}  // namespace
