/*
 * Checks append_hex against a table of byte strings, each run through one call and compared with
 * its expected text, then checks that the call adds to an existing string instead of replacing it.
 */
#include "certcheck/hex.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using certcheck::append_hex;
using certcheck::HexCase;

TEST(AppendHexTest, DigitsCaseAndSeparator) {
  using namespace std::string_literals;
  struct Case {
    const char* name;
    std::string bytes;
    HexCase letters;
    char separator;
    std::string hex;
  };
  // The s suffix on the third case keeps its leading zero byte, which a plain C string would stop
  // at, so that input is three bytes long and must give six digits.
  static const Case kCases[] = {
      {"empty", "", HexCase::upper, ':', ""},
      {"one_byte_has_no_separator", "\x0f", HexCase::upper, ':', "0F"},
      {"leading_zero_nibbles_kept", "\x00\x01\x10"s, HexCase::upper, '\0',
       "000110"},
      {"high_bytes_are_unsigned", "\x80\xff\xa5", HexCase::upper, '\0',
       "80FFA5"},
      {"lowercase", "\xab\xcd\xef", HexCase::lower, '\0', "abcdef"},
      {"separator_between_bytes_only", "\xde\xad\xbe\xef", HexCase::upper, ':',
       "DE:AD:BE:EF"},
      {"any_separator_character", "\x01\x23", HexCase::lower, ' ', "01 23"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string out;
    append_hex(out, c.bytes, c.letters, c.separator);
    EXPECT_EQ(out, c.hex);
  }
}

// It appends, so a prefix such as a serial's sign stays in front.
TEST(AppendHexTest, AppendsAfterWhatIsThere) {
  std::string out = "-";
  append_hex(out, "\x12\x34");
  EXPECT_EQ(out, "-1234");
}

}  // namespace
