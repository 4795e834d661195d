// The drawings of the group code symbols on a real canvas (an offscreen GL context): what paints, how it
// scales, and what the moon's cut-out lets through.
#include "shell/friends/code_symbols.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "kit/test_canvas.h"

namespace qavrin {
namespace {

using namespace testing_canvas;

class CodeSymbolsPaint : public testing::Test {
 protected:
  static void SetUpTestSuite() { _oc.open(); }
  static void TearDownTestSuite() { _oc.close(); }
  void SetUp() override { ASSERT_TRUE(_oc.is_open()) << "no GL context"; }

  // The vertices that drawing symbol `index` adds to a frame.
  int vertices_of(int index) {
    Canvas& canvas = _oc.begin({100, 100});
    const int before = canvas.stats().vertices;
    CodeSymbols::draw(canvas, index, {50, 50}, 40);
    const int added = canvas.stats().vertices - before;
    _oc.finish();
    return added;
  }
  // What a control's own drawing paints on black at the top-left of a target of `size`.
  Image paint(qv::ui::Control& control, Vec2i size) {
    control.on_draw(_oc.begin(size));
    return _oc.finish();
  }

  static inline OffscreenCanvas _oc;
};

// Pixels that any colour channel lights, for drawings in colours on black.
InkBox lit_box(const Image& image) {
  InkBox box;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const uint8_t* px = image.row(y) + 4 * x;
      if (std::max({px[0], px[1], px[2]}) <= 60) continue;
      box.left = std::min(box.left, x);
      box.right = std::max(box.right, x);
      box.top = std::min(box.top, y);
      box.bottom = std::max(box.bottom, y);
    }
  }
  return box;
}

TEST_F(CodeSymbolsPaint, OnlyTheSixteenSymbolsPaint) {
  EXPECT_EQ(vertices_of(-1), 0);
  EXPECT_EQ(vertices_of(16), 0);
  EXPECT_EQ(vertices_of(1000), 0);
  for (int i = 0; i < 16; ++i)
    EXPECT_GT(vertices_of(i), 0) << i;

  auto blank = CodeSymbols::view(16, 40);
  Canvas& canvas = _oc.begin({40, 40});
  blank->on_draw(canvas);
  EXPECT_EQ(canvas.stats().vertices, 0);
  _oc.finish();
}

TEST_F(CodeSymbolsPaint, EveryDrawingScalesWithTheRadius) {
  for (int i = 0; i < 16; ++i) {
    SCOPED_TRACE(CodeSymbols::NAMES[i]);
    const Vec2 c{120, 120};
    CodeSymbols::draw(_oc.begin({240, 240}), i, c, 12.5f);
    const InkBox small = lit_box(_oc.finish());
    CodeSymbols::draw(_oc.begin({240, 240}), i, c, 50);
    const InkBox large = lit_box(_oc.finish());
    ASSERT_FALSE(small.is_empty());
    ASSERT_FALSE(large.is_empty());
    // Inside the design box, and the same box four times larger.
    EXPECT_GE(large.left, 120 - 50 - 1);
    EXPECT_LE(large.right, 120 + 50);
    EXPECT_GE(large.top, 120 - 50 - 1);
    EXPECT_LE(large.bottom, 120 + 50);
    const float tolerance = 6;
    EXPECT_NEAR(large.left - c.x, 4 * (small.left - c.x), tolerance);
    EXPECT_NEAR(large.right + 1 - c.x, 4 * (small.right + 1 - c.x), tolerance);
    EXPECT_NEAR(large.top - c.y, 4 * (small.top - c.y), tolerance);
    EXPECT_NEAR(large.bottom + 1 - c.y, 4 * (small.bottom + 1 - c.y), tolerance);
  }
}

TEST_F(CodeSymbolsPaint, AViewWiderThanTallDrawsWithHalfItsHeightCentred) {
  auto view = CodeSymbols::view(12, 40);  // the cookie: one disc of radius 40 of 50
  EXPECT_EQ(view->custom_minimum_size(), (Vec2{40, 40}));
  EXPECT_EQ(view->mouse_filter(), qv::ui::MouseFilter::Ignore);
  view->set_anchors_and_offsets_preset(qv::ui::Preset::FullRect);
  qv::ui::layout_control(*view, {200, 80});
  ASSERT_EQ(view->size(), (Vec2{200, 80}));
  const InkBox box = lit_box(paint(*view, {200, 80}));
  ASSERT_FALSE(box.is_empty());
  // Radius 40 (half of 80) gives a cookie of radius 32 about (100, 40).
  EXPECT_NEAR((box.left + box.right + 1) / 2.0, 100, 1.5);
  EXPECT_NEAR((box.top + box.bottom + 1) / 2.0, 40, 1.5);
  EXPECT_NEAR(box.right + 1 - box.left, 64, 2);
  EXPECT_NEAR(box.bottom + 1 - box.top, 64, 2);
}

TEST_F(CodeSymbolsPaint, TheMoonsCutOutShowsTheSurfaceUnderIt) {
  // On white, as on a light keypad button. Radius 100 about (120, 120): k is 2.
  CodeSymbols::draw(_oc.begin({240, 240}, colors::WHITE), 13, {120, 120}, 100);
  const Image image = _oc.finish();
  const auto expect_colour = [&](int x, int y, std::uint32_t hex) {
    const uint8_t* px = image.row(y) + 4 * x;
    for (int c = 0; c < 3; ++c)
      EXPECT_NEAR(px[c], (hex >> (16 - 8 * c)) & 0xff, 2) << x << "," << y << " channel " << c;
  };
  // The middle of the bite, (16, -8), inside the moon's disc: the surface, not a dark disc.
  expect_colour(152, 104, 0xffffff);
  // Near the bite's edge at (-12, -8), still inside the moon's disc.
  expect_colour(96, 104, 0xffffff);
  // The crescent's thick part on the left, in cream.
  expect_colour(60, 120, 0xffe9a8);
  expect_colour(120, 120 + 2 * 30, 0xffe9a8);
}

TEST_F(CodeSymbolsPaint, ARowShowsOnlyTheSymbolsOfItsCodeInOrder) {
  auto row = CodeSymbols::row("aB3c", 56);
  EXPECT_EQ(row->separation(), 8);
  EXPECT_EQ(row->alignment(), qv::ui::BoxAlignment::Center);
  EXPECT_EQ(row->layout_direction(), qv::ui::LayoutDirection::Rtl);
  ASSERT_EQ(row->child_count(), 2);
  const int shown[] = {0, 2};
  for (int i = 0; i < 2; ++i) {
    auto* view = dynamic_cast<qv::ui::Control*>(row->child(i));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->custom_minimum_size(), (Vec2{56, 56}));
    view->set_anchors_and_offsets_preset(qv::ui::Preset::FullRect);
    qv::ui::layout_control(*view, {56, 56});
    const Image painted = paint(*view, {56, 56});
    CodeSymbols::draw(_oc.begin({56, 56}), shown[i], {28, 28}, 28);
    EXPECT_EQ(painted.pixels, _oc.finish().pixels) << i;
  }
  EXPECT_EQ(CodeSymbols::row("", 56)->child_count(), 0);
}

}  // namespace
}  // namespace qavrin
