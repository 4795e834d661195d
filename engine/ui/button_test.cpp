#include "engine/ui/button.h"

#include "engine/ui/box_container.h"
#include "engine/ui/check_box.h"
#include "engine/ui/scroll_container.h"
#include "engine/ui/test_ui.h"

namespace qv::ui {
namespace {

class ButtonTest : public UiTest {
 protected:
  void SetUp() override {
    button = add(std::make_unique<Button>("לחצו"));
    button->set_position({100, 100});
    button->set_size({230, 84});
    ui.layout();
  }
  void TearDown() override { Button::set_press_feedback_hook(nullptr); }

  Button* button = nullptr;
};

TEST_F(ButtonTest, PressDownFiresAtOnceAndTheClickOnRelease) {
  Count down(button->button_down);
  Count clicks(button->pressed);
  touch({150, 140}, true);
  EXPECT_EQ(down.n, 1);
  EXPECT_EQ(clicks.n, 0);
  EXPECT_TRUE(button->is_pressed());
  EXPECT_EQ(button->state(), ButtonState::Pressed);
  touch({150, 140}, false);
  EXPECT_EQ(clicks.n, 1);
  EXPECT_FALSE(button->is_pressed());
}

TEST_F(ButtonTest, AReleaseOutsideDoesNotClick) {
  Count down(button->button_down);
  Count up(button->button_up);
  Count clicks(button->pressed);
  touch({150, 140}, true);
  drag({600, 900});
  EXPECT_FALSE(button->is_pressed());  // held, but the finger is off it
  EXPECT_EQ(ui.pointer_holder(0), button);
  touch({600, 900}, false);  // the release goes to the holder, far from the button
  EXPECT_EQ(down.n, 1);
  EXPECT_EQ(up.n, 1);
  EXPECT_EQ(clicks.n, 0);
  // Dragging back on before letting go clicks.
  mouse({150, 140}, true);
  move({600, 900});
  move({160, 150});
  mouse({160, 150}, false);
  EXPECT_EQ(clicks.n, 1);
}

TEST_F(ButtonTest, TheFeedbackHookRunsOnPressDownOnlyWhereAsked) {
  int feedback = 0;
  Button::set_press_feedback_hook([&](Button&) { feedback++; });
  touch({150, 140}, true);
  touch({150, 140}, false);
  EXPECT_EQ(feedback, 0);  // PressFeedback::Off by default: a plain tap area plays nothing
  button->set_press_feedback(PressFeedback::On);
  Count clicks(button->pressed);
  touch({150, 140}, true);
  EXPECT_EQ(feedback, 1);  // at once, before any release
  touch({700, 1200}, false);
  EXPECT_EQ(feedback, 1);
  EXPECT_EQ(clicks.n, 0);
}

TEST_F(ButtonTest, OnlyTheLeftMouseButtonPresses) {
  Count clicks(button->pressed);
  mouse({150, 140}, true, 3);
  mouse({150, 140}, false, 3);
  EXPECT_EQ(clicks.n, 0);
  mouse({150, 140}, true, 1);
  mouse({150, 140}, false, 1);
  EXPECT_EQ(clicks.n, 1);
}

TEST_F(ButtonTest, TwoFingersPressTwoButtons) {
  auto* other = add(std::make_unique<Button>("שני"));
  other->set_position({400, 100});
  other->set_size({230, 84});
  ui.layout();
  Count a(button->pressed);
  Count b(other->pressed);
  touch({150, 140}, true, 0);
  touch({450, 140}, true, 1);
  touch({150, 140}, true, 2);  // a second finger on a held button is taken, and ignored
  touch({450, 140}, false, 1);
  touch({150, 140}, false, 2);
  touch({150, 140}, false, 0);
  EXPECT_EQ(a.n, 1);
  EXPECT_EQ(b.n, 1);
}

TEST_F(ButtonTest, ADisabledButtonCoversButDoesNotPress) {
  button->set_disabled(true);
  Count down(button->button_down);
  EXPECT_TRUE(tap({150, 140}));
  EXPECT_EQ(down.n, 0);
  EXPECT_EQ(button->state(), ButtonState::Disabled);
}

TEST_F(ButtonTest, ButtonsNeverTakeFocus) {
  tap({150, 140});
  EXPECT_EQ(ui.focused(), nullptr);
  EXPECT_EQ(button->focus_mode(), FocusMode::None);
}

TEST_F(ButtonTest, ACheckBoxTogglesOnAClick) {
  auto* box = add(std::make_unique<CheckBox>("קול"));
  box->set_position({100, 400});
  box->set_size({300, 60});
  ui.layout();
  std::vector<bool> seen;
  box->toggled.connect(*box, [&](bool on) { seen.push_back(on); });
  tap({120, 420});
  tap({120, 420});
  touch({120, 420}, true);
  touch({700, 1000}, false);
  EXPECT_EQ(seen, (std::vector<bool>{true, false}));
  EXPECT_FALSE(box->is_checked());
}

}  // namespace
}  // namespace qv::ui
