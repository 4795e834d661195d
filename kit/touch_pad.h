// TouchPad: a full-screen touch control of a game: a fixed joystick on the lower left, one labelled action
// button on the lower right, and camera drags gathered from every other touch.
//
// It fills its parent and lets the pointer through to what lies under it; it reads touches in its input
// callback (the touches that no control under it took). Each touch keeps the role it got when it began
// ("stick", "act" or "cam") until it ends, so a stick, a jump and a camera drag work at the same time. The
// stick is measured from the joystick's fixed centre, never from where the touch began.
//
// Centres are recomputed for every drawing and every touch, from the pad's size and the window's safe area:
//   joystick (max(left, 24) + JOY_R + 40, H - JOY_R - 54), action (W - max(right, 24) - ACT_R - 46, H -
//   ACT_R - 58).
#pragma once

#include <glm/vec2.hpp>

#include <map>
#include <string>

#include "engine/core/input_event.h"
#include "engine/core/signal.h"
#include "engine/ui/control.h"
#include "engine/ui/text_block.h"

namespace qavrin {

class TouchPad : public qv::ui::Control {
 public:
  static constexpr float JOY_R = 100;
  static constexpr float ACT_R = 78;
  // A press this far from a centre (in radii) takes that part; the action button is tried first.
  static constexpr float ACT_REACH = 1.3f;
  static constexpr float JOY_REACH = 1.7f;
  enum class Role { Stick, Act, Cam };

  TouchPad();
  ~TouchPad() override;

  // The two centres for a pad of `size` with the safe area's left and right margins in pad pixels.
  struct Centres {
    glm::vec2 joy{0}, act{0};
  };
  static Centres centres_for(glm::vec2 size, float left_inset, float right_inset);
  Centres centres() const;

  // Drawn and read only while on. Turning it off drops the stick, every touch role and the held button.
  void set_controls(bool on);
  bool controls_on() const { return _controls_on; }
  // x to the right, y upward, length at most 1.
  glm::vec2 stick() const { return _stick; }
  // The camera touches' motion since the last take (x right, y down); cleared.
  glm::vec2 take_cam_drag();
  glm::vec2 cam_drag() const { return _cam_drag; }
  bool is_down() const { return _down; }
  // The role of touch `index` while it is down, else null.
  const Role* role_of(int index) const;

  std::string action_label = "קפיצה";
  // A touch began on the action button.
  qv::Signal<> action_pressed;

  // The touch handling, in pad coordinates (what input() calls after converting a window point).
  void touch_press(int index, glm::vec2 p);
  void touch_release(int index);
  void touch_drag(int index, glm::vec2 p, glm::vec2 motion);

 protected:
  void input(qv::InputEvent& event) override;
  void draw(qv::render::Canvas& canvas) override;

 private:
  void _set_stick_from(glm::vec2 p, const Centres& c);
  glm::vec2 _to_local(float x, float y) const;

  glm::vec2 _stick{0};
  glm::vec2 _cam_drag{0};
  bool _controls_on = false;
  std::map<int, Role> _touch_role;
  bool _down = false;
  qv::ui::TextBlock _label_block;
};

}  // namespace qavrin
