/*
 * Checks a tile's measures through a recording painter and its four looks through its styles. The
 * first test puts the tile on the screen and draws real frames, since the painter runs only on a
 * repaint; the second reads the styles of a tile that is never drawn.
 */
#include "kit/page/tile.h"

#include <gtest/gtest.h>

#include <vector>

#include "kit/palette.h"
#include "kit/test_canvas.h"
#include "kit/test_screen.h"

namespace qavrin {
namespace {

using qv::render::Canvas;
using qv::render::Vec2;
using qv::ui::ButtonState;

class TileTest : public ScreenTest {
 protected:
  static void SetUpTestSuite() { _oc.open(); }
  static void TearDownTestSuite() { _oc.close(); }
  void SetUp() override { ASSERT_TRUE(_oc.is_open()) << "no GL context"; }

  void draw_frame() {
    _oc.bind({720, 1280});
    ui.draw(_oc.canvas());
    // Reading the pixels back waits for the draw to finish.
    const auto frame = _oc.target().read_pixels();
    ASSERT_TRUE(frame.has_value()) << frame.error().message;
  }

  static inline testing_canvas::OffscreenCanvas _oc;
};

// The centre and radius handed to the painter in one call.
struct Paint {
  Vec2 c;
  float r;
};

TEST_F(TileTest, WordBelowAndIconAboveAtTheTilesSize) {
  // The painter holds this list by reference, so the list must be there at every draw.
  std::vector<Paint> paints;
  auto* tile = add(Tile::make("חברים",
                              [&](Canvas&, Vec2 c, float r) {
                                paints.push_back({c, r});
                              },
                              {230, 220}));
  draw_frame();
  EXPECT_EQ(tile->size(), (Vec2{230, 220}));
  // 0.52 * 220 = 114.4, set from the height given to `make`. The pictogram's place is worked out
  // at each draw instead: 0.34 * 220 = 74.8 down, with radius 0.2 * 220 = 44.
  EXPECT_FLOAT_EQ(tile->style(ButtonState::Normal).content_margin.top, 114.4f);
  const qv::ui::Margins m = tile->style(ButtonState::Normal).content_margin;
  EXPECT_EQ((Vec2{m.left, m.right}), (Vec2{8, 8}));
  EXPECT_EQ(m.bottom, 10);
  ASSERT_EQ(paints.size(), 1u);
  EXPECT_FLOAT_EQ(paints[0].c.x, 115);
  EXPECT_FLOAT_EQ(paints[0].c.y, 74.8f);
  EXPECT_FLOAT_EQ(paints[0].r, 44);

  // Grown by its parent, it paints at its new size.
  tile->set_custom_minimum_size({300, 220});
  draw_frame();
  ASSERT_EQ(paints.size(), 2u);
  EXPECT_FLOAT_EQ(paints[1].c.x, 150);
  // The radius follows the smaller side, still 220, so widening the tile moves the centre but
  // leaves the radius alone.
  EXPECT_FLOAT_EQ(paints[1].r, 44);
}

TEST_F(TileTest, KeepsAWhiteBorderInAllFourLooks) {
  // A null painter is allowed: the tile then draws no pictogram. Size and font size are left at
  // their defaults, which the next two checks pin.
  auto tile = Tile::make("הגדרות", nullptr);
  EXPECT_EQ(tile->custom_minimum_size(), (Vec2{210, 200}));
  EXPECT_EQ(tile->font_size(), 32);
  const struct {
    ButtonState state;
    qv::render::Color face;
  } looks[] = {
      {ButtonState::Normal, palette::BUTTON_PINK},
      {ButtonState::Hover, palette::HOVER_PINK},
      {ButtonState::Pressed, palette::PRESSED_PINK},
      {ButtonState::Disabled, palette::DISABLED_FACE},
  };
  for (const auto& look : looks) {
    EXPECT_EQ(tile->style(look.state).bg_color, look.face);
    EXPECT_EQ(tile->style(look.state).border_color, palette::WHITE);
  }
  EXPECT_EQ(tile->press_feedback(), qv::ui::PressFeedback::On) << "a tile taps like every kit button";
}

}  // namespace
}  // namespace qavrin
