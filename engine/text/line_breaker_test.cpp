#include "engine/text/line_breaker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv::text {
namespace {

// ASCII text where every character is its own 10-wide cluster, except that '~' joins the character before it
// (a stand-in for a combining mark) and adds nothing to the width.
std::vector<std::string> wrap(const std::string& text, float width) {
  std::vector<uint32_t> cps(text.begin(), text.end());
  std::vector<float> advance(cps.size(), 10.0f);
  std::vector<uint8_t> starts(cps.size(), 1);
  for (size_t i = 0; i < cps.size(); ++i) {
    if (cps[i] == '~') advance[i] = 0, starts[i] = 0;
  }
  std::vector<std::string> lines;
  for (const LineRange& r : break_lines(cps, advance, starts, width))
    lines.push_back(text.substr(r.start, r.end - r.start));
  return lines;
}

TEST(LineBreaker, BreaksWhereAllowed) {
  using Lines = std::vector<std::string>;
  struct Case {
    std::string text;
    float width;
    Lines lines;
  };
  const Case cases[] = {
      {"aaa bbb ccc", 1000, {"aaa bbb ccc"}},
      {"aaa bbb ccc", 70, {"aaa bbb ", "ccc"}},  // exactly fits
      {"aaa bbb ccc", 69, {"aaa ", "bbb ", "ccc"}},
      {"aaa    bbb", 30, {"aaa    ", "bbb"}},          // spaces hang past the edge
      {"aaaaaaaaaa", 30, {"aaa", "aaa", "aaa", "a"}},  // a word longer than a line
      {"ab cdefgh", 40, {"ab ", "cdef", "gh"}},
      {"ab-cd", 40, {"ab-", "cd"}},    // after a hyphen between letters
      {"ab -5", 40, {"ab ", "-5"}},    // a minus sign is not a hyphen to break after
      {"a~b~c~", 20, {"a~b~", "c~"}},  // never inside a cluster
      {"ab", 0, {"a", "b"}},           // at least one cluster per line
      {"", 100, {""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.text << "\" at " << c.width);
    EXPECT_EQ(wrap(c.text, c.width), c.lines);
  }
}

TEST(LineBreaker, TrimsOnlyTrailingSpaces) {
  const std::string text = " ab  ";
  std::vector<uint32_t> cps(text.begin(), text.end());
  EXPECT_EQ(trim_trailing_spaces(cps, {0, 5}), 3);
  EXPECT_EQ(trim_trailing_spaces(cps, {3, 5}), 3);
  EXPECT_EQ(trim_trailing_spaces(cps, {0, 1}), 0);
}

}  // namespace
}  // namespace qv::text
