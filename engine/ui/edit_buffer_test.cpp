/*
 * Checks EditBuffer with no control or font around it: a table of inputs goes through clean() for
 * both kinds of buffer, then the cap, the caret and the erasing are driven by hand. Each step
 * works on the text and caret the step before left, so the order of calls inside a test matters.
 */
#include "engine/ui/edit_buffer.h"

#include <gtest/gtest.h>

namespace qv::ui {
namespace {

TEST(EditBuffer, CleansWhatComesIn) {
  struct Case {
    Lines lines;
    std::string_view in;
    std::string_view want;
  };
  const Case cases[] = {
      {Lines::One, "שלום\nעולם", "שלום עולם"},
      {Lines::One, "a\r\nb\tc", "a b c"},
      {Lines::Many, "a\r\nb\rc\nd", "a\nb\nc\nd"},
      {Lines::One,
       "a\x01\x7f"
       "b",
       "ab"},
      {Lines::One, "ok\xff\xfe!", "ok!"},  // broken bytes
      {Lines::One,
       "\xc0\xaf"
       "x",
       "x"},  // an overlong '/'
      {Lines::One,
       "\xed\xa0\x80"
       "y",
       "y"},                     // a surrogate
      {Lines::One, "\xd7", ""},  // a cut-off letter
      {Lines::One, "emoji \xf0\x9f\x98\x80", "emoji \xf0\x9f\x98\x80"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(EditBuffer(c.lines).clean(c.in), c.want) << c.in;
}

TEST(EditBuffer, TheCapCountsCodePoints) {
  EditBuffer b;
  b.set_max_length(5);
  EXPECT_TRUE(b.set_text("אבגדהוז"));
  EXPECT_EQ(b.text(), "אבגדה");
  EXPECT_EQ(b.length(), 5);
  EXPECT_EQ(b.caret(), 5);
  EXPECT_TRUE(b.insert("x"));
  EXPECT_EQ(b.length(), 5);
  // The caret stands after the second letter, so erase_before() takes that letter and leaves four
  // of the five places used.
  b.set_caret(2);
  EXPECT_TRUE(b.erase_before());
  EXPECT_EQ(b.text(), "אגדה");
  EXPECT_TRUE(b.insert("12"));  // room for one more: the "1" goes in at the caret
  EXPECT_EQ(b.text(), "א1גדה");
}

TEST(EditBuffer, InsertsAndErasesWholeCodePointsAtTheCaret) {
  EditBuffer b;
  b.set_text("אב");
  b.set_caret(1);
  b.insert("x");
  EXPECT_EQ(b.text(), "אxב");
  EXPECT_EQ(b.caret(), 2);
  EXPECT_TRUE(b.erase_after());
  EXPECT_EQ(b.text(), "אx");
  EXPECT_FALSE(b.erase_after());
  b.set_caret(0);
  EXPECT_FALSE(b.erase_before());
  // The text holds two code points here, so the lower cap cuts the x at once.
  b.set_max_length(1);
  EXPECT_EQ(b.text(), "א");
  EXPECT_EQ(b.caret(), 0);
}

}  // namespace
}  // namespace qv::ui
