/*
 * Runs `safe_insets` over a table of windows and compares all four insets exactly, covering
 * scaling, the minimums and missing sizes.
 */
#include "kit/page/insets.h"

#include <gtest/gtest.h>

namespace qavrin {
namespace {

using qv::render::Rect;
using qv::render::Vec2;

TEST(SafeInsets, CutOutsBecomeDesignPixelsNeverBelowTheMinimum) {
  struct Case {
    const char* name;
    Vec2 viewport;
    Vec2 window;
    Rect safe;
    Insets want;
  };
  // Safe areas are written as x, y, width, height. In the home bar case the left inset is 120 *
  // 1280 / 2560 = 60 and the bottom one (1440 - 1380) * 720 / 1440 = 30; top and right come to 0
  // and rise to 12 and 16.
  const Case cases[] = {
      {"desktop: the safe area is the whole window",
       {720, 1280},
       {720, 1280},
       {0, 0, 720, 1280},
       {16, 12, 16, 12}},
      {"phone at twice the design size, 96 px top cut-out",
       {720, 1280},
       {1440, 2560},
       {0, 96, 1440, 2464},
       {16, 48, 16, 12}},
      {"landscape with a left notch and a bottom home bar",
       {1280, 720},
       {2560, 1440},
       {120, 0, 2440, 1380},
       {60, 12, 16, 30}},
      {"right cut-out measured from the right edge",
       {1280, 720},
       {2560, 1440},
       {0, 0, 2400, 1440},
       {16, 12, 80, 12}},
      {"no window size", {720, 1280}, {0, 0}, {0, 96, 1440, 2464}, {16, 12, 16, 12}},
      {"empty safe area", {720, 1280}, {1440, 2560}, {0, 96, 0, 2464}, {16, 12, 16, 12}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(safe_insets(c.viewport, c.window, c.safe), c.want) << c.name;
}

}  // namespace
}  // namespace qavrin
