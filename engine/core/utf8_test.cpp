/*
 * Checks decoding and trimming on well-formed, malformed and empty text.
 */
#include "engine/core/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<char32_t> decode(std::string_view text) {
  std::vector<char32_t> out;
  // No increment here: next_code_point() moves `i` by at least one byte even on failure, which
  // ends the loop.
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    if (qv::utf8::next_code_point(text, i, cp)) out.push_back(cp);
  }
  return out;
}

TEST(Utf8Test, ReadsGoodSequencesAndSkipsBrokenOnes) {
  struct Case {
    std::string text;
    std::vector<char32_t> want;
  };
  // Literals are split where the next letter is a hex digit, which would otherwise extend the \x
  // escape. The surrogate case decodes to 0xD800 and the one above the range to 0x110000.
  const Case cases[] = {
      {"a\u05D0\u20AC\U0001F600", {U'a', 0x5D0, 0x20AC, 0x1F600}},
      {"\xC0\xAF"
       "b",
       {U'b'}},  // overlong "/"
      {"\xED\xA0\x80"
       "c",
       {U'c'}},  // a surrogate
      {"\xF4\x90\x80\x80"
       "d",
       {U'd'}},           // above U+10FFFF
      {"\xE2\x82", {}},   // truncated at the end
      {"\xE2x", {U'x'}},  // a lead byte without its continuation
      {"\xFF\x80"
       "e",
       {U'e'}},  // bytes that start nothing
  };
  for (const Case& c : cases)
    EXPECT_EQ(decode(c.text), c.want) << c.text;
}

TEST(Utf8Test, TrimsAsciiAndNoBreakSpaces) {
  EXPECT_EQ(qv::utf8::trimmed("  \t\u05E9\u05DD \u05D8\u05D5\u05D1\n"), "\u05E9\u05DD \u05D8\u05D5\u05D1");
  EXPECT_EQ(qv::utf8::trimmed("\u00A0\u3000ab\u202F\u2007"), "ab");
  EXPECT_EQ(qv::utf8::trimmed(" \u00A0 "), "");
  EXPECT_EQ(qv::utf8::trimmed(""), "");
}

}  // namespace
