#include "kit/page/frame.h"

#include <gtest/gtest.h>

#include "engine/os/window_state.h"
#include "kit/palette.h"
#include "kit/test_screen.h"

namespace qavrin {
namespace {

using qv::render::Vec2;
using qv::ui::Margins;

// The process's window state as a phone's for the test's length.
struct PhoneWindow {
  explicit PhoneWindow(qv::os::WindowSize size, std::optional<qv::os::WindowRect> safe)
      : previous(qv::os::window_state().window_size()), insets(safe, std::nullopt) {
    qv::os::window_state().set_window_size(size);
  }
  ~PhoneWindow() { qv::os::window_state().set_window_size(previous); }

  qv::os::WindowSize previous;
  qv::os::ScopedWindowInsets insets;
};

class FrameTest : public ScreenTest {
 protected:
  qv::ui::Control* page_in_tree() {
    auto page = std::make_unique<qv::ui::Control>("Page");
    parts = Frame::build(*page, "הגדרות");
    return add(std::move(page));
  }
  FrameParts parts;
};

TEST_F(FrameTest, BuildsTheTopBarAndAScrollingBody) {
  qv::ui::Control* page = page_in_tree();
  ui.layout();
  ASSERT_TRUE(parts.top && parts.body && parts.title && parts.close && parts.margin && parts.scroll);
  EXPECT_EQ(page->size(), (Vec2{720, 1280})) << "the page fills its parent";
  EXPECT_NE(page->own_theme(), nullptr);
  EXPECT_EQ(page->find_child("Close"), parts.close);
  EXPECT_EQ(parts.close->text(), "סגירה");
  EXPECT_GE(parts.close->size().x, 170);
  EXPECT_GE(parts.close->size().y, 66);
  EXPECT_EQ(parts.title->text(), "הגדרות");
  EXPECT_EQ(parts.title->font_color(), palette::TITLE_GOLD);
  EXPECT_EQ(parts.title->font_size(), 44);
  // The title takes the rest of the row; the scroll the rest of the page, as wide as the body.
  EXPECT_FLOAT_EQ(parts.close->size().x + 12 + parts.title->size().x, 720 - 16 - 16);
  // Right to left: the close button stands at the top right, clear of the coin chip's corner.
  EXPECT_FLOAT_EQ(parts.close->global_rect().right(), 720 - 16);
  EXPECT_LT(parts.title->global_rect().right(), parts.close->global_rect().left());
  EXPECT_FLOAT_EQ(parts.scroll->global_rect().bottom(), 1280 - 12);
  EXPECT_FLOAT_EQ(parts.body->size().x, parts.scroll->size().x);
}

TEST_F(FrameTest, MarginsFollowTheSafeAreaAndMoveWhenTheDeviceTurns) {
  // A phone drawn at twice the design size with a 96-pixel notch on top.
  PhoneWindow phone({1440, 2560}, qv::os::WindowRect{0, 96, 1440, 2464});
  page_in_tree();
  ui.layout();
  EXPECT_EQ(parts.margin->margins(), (Margins{16, 48, 16, 12}));

  // Turned: the notch is now on the left, 96 window pixels of 2560 across a 1280-wide viewport.
  qv::os::window_state().set_window_size({2560, 1440});
  qv::os::window_state().set_safe_area_override(qv::os::WindowRect{96, 0, 2464, 1440});
  ui.set_design_size(qv::render::DESIGN_LANDSCAPE);
  ui.layout();
  ui.layout();
  EXPECT_EQ(parts.margin->margins(), (Margins{48, 12, 16, 12}));
}

TEST_F(FrameTest, InsetsAreCutToWholePixels) {
  // 100 window pixels of 1500 over 720 design pixels: 48.0; 50 of 2667 over 1280: 23.99...
  PhoneWindow phone({1500, 2667}, qv::os::WindowRect{100, 50, 1400, 2617});
  page_in_tree();
  ui.layout();
  EXPECT_EQ(parts.margin->margins(), (Margins{48, 23, 16, 12}));
}

TEST_F(FrameTest, WideColumnsOnlyInLandscape) {
  qv::ui::Control* page = page_in_tree();
  ui.layout();
  EXPECT_EQ(Frame::columns(*page), 2);
  EXPECT_EQ(Frame::columns(*page, 5, 3), 3);
  ui.set_design_size(qv::render::DESIGN_LANDSCAPE);
  ui.layout();
  EXPECT_EQ(Frame::columns(*page), 4);
}

}  // namespace
}  // namespace qavrin
