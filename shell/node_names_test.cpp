/*
 * Feeds fixed texts to NodeNames::piece and make and compares exact results: first what is dropped
 * and what stays, then how a long text is cut.
 */
#include "shell/node_names.h"

#include <gtest/gtest.h>

#include <string>

namespace qavrin {
namespace {

TEST(NodeNames, ServerTextsBecomeOnePieceOfANodePath) {
  struct Case {
    std::string text;
    std::string piece;
  };
  // The broken UTF-8 case adds its "c" separately, since a hex escape swallows every hex digit
  // after it and would take the letter as part of the number.
  const Case cases[] = {
      {"kn0000000001", "kn0000000001"},
      {"נועה7", "נועה7"},
      {"a/b:c.d e", "abcde"},
      {"../../Shell", "Shell"},
      {"נו\u200fעה\u202e", "נועה"},                 // direction marks would make two names look alike
      {"x\n\ty\x7f", "xy"},                         // controls
      {std::string("ab\xff\xfe", 4) + "c", "abc"},  // broken UTF-8
      {"\xd7", ""},                                 // a sequence cut short
      {"שם־משפחה", "שםמשפחה"},                      // maqaf
      {"snake_case-id", "snake_case-id"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NodeNames::piece(c.text), c.piece) << c.text;
  }
  EXPECT_EQ(NodeNames::make("Sugg_", "נועה7"), "Sugg_נועה7");
}

TEST(NodeNames, LongTextsAreCutInCodePoints) {
  std::string hebrew;
  for (int i = 0; i < 40; ++i)
    hebrew += "א";
  const std::string piece = NodeNames::piece(hebrew);
  // Of the 40 letters 32 are kept, at two bytes each, which makes 64 bytes.
  EXPECT_EQ(piece.size(), 2 * NodeNames::MAX_PIECE_CODE_POINTS) << "whole letters, never half of one";
}

}  // namespace
}  // namespace qavrin
