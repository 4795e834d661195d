/*
 * Touches a seat through the UI and checks its signal, its geometry and its drawn pixels. The
 * fixture places a slot of 120 by 148 at (100, 100), which gives a disc of radius 60 centred on
 * (160, 160); the fixed coordinates in the tests follow from that, so moving or resizing the slot
 * means changing them too.
 */
#include "kit/party/slot.h"

#include <gtest/gtest.h>

#include "kit/test_canvas.h"
#include "kit/test_screen.h"
#include "kit/ui.h"

namespace qavrin {
namespace {

using qv::render::Vec2;

class SlotTest : public ScreenTest {
 protected:
  static void SetUpTestSuite() { _oc.open(); }
  static void TearDownTestSuite() { _oc.close(); }
  void SetUp() override {
    ui.set_design_size({720, 1280});
    ui.set_target({720, 1280});
    under = add(std::make_unique<qv::ui::Control>("Under"));
    under->set_anchors_and_offsets_preset(qv::ui::Preset::FullRect);
    under->set_theme(Ui::theme());
    // The parent takes no touches itself, so when touch() reports one as taken, it was the slot
    // that took it.
    under->set_mouse_filter(qv::ui::MouseFilter::Ignore);
    slot = under->add_child(std::make_unique<Slot>(4));
    slot->set_position({100, 100});
    slot->set_custom_minimum_size({120, 148});
    ui.layout();
  }

  static inline testing_canvas::OffscreenCanvas _oc;
  qv::ui::Control* under = nullptr;
  Slot* slot = nullptr;
  const Vec2 centre{160, 160};
};

TEST_F(SlotTest, AnUntouchableSlotLetsTheTapThrough) {
  Count pressed(slot->pressed);
  slot->set_state("empty", "מקום פנוי", false);
  EXPECT_FALSE(touch(centre, true));
  EXPECT_FALSE(touch(centre, false));
  EXPECT_EQ(pressed.n, 0);
}

TEST_F(SlotTest, PressedOnceOnTheReleaseWithItsIndex) {
  Count pressed(slot->pressed);
  int got = -1;
  slot->pressed.connect(*slot, [&](int i) { got = i; });
  slot->set_state("empty", "מקום פנוי", true);
  touch(centre, false);  // a release alone is not a tap
  EXPECT_EQ(pressed.n, 0);
  EXPECT_TRUE(touch(centre, true));
  EXPECT_EQ(pressed.n, 0);
  EXPECT_TRUE(slot->is_held());
  EXPECT_TRUE(touch(centre, false));
  EXPECT_EQ(pressed.n, 1);
  EXPECT_EQ(got, 4);
}

TEST_F(SlotTest, DiscGeometry) {
  const struct {
    Vec2 size;
    Vec2 center;
    float radius;
  } cases[] = {
      {{120, 148}, {60, 60}, 60},
      {{200, 148}, {100, 60}, 60},  // the height less the label's room decides
      {{80, 148}, {40, 40}, 40},
      {{80, 20}, {40, 0}, 0},  // no room for a disc
  };
  // In the last case 20 - 28 leaves -8, which is floored to radius 0 with the centre on the top
  // edge. The values are small whole numbers, so exact comparison of floats holds.
  for (const auto& c : cases) {
    const Slot::Disc d = Slot::disc(c.size);
    EXPECT_EQ(d.center, c.center);
    EXPECT_EQ(d.radius, c.radius);
  }
}

TEST_F(SlotTest, OnlyAnOpenSeatBrightensWhilePressed) {
  ASSERT_TRUE(_oc.is_open());
  // Gives the red byte of the pixel at (120, 160), 40 left of the disc's centre.
  auto shade = [&] {
    _oc.bind({720, 1280}, qv::render::colors::BLACK);
    ui.draw(_oc.canvas());
    auto image = _oc.target().read_pixels();
    // Left of the icon, inside the disc.
    return image ? static_cast<int>(image->row(160)[4 * 120]) : -1;
  };
  for (const char* kind : {"empty", "bot", "me", "blocked"}) {
    SCOPED_TRACE(kind);
    slot->set_state(kind, "x", true);
    const int idle = shade();
    touch(centre, true);
    const int held = shade();
    // Ends the press before the next kind is set: set_state() with touchable true leaves _held as
    // it is, and the next idle reading would start out pressed.
    touch(centre, false);
    if (std::string_view(kind) == "empty") {
      EXPECT_GT(held, idle + 10);
    } else {
      EXPECT_EQ(held, idle);
    }
  }
  slot->set_state("me", "אני", false);
  _oc.bind({720, 1280}, qv::render::colors::BLACK);
  ui.draw(_oc.canvas());
  auto image = _oc.target().read_pixels();
  ASSERT_TRUE(image.has_value());
  EXPECT_TRUE(write_png(*image, testing_canvas::output_path("party-slot.png")).has_value());
  // The gold disc of "me", and the label's ink near its baseline 2r + 24 below the top.
  EXPECT_GT(image->row(130)[4 * 120], 200);
  // Blanks every row outside 222 to 248, so the ink box measures the label alone: the disc ends at
  // 100 + 120 = 220 and the slot at 248.
  const testing_canvas::InkBox label = [&] {
    qv::render::Image band = *image;
    for (int y = 0; y < band.height; ++y)
      if (y < 100 + 122 || y > 100 + 148)
        std::fill_n(band.pixels.data() + 4 * y * band.width, 4 * band.width, 0);
    return testing_canvas::ink_box(band);
  }();
  ASSERT_FALSE(label.is_empty());
  // These letters have no descenders, so the lowest ink sits about on the baseline, at 244.
  EXPECT_NEAR(label.bottom, 100 + 2 * 60 + 24, 3);
}

}  // namespace
}  // namespace qavrin
