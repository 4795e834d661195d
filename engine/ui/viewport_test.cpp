#include "engine/ui/viewport.h"

#include <string>
#include <utility>
#include <vector>

#include "engine/os/window_state.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas_layer.h"
#include "engine/ui/color_rect.h"
#include "engine/ui/label.h"
#include "engine/ui/line_edit.h"
#include "engine/ui/test_ui.h"
#include "engine/ui/text_block.h"

namespace qv::ui {
namespace {

class ViewportTest : public UiTest {
 protected:
  Button* button_at(Rect r, Node* parent = nullptr) {
    auto* b = add(std::make_unique<Button>("כפתור"), parent);
    b->set_position(r.position());
    b->set_size(r.size());
    return b;
  }
};

// A label lying over a button lets the touch through unless it stops it.
TEST_F(ViewportTest, ALabelOverAButtonLetsTheTouchThrough) {
  const struct {
    MouseFilter filter;
    bool reaches_button;
  } cases[] = {{MouseFilter::Ignore, true}, {MouseFilter::Pass, true}, {MouseFilter::Stop, false}};
  for (const auto& c : cases) {
    Button* button = button_at({100, 100, 200, 80});
    auto* label = add(std::make_unique<Label>("מילה"));
    label->set_position({100, 100});
    label->set_size({200, 80});
    label->set_mouse_filter(c.filter);
    ui.layout();
    Count down(button->button_down);
    Count clicks(button->pressed);
    EXPECT_TRUE(tap({150, 140}));
    EXPECT_EQ(down.n, c.reaches_button ? 1 : 0) << static_cast<int>(c.filter);
    EXPECT_EQ(clicks.n, c.reaches_button ? 1 : 0) << static_cast<int>(c.filter);
    button->queue_free();
    label->queue_free();
    tree.step(0);
  }
}

TEST_F(ViewportTest, TheTopLayerTakesTheTouchFirst) {
  // The higher layer is added first: order in the tree does not matter, the layer number does.
  auto* top = add(std::make_unique<CanvasLayer>(90));
  auto* home = add(std::make_unique<CanvasLayer>(5));
  Button* over = button_at({0, 0, 300, 300}, top);
  Button* under = button_at({0, 0, 300, 300}, home);
  Button* bare = button_at({0, 0, 300, 300});  // layer 0
  ui.layout();
  Count over_clicks(over->pressed);
  Count under_clicks(under->pressed);
  Count bare_clicks(bare->pressed);
  tap({10, 10});
  EXPECT_EQ(over_clicks.n, 1);
  EXPECT_EQ(under_clicks.n, 0);
  top->set_visible(false);
  tap({10, 10});
  EXPECT_EQ(under_clicks.n, 1);
  EXPECT_EQ(bare_clicks.n, 0);
}

TEST_F(ViewportTest, DeepestAndLastChildFirst) {
  auto* back = add_full(std::make_unique<ColorRect>());
  Button* first = button_at({0, 0, 100, 100}, back);
  Button* second = button_at({50, 50, 100, 100}, back);
  ui.layout();
  EXPECT_EQ(ui.control_at({75, 75}), second);
  EXPECT_EQ(ui.control_at({25, 25}), first);
  EXPECT_EQ(ui.control_at({500, 500}), back);
  // The background stops the touch: nothing beneath it is reached, but nothing is clicked either.
  EXPECT_TRUE(tap({500, 500}));
}

TEST_F(ViewportTest, MapsWindowPixelsToDesignPixels) {
  // A high-DPI window of 720 x 1280 window pixels, 1440 x 2560 drawable: design pixels are window pixels.
  ui.set_target({1440, 2560}, 2.0f);
  EXPECT_EQ(ui.window_to_design({100, 200}), Vec2(100, 200));
  // A window of twice the design width at scale 1, keeping the width: a design pixel is two window pixels.
  ui.set_target({1440, 2560}, 1.0f);
  EXPECT_EQ(ui.window_to_design({100, 200}), Vec2(50, 100));
  Button* b = button_at({40, 90, 20, 20});
  ui.layout();
  Count clicks(b->pressed);
  tap({100, 200});
  EXPECT_EQ(clicks.n, 1);
  EXPECT_EQ(ui.design_to_window({50, 100, 10, 10}), (Rect{100, 200, 20, 20}));
}

TEST_F(ViewportTest, AFocusedFieldMovesAboveTheVirtualKeyboard) {
  auto* field = add(std::make_unique<LineEdit>());
  field->set_position({100, 1100});
  field->set_size({400, 80});
  ui.layout();
  os::ScopedWindowInsets keyboard(std::nullopt, 500);
  ui.layout();
  EXPECT_EQ(ui.keyboard_shift(), 0);  // nothing focused
  tap({150, 1140});
  ASSERT_TRUE(field->has_focus());
  ui.layout();
  // The keyboard's top is at 1280 - 500 = 780; the field's bottom (1180) plus a gap must clear it.
  EXPECT_FLOAT_EQ(ui.keyboard_shift(), 1180 + 16 - 780);
  // Hit-testing follows what is drawn: in the window the field is now 416 higher.
  EXPECT_EQ(ui.control_at(ui.window_to_design({150, 1140 - 416})), field);
}

TEST_F(ViewportTest, HoverFollowsTheMouse) {
  Button* b = button_at({0, 0, 100, 100});
  ui.layout();
  move({50, 50});
  EXPECT_EQ(b->state(), ButtonState::Hover);
  EXPECT_EQ(ui.hovered(), b);
  move({500, 500});
  EXPECT_EQ(b->state(), ButtonState::Normal);
  EXPECT_EQ(ui.hovered(), nullptr);
}

TEST_F(ViewportTest, AFreedHolderLeavesNoCapture) {
  Button* b = button_at({0, 0, 100, 100});
  ui.layout();
  touch({50, 50}, true);
  EXPECT_EQ(ui.pointer_holder(0), b);
  b->queue_free();
  tree.step(0);
  EXPECT_EQ(ui.pointer_holder(0), nullptr);
  EXPECT_FALSE(touch({50, 50}, false));
}

TEST_F(ViewportTest, AControlThatItsOwnPressTakesOutHoldsNoPointer) {
  Button* b = button_at({0, 0, 100, 100});
  ui.layout();
  b->button_down.connect(*b, [b] { b->queue_free(); });
  EXPECT_TRUE(touch({50, 50}, true));
  EXPECT_EQ(ui.pointer_holder(0), nullptr);
  EXPECT_EQ(ui.focused(), nullptr);
}

// Two UI trees, as a second window or a test beside the app would make: nothing of one reaches the other.
TEST(TwoViewports, KeepTheirLayoutAndTextStateApart) {
  SceneTree tree_a, tree_b;
  Viewport ui_a(tree_a), ui_b(tree_b);
  auto* a = tree_a.root()->add_child(std::make_unique<Control>("A"));
  auto* b = tree_b.root()->add_child(std::make_unique<Control>("B"));
  ui_a.layout();
  ui_b.layout();
  int a_resized = 0;
  a->resized.connect(*a, [&] { ++a_resized; });
  a->set_size({40, 30});
  ui_b.layout();
  EXPECT_EQ(a_resized, 0) << "the other viewport's pass does not answer for it";
  ui_a.layout();
  EXPECT_EQ(a_resized, 1);

  EXPECT_NE(a->ui_state(), b->ui_state());
  EXPECT_NE(&a->shaper(), &b->shaper());
  Control loose("Loose");
  EXPECT_EQ(loose.ui_state(), nullptr);
  EXPECT_EQ(&loose.shaper(), &text_shaper());
}

}  // namespace
}  // namespace qv::ui
