// Controls: the on-screen control layer of a walkable world (canvas layer 10), for touch, keyboard and
// mouse. A joystick on the lower left whose origin floats to where the thumb lands, a jump button on the
// lower right with a dive button above it while the hero swims, one-finger camera drag and two-finger pinch
// zoom on the rest of the screen, mouse drag and wheel, and the keys W A S D, the arrows, Space and Shift.
//
// It keeps the stick's value and gathers camera drag and zoom until the world takes them, and signals jumps
// and dives. It reads every input event that reaches the scene tree itself and marks none as handled, so
// the rest of the app sees them too; its drawing surface lets the pointer through.
//
// NOTE: whatever began while the layer was live ends when its input ends, also while it is disabled or its
// world is paused: a release always lets go of its touch, key or button, and disabling the layer lets go of
// everything at once. So nothing stays held that the player no longer holds.
#pragma once

#include <glm/vec2.hpp>

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/core/input_event.h"
#include "engine/core/signal.h"
#include "engine/ui/canvas_layer.h"
#include "engine/ui/control.h"
#include "engine/ui/text_block.h"

namespace qv::render {
class Canvas;
}

namespace qavrin {

class Controls : public qv::ui::CanvasLayer {
 public:
  static constexpr int LAYER = 10;
  // Design pixels before the scale k.
  static constexpr float JOY_R = 100;
  static constexpr float JUMP_R = 78;
  static constexpr float DIVE_R = 58;
  static constexpr float WHEEL_STEP = 0.08f;
  static constexpr float PINCH_MIN_PX = 20;  // a pinch narrower than this does not zoom

  enum class Role : uint8_t { Stick, Jump, Dive, Cam };

  // Where everything sits for a layer of `size` design pixels (recomputed for every event and redraw).
  struct Layout {
    float k = 1;  // clamp(min(W, 1.4 H) / 900, 0.6, 1)
    glm::vec2 joy_home{0, 0};
    glm::vec2 jump{0, 0};
    glm::vec2 dive{0, 0};
  };
  // `left_inset`, `right_inset`: the safe area's margins in design pixels.
  static Layout layout_for(glm::vec2 size, float left_inset, float right_inset);
  // For this layer's size and the window's safe area now.
  Layout layout() const;
  // The layer's size in design pixels: its surface's, else the viewport's visible size.
  glm::vec2 size() const;

  Controls();
  ~Controls() override;

  // The touch stick: x right, y up, length at most 1; zero when untouched.
  glm::vec2 stick() const { return _stick; }
  // Drag in pixels since it was last taken (x right, y down); cleared.
  glm::vec2 take_cam_drag();
  // Zoom since it was last taken: positive moves the camera away; cleared.
  float take_zoom();
  glm::vec2 cam_drag() const { return _cam_drag; }
  float zoom_delta() const { return _zoom_delta; }

  bool show_dive() const { return _show_dive; }
  // Hiding the dive button while it is held lets go of it (dive_changed(false)).
  void set_show_dive(bool on);
  // While false the layer draws nothing and takes no new input, and nothing is held.
  bool is_enabled() const { return _enabled; }
  void set_enabled(bool on);

  // W / up +y, S / down -y, D / right +x, A / left -x, shortened to length 1.
  glm::vec2 keyboard_stick() const;
  // The touch stick when it is longer than the keyboard's vector, else the keyboard's.
  glm::vec2 move_vector() const;

  bool is_jump_held() const { return _jump_held; }
  bool is_dive_held() const { return _dive_held; }
  bool is_stick_floating() const { return _floating; }
  glm::vec2 stick_origin() const { return _origin; }
  bool is_mouse_dragging() const { return _mouse_drag; }
  // The role of touch `index` while it is down.
  const Role* role_of(int index) const;
  // The drawing surface: a full-screen control that lets the pointer through.
  qv::ui::Control* surface() const { return _surface; }

  qv::Signal<> jump_pressed;
  qv::Signal<bool> dive_changed;

 protected:
  void input(qv::InputEvent& event) override;

 private:
  class Surface;
  friend class Surface;

  struct Touch {
    int index = 0;
    Role role = Role::Cam;
    glm::vec2 point{0, 0};  // the last known point of a "cam" touch
    uint64_t order = 0;     // when it went down
  };

  // Presses are taken only while the layer is enabled and its world runs.
  bool is_live() const;
  void touch_press(int index, glm::vec2 p);
  void touch_release(int index);
  void touch_drag(int index, glm::vec2 p, glm::vec2 motion);
  void key(const qv::InputEvent& event);
  void set_stick_from(glm::vec2 p, const Layout& l);
  void release_all();
  void release_dive_button();
  Touch* find_touch(int index);
  glm::vec2 to_design(float x, float y) const;
  void draw(qv::render::Canvas& canvas);

  qv::ui::Control* _surface = nullptr;  // a Surface
  glm::vec2 _stick{0, 0};
  glm::vec2 _cam_drag{0, 0};
  float _zoom_delta = 0;
  bool _show_dive = false;
  bool _enabled = true;
  std::vector<Touch> _touches;
  uint64_t _touch_order = 0;
  glm::vec2 _origin{0, 0};
  bool _floating = false;
  bool _jump_held = false;
  bool _dive_held = false;
  bool _shift_dive = false;  // Shift holds the dive
  bool _mouse_drag = false;
  uint8_t _keys = 0;  // one bit per move key held (W, up, S, down, D, right, A, left)
  qv::ui::TextBlock _jump_label;
  qv::ui::TextBlock _dive_label;
};

}  // namespace qavrin
