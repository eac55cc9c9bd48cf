// Long runs of base64 in a YAML or JSON text, set aside before the parser
// reads it: the parser spends its time per byte, and a Secret's bytes are
// nearly all base64, which YAML gives no structure to. Each run becomes a
// short token of letters and digits; the parser builds the same tree with
// shorter scalars, and the runs are put back into the scalars that hold
// tokens. Nothing here prints.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace certcheck {

// Runs shorter than this are left to the parser: a PEM line is 64.
constexpr size_t kBase64RunMinimum = 64;

struct Base64Shortcut {
  struct Run {
    std::uint32_t at = 0, size = 0;  // in the original text
    std::uint32_t token_at = 0;      // in the shortened text
  };
  std::string_view original;
  std::string text;    // what the parser reads; empty when no run was set aside
  std::string prefix;  // a token is the prefix and the run's index
  std::vector<Run> runs;

  bool active() const { return !runs.empty(); }
  // holds_token returns true when a scalar's value holds a token.
  bool holds_token(std::string_view value) const;
  // restore appends the value to out with each token replaced by its run.
  void restore(std::string_view value, std::string& out) const;
  // original_offset returns where an offset of the shortened text was in
  // the original (a token's start for an offset inside it).
  size_t original_offset(size_t offset) const;
};

// set_aside_base64 returns the runs of at least the minimum set aside, or
// none when the text could make the parser join a token with other
// characters or split one: a double-quoted escape that gives a letter or a
// digit, an escaped line break, a NUL byte, an encoding other than UTF-8. A run
// is left in place inside an anchor, alias or tag (the word it is in has a
// '&', '*' or '!' before it) and after a byte that is not ASCII.
Base64Shortcut set_aside_base64(std::string_view text,
                                size_t minimum = kBase64RunMinimum);

}  // namespace certcheck
