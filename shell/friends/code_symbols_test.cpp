// The conversions between symbol indexes and the letters of a group join code.
#include "shell/friends/code_symbols.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace qavrin {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

TEST(CodeSymbols, ToCodeTruncatesAndClampsEveryIndex) {
  struct Case {
    std::vector<double> indexes;
    const char* code;
  };
  const Case cases[] = {
      {{2, 3, 4, 5, 6}, "cdefg"},
      {{0, 15}, "ap"},
      {{16}, "p"},
      {{99}, "p"},
      {{-1}, "a"},
      {{-0.5}, "a"},
      {{3.7}, "d"},
      {{15.99}, "p"},
      {{NaN}, "a"},
      {{INF}, "p"},
      {{-INF}, "a"},
      {{1e300}, "p"},
      {{-1e300}, "a"},
      {{}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(CodeSymbols::to_code(c.indexes), c.code);
  }
}

// The int overload needs no truncation, so its edge cases are the two ends of the type: the
// largest int gives "p" and the smallest gives "a".
TEST(CodeSymbols, ToCodeClampsEveryIntIndex) {
  struct Case {
    std::vector<int> indexes;
    const char* code;
  };
  const Case cases[] = {
      {{2, 3, 4, 5, 6}, "cdefg"},
      {{0, 15}, "ap"},
      {{16, -1}, "pa"},
      {{std::numeric_limits<int>::max(), std::numeric_limits<int>::min()}, "pa"},
      {{}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(CodeSymbols::to_code(c.indexes), c.code);
  }
}

TEST(CodeSymbols, FromCodeKeepsOnlyTheSmallLettersAToP) {
  struct Case {
    const char* code;
    std::vector<int> indexes;
  };
  // The Hebrew letter is two bytes in UTF-8 and neither matches an ASCII letter, so only the "a"
  // after it counts.
  const Case cases[] = {
      {"cdefg", {2, 3, 4, 5, 6}},
      {"aBc", {0, 2}},
      {"a1-p Zq", {0, 15}},
      {"אa", {0}},
      {"", {}},
      {"QRSTUV", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(CodeSymbols::from_code(c.code), c.indexes);
  }
  // Round trip through one-letter codes. The pointer and length form a span over a single double,
  // which selects the double overload.
  for (int i = 0; i < 16; ++i) {
    const double index = i;
    EXPECT_EQ(CodeSymbols::from_code(CodeSymbols::to_code({&index, 1})), std::vector<int>{i});
  }
}

}  // namespace
}  // namespace qavrin
