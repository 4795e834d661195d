/*
 * Turns touches into a stick vector, an action press and a sum of camera motion, and draws the
 * joystick and button they act on. input() converts window points to pad coordinates and passes
 * them to touch_press, touch_drag and touch_release, which share the map from touch index to role.
 * A press chooses the role; drags and the release only look it up, so an index without an entry is
 * ignored. Hit tests and drawing both take their positions from centres(), which keeps what is
 * seen and what is hit aligned when the size or safe area changes.
 */
#include "kit/touch_pad.h"

#include <glm/geometric.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "engine/os/window_state.h"
#include "engine/render/canvas.h"
#include "engine/ui/viewport.h"
#include "kit/palette.h"
#include "kit/ui.h"

namespace qavrin {
namespace {

using qv::render::Color;
using qv::render::Vec2;

constexpr Color JOY_FACE{1, 1, 1, 0.14f};
constexpr Color RING{1, 1, 1, 0.8f};
constexpr Color SHADOW{0.15f, 0.04f, 0.12f, 0.35f};
constexpr Color ACT_FACE{1, 1, 1, 0.22f};
constexpr Color KNOB_FACE{1, 1, 1, 0.35f};

Vec2 v2(glm::vec2 p) {
  return {p.x, p.y};
}

}  // namespace

TouchPad::TouchPad() : qv::ui::Control("TouchPad") {
  set_anchors_and_offsets_preset(qv::ui::Preset::FullRect);
  set_mouse_filter(qv::ui::MouseFilter::Ignore);
}

TouchPad::~TouchPad() = default;

TouchPad::Centres TouchPad::centres_for(glm::vec2 size, float left_inset, float right_inset) {
  Centres c;
  // On a 1280 x 720 pad with a left inset of 60, x is 60 + 100 + 40 = 200 and y is 720 - 100 - 54
  // = 566.
  c.joy = {std::max(left_inset, 24.0f) + JOY_R + 40, size.y - JOY_R - 54};
  c.act = {size.x - std::max(right_inset, 24.0f) - ACT_R - 46, size.y - ACT_R - 58};
  return c;
}

TouchPad::Centres TouchPad::centres() const {
  const glm::vec2 s{size().x, size().y};
  const qv::os::WindowState& ws = qv::os::window_state();
  const qv::os::WindowSize window = ws.window_size();
  const qv::os::WindowRect safe = ws.safe_area();
  float left = 0, right = 0;
  // Without two positive widths the insets stay 0, which also keeps the divisions below from
  // dividing by zero.
  if (window.width > 0 && safe.width > 0) {
    // The safe area is in window pixels, so margins are scaled by pad width over window width: 50
    // px of a 2560 px window are 25 on a pad 1280 wide.
    left = static_cast<float>(safe.x) * s.x / static_cast<float>(window.width);
    right = static_cast<float>(window.width - safe.right()) * s.x / static_cast<float>(window.width);
  }
  return centres_for(s, left, right);
}

void TouchPad::set_controls(bool on) {
  _controls_on = on;
  // Dropping the roles makes a finger that is still down inert: its later drags and release find
  // no entry, even after the controls come back on, until it presses again.
  if (!on) {
    _stick = {0, 0};
    _touch_role.clear();
    _down = false;
  }
}

glm::vec2 TouchPad::take_cam_drag() {
  const glm::vec2 d = _cam_drag;
  _cam_drag = {0, 0};
  return d;
}

const TouchPad::Role* TouchPad::role_of(int index) const {
  auto it = _touch_role.find(index);
  return it == _touch_role.end() ? nullptr : &it->second;
}

glm::vec2 TouchPad::_to_local(float x, float y) const {
  Vec2 d{x, y};
  if (const qv::ui::Viewport* vp = qv::ui::Viewport::of(this)) d = vp->window_to_design(d);
  const Vec2 origin = global_position();
  return {d.x - origin.x, d.y - origin.y};
}

void TouchPad::input(qv::InputEvent& event) {
  using Type = qv::InputEvent::Type;
  if (!_controls_on || !is_visible_in_tree()) return;
  if (event.type == Type::Touch) {
    if (event.pressed) {
      touch_press(event.index, _to_local(event.x, event.y));
    } else {
      touch_release(event.index);
    }
  } else if (event.type == Type::TouchDrag) {
    const glm::vec2 p = _to_local(event.x, event.y);
    // The motion is the difference of two converted points, not the raw dx and dy, so it is in pad
    // units at whatever scale the viewport applies.
    touch_drag(event.index, p, p - _to_local(event.x - event.dx, event.y - event.dy));
  }
}

void TouchPad::touch_press(int index, glm::vec2 p) {
  if (!_controls_on) return;
  const Centres c = centres();
  const glm::vec2 s{size().x, size().y};
  Role role = Role::Cam;
  // The button reaches 1.3 * 78 = 101.4 and the joystick 1.7 * 100 = 170. The stick also takes a
  // lower-left zone: at 1280 x 720, x under 384 with y over 288.
  if (glm::distance(p, c.act) <= ACT_REACH * ACT_R) {
    role = Role::Act;
  } else if (glm::distance(p, c.joy) <= JOY_REACH * JOY_R || (p.x < 0.3f * s.x && p.y > 0.4f * s.y)) {
    role = Role::Stick;
  }
  _touch_role[index] = role;
  if (role == Role::Act) {
    _down = true;
    // Emitted after the role and _down are set, so a handler that reads the pad finds the press in
    // place.
    action_pressed.emit();
  } else if (role == Role::Stick) {
    _set_stick_from(p, c);
  }
}

void TouchPad::touch_release(int index) {
  auto it = _touch_role.find(index);
  if (it == _touch_role.end()) return;
  if (it->second == Role::Stick) _stick = {0, 0};
  if (it->second == Role::Act) _down = false;
  _touch_role.erase(it);
}

void TouchPad::touch_drag(int index, glm::vec2 p, glm::vec2 motion) {
  auto it = _touch_role.find(index);
  if (it == _touch_role.end()) return;
  if (it->second == Role::Stick) {
    _set_stick_from(p, centres());
  } else if (it->second == Role::Cam) {
    _cam_drag += motion;
  }
}

void TouchPad::_set_stick_from(glm::vec2 p, const Centres& c) {
  // Measured in radii: 50 px to the right gives 0.5, while 300 px gives 3 and is scaled back to 1.
  // Shorter vectors keep their length, so a touch exactly on the centre never divides by zero.
  glm::vec2 v = (p - c.joy) / JOY_R;
  const float len = glm::length(v);
  if (len > 1) v /= len;
  // Pad y grows downward and stick y upward; draw() flips the sign back to place the knob.
  _stick = {v.x, -v.y};
}

void TouchPad::draw(qv::render::Canvas& canvas) {
  if (!_controls_on) return;
  const Centres c = centres();

  canvas.draw_circle(v2(c.joy), JOY_R, JOY_FACE);
  canvas.draw_ring(v2(c.joy), JOY_R - 2.5f, JOY_R + 2.5f, RING);
  const glm::vec2 knob = c.joy + glm::vec2(_stick.x, -_stick.y) * (0.62f * JOY_R);
  const float knob_r = 0.42f * JOY_R;
  canvas.draw_circle(v2(knob + glm::vec2(0, 5)), knob_r, SHADOW);
  canvas.draw_circle(v2(knob), knob_r, KNOB_FACE);
  canvas.draw_ring(v2(knob), knob_r - 2, knob_r + 2, palette::WHITE);

  canvas.draw_circle(v2(c.act + glm::vec2(0, 8)), ACT_R, SHADOW);
  // While held, the face sinks 4 px towards its shadow, which stays put. The arrow and label are
  // placed from the face and so move with it.
  const glm::vec2 face = c.act + glm::vec2(0, _down ? 4.0f : 0.0f);
  canvas.draw_circle(v2(face), ACT_R, ACT_FACE);
  canvas.draw_ring(v2(face), ACT_R - 2.5f, ACT_R + 2.5f, palette::WHITE);
  // The upward arrow, centred 14 px above the button's centre.
  const glm::vec2 a = face + glm::vec2(0, -14);
  const std::array<Vec2, 7> arrow = {
      v2(a + glm::vec2(0, -26)), v2(a + glm::vec2(26, 4)),   v2(a + glm::vec2(10, 4)),
      v2(a + glm::vec2(10, 24)), v2(a + glm::vec2(-10, 24)), v2(a + glm::vec2(-10, 4)),
      v2(a + glm::vec2(-26, 4)),
  };
  canvas.draw_polygon(arrow, palette::WHITE);

  const std::optional<qv::text::Font> font = Ui::font(26);
  // The label is drawn last, so a font that is not available costs only the words.
  if (!font) return;
  _label_block.update(shaper(), *font, action_label,
                      qv::text::LayoutOptions{.direction = qv::text::Direction::Rtl});
  const Vec2 ts = _label_block.size();
  // The baseline sits 52 px below the centre; the block's top is about one line's ascent above it.
  _label_block.draw_fill(canvas, {face.x - ts.x / 2, face.y + 52 - ts.y * 0.8f}, palette::INK);
}

}  // namespace qavrin
