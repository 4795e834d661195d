// ExitBtn: the round home button over a running game. It fires on the release that follows its own press,
// wherever the finger is by then, plays "back", and lets no touch on it through to the game below.
//
// The Shell shows one on canvas layer 90 while a game is open and answers `pressed` by asking the game to
// exit. A new one is made for each game, and reads the display's cut-outs again.
#pragma once

#include <optional>

#include "engine/core/signal.h"
#include "engine/render/geometry.h"
#include "engine/ui/control.h"

namespace qavrin {

class ExitBtn : public qv::ui::Control {
 public:
  static constexpr float SIDE = 56;
  static constexpr float RIGHT_GAP = 12;  // plus the safe area's right margin
  static constexpr float TOP_GAP = 8;     // plus the safe area's top margin
  static constexpr float RADIUS = 28;
  static constexpr float PRESS_SINK = 3;
  static constexpr float SHADOW_DROP = 6;
  static constexpr float OUTLINE_WIDTH = 5;
  static constexpr float ICON_RADIUS = 15;

  ExitBtn();

  // Whether a press is under way, and by which pointer (a touch's finger index, or the mouse).
  bool is_held() const { return _held.has_value(); }
  std::optional<int> held_pointer() const { return _held; }

  qv::Signal<> pressed;

 protected:
  // The safe area's margins are read here, once, in window pixels and used as design pixels as they are.
  void enter_tree() override;
  void draw(qv::render::Canvas& canvas) override;
  void gui_input(qv::InputEvent& event) override;
  void pointer_cancelled() override;

 private:
  std::optional<int> _held;
};

}  // namespace qavrin
