/*
 * Sends single finger events through the UI to an exit button that lies over a full-size game
 * button. Counters on both `pressed` signals tell which of the two reacted, and the recorded sound
 * names show how often "back" played. A last test changes the window's size and insets to check
 * the placing.
 */
#include "shell/exit_btn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "engine/audio/audio_server.h"
#include "engine/os/window_state.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas_layer.h"
#include "kit/sfx.h"
#include "kit/test_screen.h"

namespace qavrin {
namespace {

using qv::render::Vec2;

class ExitBtnTest : public ScreenTest {
 protected:
  void SetUp() override {
    // A game's own button lies under the exit button.
    game_button = add(std::make_unique<qv::ui::Button>("לחיצה"));
    // Covers the whole screen, so a touch that slips past the exit button shows up in
    // game_pressed.
    game_button->set_anchors_and_offsets_preset(qv::ui::Preset::FullRect);
    game_pressed = std::make_unique<Count>(game_button->pressed);
    layer = add(std::make_unique<qv::ui::CanvasLayer>(90));
  }
  ExitBtn* make() {
    auto* b = layer->add_child(std::make_unique<ExitBtn>());
    // Each new button gets a new counter, so counts start from 0 again.
    fired = std::make_unique<Count>(b->pressed);
    ui.layout();
    return b;
  }
  // Unlike a full tap, this sends one half of a touch, so presses and releases of several fingers
  // can interleave. The result tells whether the UI took the event.
  bool finger(int index, Vec2 p, bool pressed) {
    qv::InputEvent e;
    e.type = qv::InputEvent::Type::Touch;
    e.index = index;
    e.pressed = pressed;
    e.x = p.x;
    e.y = p.y;
    return ui.handle_input(e);
  }
  int backs() const {
    return static_cast<int>(std::count(sfx->events().begin(), sfx->events().end(), "back"));
  }

  qv::audio::AudioServer audio{tree, qv::audio::AudioOutput::None};
  Sfx* sfx = tree.root()->add_child(std::make_unique<Sfx>());
  qv::ui::Button* game_button = nullptr;
  std::unique_ptr<Count> game_pressed;
  qv::ui::CanvasLayer* layer = nullptr;
  std::unique_ptr<Count> fired;
};

TEST_F(ExitBtnTest, FiresOnTheReleaseEvenOffTheButtonAndOnlyOnce) {
  ExitBtn* b = make();
  EXPECT_EQ(b->name(), "ExitButton");
  EXPECT_EQ(b->rect(), (qv::render::Rect{720 - 12 - 56, 8, 56, 56}));
  const Vec2 on = b->global_rect().center();
  EXPECT_TRUE(finger(0, on, true));
  EXPECT_TRUE(b->is_held());
  EXPECT_EQ(fired->n, 0) << "a press alone does nothing";
  // The finger has left the button, yet its release is still delivered there, and only the pointer
  // is compared, not the place.
  EXPECT_TRUE(finger(0, {300, 700}, false));
  EXPECT_EQ(fired->n, 1);
  EXPECT_EQ(backs(), 1);
  EXPECT_FALSE(b->is_held());
  finger(0, {300, 700}, false);
  EXPECT_EQ(fired->n, 1) << "a release without a press does nothing";
  EXPECT_EQ(game_pressed->n, 0);
}

TEST_F(ExitBtnTest, OnlyTheFingerThatPressedItFiresIt) {
  ExitBtn* b = make();
  const Vec2 on = b->global_rect().center();
  finger(0, on, true);
  // A second finger pressed and lifted on the button while the first still holds it.
  finger(1, on, true);
  // Finger 1 was not stored on its press, so its release matches nothing and finger 0 stays the
  // holder.
  finger(1, on, false);
  EXPECT_EQ(fired->n, 0);
  EXPECT_EQ(b->held_pointer(), 0);
  // A third finger that went down on the game and comes up over the button.
  finger(2, {300, 700}, true);
  // Its index is 2 while _held is 0; being over the button does not count.
  finger(2, on, false);
  EXPECT_EQ(fired->n, 0);
  finger(0, on, false);
  EXPECT_EQ(fired->n, 1);
  EXPECT_EQ(backs(), 1);
}

TEST_F(ExitBtnTest, CatchesEveryTouchOnIt) {
  ExitBtn* b = make();
  const Vec2 on = b->global_rect().center();
  EXPECT_TRUE(tap(on));
  EXPECT_EQ(fired->n, 1);
  EXPECT_EQ(game_pressed->n, 0) << "nothing reaches the game below";
  EXPECT_TRUE(tap({300, 700}));
  EXPECT_EQ(game_pressed->n, 1) << "beside it the game is reached";
}

TEST_F(ExitBtnTest, KeepsClearOfTheCutOutsInWindowPixels) {
  qv::os::WindowState& w = qv::os::window_state();
  // The window state is shared beyond this test, so the old size is kept and put back at the end.
  const qv::os::WindowSize before = w.window_size();
  // The same 120-pixel cut-out on the right and 40 on top, on windows of different size: the gap stays 132.
  for (qv::os::WindowSize size : {qv::os::WindowSize{720, 1280}, {1440, 2560}, {360, 640}}) {
    SCOPED_TRACE(size.width);
    w.set_window_size(size);
    ui.set_target({size.width, size.height});
    // The safe area loses 120 on the right and 40 on top, giving 12 + 120 = 132 and 8 + 40 = 48.
    // It must be set before make(), because the button reads the margins only on entering the
    // tree.
    qv::os::ScopedWindowInsets insets(qv::os::WindowRect{0, 40, size.width - 120, size.height - 40},
                                      std::nullopt);
    ExitBtn* b = make();
    EXPECT_FLOAT_EQ(ui.visible_size().x - b->global_rect().right(), 132);
    EXPECT_FLOAT_EQ(b->global_rect().top(), 48);
    b->queue_free();
    // Lets the queued removal happen, so the next size starts without the old button.
    tree.step(1.0 / 60);
  }
  // The EXPECT checks above do not leave the test when they fail, so this still runs.
  w.set_window_size(before);
}

}  // namespace
}  // namespace qavrin
