/*
 * Draws icons into an offscreen canvas and checks the resulting pixels. One test runs a table of
 * icons through a shared same-shape check; the other reads the red channel at chosen points of a
 * house with its door. Both use one canvas, opened before the first test and closed after the
 * last.
 */
#include "kit/icons.h"

#include <gtest/gtest.h>

#include <functional>

#include "kit/test_canvas.h"

namespace qavrin {
namespace {

using namespace testing_canvas;

constexpr Color W = colors::WHITE;

class IconsTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { _oc.open(); }
  static void TearDownTestSuite() { _oc.close(); }
  // A fatal failure here makes GoogleTest skip the test body, so nothing draws on a canvas that
  // did not open.
  void SetUp() override { ASSERT_TRUE(_oc.is_open()) << "no GL context"; }

  static inline OffscreenCanvas _oc;
};

TEST_F(IconsTest, SameShapeAtAnyRadius) {
  struct Case {
    const char* name;
    std::function<void(Canvas&, Vec2, float)> draw;
  };
  // The star outline's width scales with r only from about r 14.3 up, where 0.14 r reaches its 2
  // pixel floor.
  const Case cases[] = {
      {"home", [](Canvas& ci, Vec2 c, float r) { Icons::home(ci, c, r, W); }},
      {"check", [](Canvas& ci, Vec2 c, float r) { Icons::check(ci, c, r, W); }},
      {"close", [](Canvas& ci, Vec2 c, float r) { Icons::close(ci, c, r, W); }},
      {"plus", [](Canvas& ci, Vec2 c, float r) { Icons::plus(ci, c, r, W); }},
      {"lock", [](Canvas& ci, Vec2 c, float r) { Icons::lock(ci, c, r, W); }},
      {"play", [](Canvas& ci, Vec2 c, float r) { Icons::play(ci, c, r, W); }},
      {"arrow_up", [](Canvas& ci, Vec2 c, float r) { Icons::arrow_up(ci, c, r, W); }},
      {"star", [](Canvas& ci, Vec2 c, float r) { Icons::star(ci, c, r, W); }},
      {"star outline", [](Canvas& ci, Vec2 c, float r) { Icons::star(ci, c, r, W, Icons::Filled::No); }},
      {"person", [](Canvas& ci, Vec2 c, float r) { Icons::person(ci, c, r, W); }},
      {"bot", [](Canvas& ci, Vec2 c, float r) { Icons::bot(ci, c, r, W, W); }},
      {"block", [](Canvas& ci, Vec2 c, float r) { Icons::block(ci, c, r, W); }},
  };
  for (const Case& c : cases)
    expect_same_shape_at_any_radius(_oc, c.name, c.draw);
}

TEST_F(IconsTest, DoorSitsAtTheBottomMiddleOfTheHouse) {
  Canvas& ci = _oc.begin({240, 240});
  Icons::home(ci, {120, 120}, 40, W);
  Icons::home_door(ci, {120, 120}, 40, colors::BLACK);
  const Image image = _oc.finish();
  const InkBox house = ink_box(image);
  // Stops here on an empty picture, since the probes below depend on the box's bottom.
  ASSERT_FALSE(house.is_empty());
  // The opening reaches the house's bottom edge in the middle, with wall on both sides of it.
  EXPECT_LT(red_at(image, 120, house.bottom), 60);
  // At r 40 a grid unit is 40/26, about 1.54 pixels: the door reaches 9.2 from the middle and the
  // body 30.8, so 22 lands on wall.
  EXPECT_GT(red_at(image, 120 - 22, house.bottom), 200);
  EXPECT_GT(red_at(image, 120 + 22, house.bottom), 200);
  // Above the door the body is solid again.
  EXPECT_GT(red_at(image, 120, 128), 200);
}

}  // namespace
}  // namespace qavrin
