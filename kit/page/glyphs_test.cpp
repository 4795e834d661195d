/*
 * Draws the glyphs offscreen and checks them by their pixels. One test runs each glyph through the
 * shared same-shape check; the other samples two points to tell the speaker's two states apart.
 * Both use one canvas, opened once for the suite, so a picture must be finished before the next is
 * begun.
 */
#include "kit/page/glyphs.h"

#include <gtest/gtest.h>

#include <functional>

#include "kit/test_canvas.h"

namespace qavrin {
namespace {

using namespace testing_canvas;

constexpr Color W = colors::WHITE;

class GlyphsTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { _oc.open(); }
  static void TearDownTestSuite() { _oc.close(); }
  void SetUp() override { ASSERT_TRUE(_oc.is_open()) << "no GL context"; }

  static inline OffscreenCanvas _oc;
};

TEST_F(GlyphsTest, SameShapeAtAnyRadius) {
  struct Case {
    const char* name;
    std::function<void(Canvas&, Vec2, float)> draw;
  };
  // Gear and captions get white for their second colour too, so hole and text lines merge into the
  // shape and only the silhouette counts.
  const Case cases[] = {
      {"gear", [](Canvas& ci, Vec2 c, float r) { Glyphs::gear(ci, c, r, W, W); }},
      {"speaker", [](Canvas& ci, Vec2 c, float r) { Glyphs::speaker(ci, c, r, W); }},
      {"speaker off", [](Canvas& ci, Vec2 c, float r) { Glyphs::speaker(ci, c, r, W, Glyphs::Sound::Off); }},
      {"note", [](Canvas& ci, Vec2 c, float r) { Glyphs::note(ci, c, r, W); }},
      {"bubble", [](Canvas& ci, Vec2 c, float r) { Glyphs::bubble(ci, c, r, W); }},
      {"captions", [](Canvas& ci, Vec2 c, float r) { Glyphs::captions(ci, c, r, W, W); }},
      {"logout", [](Canvas& ci, Vec2 c, float r) { Glyphs::logout(ci, c, r, W); }},
      {"key", [](Canvas& ci, Vec2 c, float r) { Glyphs::key(ci, c, r, W); }},
      {"parents", [](Canvas& ci, Vec2 c, float r) { Glyphs::parents(ci, c, r, W); }},
      {"friends", [](Canvas& ci, Vec2 c, float r) { Glyphs::friends(ci, c, r, W); }},
      {"back", [](Canvas& ci, Vec2 c, float r) { Glyphs::back(ci, c, r, W); }},
  };
  for (const Case& c : cases)
    expect_same_shape_at_any_radius(_oc, c.name, c.draw);
}

TEST_F(GlyphsTest, MutedSpeakerDrawsACrossInsteadOfArcs) {
  // At r 40 about (120, 120): a point on the outer sound arc, and the middle of where the cross goes.
  const int arc_x = 143, arc_y = 143, cross_x = 145, cross_y = 120;
  // The arcs are centred on (118, 120). The first point is about 34 away, the outer radius 0.85 *
  // 40; the second is 27 away, between the inner stroke's edge at 22.8 and the outer's at 31.2.
  // The cross is centred on x = 120 + 0.62 * 40 = 144.8.
  Glyphs::speaker(_oc.begin({240, 240}), {120, 120}, 40, W, Glyphs::Sound::On);
  const Image on = _oc.finish();
  Glyphs::speaker(_oc.begin({240, 240}), {120, 120}, 40, W, Glyphs::Sound::Off);
  const Image off = _oc.finish();
  EXPECT_GT(red_at(on, arc_x, arc_y), 200);
  EXPECT_LT(red_at(on, cross_x, cross_y), 60);
  EXPECT_LT(red_at(off, arc_x, arc_y), 60);
  EXPECT_GT(red_at(off, cross_x, cross_y), 200);
}

}  // namespace
}  // namespace qavrin
