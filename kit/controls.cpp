/*
 * Turns touch, mouse and key events into a movement vector, camera and zoom amounts that add up
 * until taken, and jump and dive signals, then paints the controls to match. input() converts
 * pointer positions to design pixels for the touch methods and passes keys to key(). A finger gets
 * its role once, in touch_press(), and keeps it however far it slides. Hit tests and drawing both
 * start from layout(), so a button is touched where it is seen. Presses and motion need is_live();
 * releases do not.
 */
#include "kit/controls.h"

#include <SDL2/SDL_keycode.h>
#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

#include "engine/os/window_state.h"
#include "engine/render/canvas.h"
#include "engine/ui/viewport.h"
#include "kit/icons.h"
#include "kit/palette.h"
#include "kit/ui.h"

namespace qavrin {
namespace {

using qv::render::Color;
using qv::render::Vec2;

// Hebrew for "jump" and "dive"; draw() shapes both right to left.
constexpr std::string_view JUMP_TEXT = "קפיצה";
constexpr std::string_view DIVE_TEXT = "צלילה";

constexpr Color JOY_FACE{1, 1, 1, 0.16f};
constexpr Color JOY_RING{1, 1, 1, 0.75f};
constexpr Color THUMB_SHADOW{0.2f, 0.05f, 0.15f, 0.3f};
constexpr Color JUMP_SHADOW = palette::rgb(0xa8336a);
constexpr Color JUMP_INK = palette::rgb(0x4a1f66);  // dark violet
constexpr Color DIVE_FACE = palette::rgb(0x9fd6ff);
constexpr Color DIVE_SHADOW = palette::rgb(0x3d7fb8);
constexpr Color DIVE_INK = palette::rgb(0x17407a);  // dark blue

// The move keys, one bit each, and the direction each pushes.
struct MoveKey {
  int32_t code;
  glm::vec2 push;
};
// An entry's index is its bit in _keys, so these eight entries fill the uint8_t exactly and a
// ninth would need a wider field. The pushes have y up, unlike screen points.
constexpr MoveKey MOVE_KEYS[] = {
    {SDLK_w, {0, 1}}, {SDLK_UP, {0, 1}},    {SDLK_s, {0, -1}}, {SDLK_DOWN, {0, -1}},
    {SDLK_d, {1, 0}}, {SDLK_RIGHT, {1, 0}}, {SDLK_a, {-1, 0}}, {SDLK_LEFT, {-1, 0}},
};

int move_key_bit(int32_t code) {
  for (int i = 0; i < static_cast<int>(std::size(MOVE_KEYS)); ++i)
    if (MOVE_KEYS[i].code == code) return i;
  return -1;
}

bool is_shift(int32_t code) {
  return code == SDLK_LSHIFT || code == SDLK_RSHIFT;
}

Vec2 v2(glm::vec2 p) {
  return {p.x, p.y};
}

}  // namespace

// The full-screen surface the layer draws on; the pointer passes through it.
class Controls::Surface : public qv::ui::Control {
 public:
  explicit Surface(Controls& owner) : qv::ui::Control("ControlsSurface"), _owner(owner) {
    set_anchors_and_offsets_preset(qv::ui::Preset::FullRect);
    set_mouse_filter(qv::ui::MouseFilter::Ignore);
  }

 protected:
  void draw(qv::render::Canvas& canvas) override { _owner.draw(canvas); }

 private:
  Controls& _owner;
};

Controls::Controls() : qv::ui::CanvasLayer(LAYER, "Controls") {
  // Releases must arrive while the world is paused too (see is_live()).
  set_process_mode(qv::ProcessMode::Always);
  // size() and draw() use _surface without a null check, so it has to be set here.
  _surface = add_child(std::make_unique<Surface>(*this));
  _touches.reserve(8);
}

Controls::~Controls() = default;

Controls::Layout Controls::layout_for(glm::vec2 size, float left_inset, float right_inset) {
  const float w = size.x, h = size.y;
  Layout l;
  // Scaled by width on a tall screen and by 1.4 times the height on a wide one. 720 x 1280 gives
  // 720 / 900 = 0.8; 1280 x 720 gives 1008 / 900 = 1.12, cut to 1; 300 x 400 gives 0.33, raised to
  // 0.6.
  l.k = std::clamp(std::min(w, 1.4f * h) / 900.0f, 0.6f, 1.0f);
  // An inset replaces the 24 px margin when it is larger; the two are not added. The margin itself
  // is not scaled by k.
  const float left = std::max(left_inset, 24.0f), right = std::max(right_inset, 24.0f);
  l.joy_home = {left + 140 * l.k, h - 154 * l.k};
  l.jump = {w - right - 124 * l.k, h - 136 * l.k};
  l.dive = {w - right - 104 * l.k, h - 310 * l.k};
  return l;
}

glm::vec2 Controls::size() const {
  const qv::render::Vec2 s = _surface->size();
  // Until the surface has been laid out it has no size, and the viewport's stands in.
  if (s.x > 0 && s.y > 0) return {s.x, s.y};
  if (const qv::ui::Viewport* vp = qv::ui::Viewport::of(this))
    return {vp->visible_size().x, vp->visible_size().y};
  return {0, 0};
}

Controls::Layout Controls::layout() const {
  const glm::vec2 s = size();
  const qv::os::WindowState& ws = qv::os::window_state();
  const qv::os::WindowSize window = ws.window_size();
  const qv::os::WindowRect safe = ws.safe_area();
  float left = 0, right = 0;
  // Guards the divisions below and ignores an empty safe area. The insets go from window to design
  // pixels by their share of the width: 50 of 1000 window pixels on a 720 wide layer is 36.
  if (window.width > 0 && safe.width > 0) {
    left = static_cast<float>(safe.x) / window.width * s.x;
    right = static_cast<float>(window.width - safe.right()) / window.width * s.x;
  }
  return layout_for(s, left, right);
}

glm::vec2 Controls::take_cam_drag() {
  const glm::vec2 d = _cam_drag;
  _cam_drag = {0, 0};
  return d;
}

float Controls::take_zoom() {
  const float z = _zoom_delta;
  _zoom_delta = 0;
  return z;
}

void Controls::set_show_dive(bool on) {
  if (on == _show_dive) return;
  _show_dive = on;
  if (!on) release_dive_button();
}

void Controls::set_enabled(bool on) {
  if (on == _enabled) return;
  _enabled = on;
  // _enabled is false by now, so a dive_changed handler run from here sees the layer as disabled.
  if (!on) release_all();
}

// Sums the pushes of the held keys, so opposite keys cancel out. W and D give (1, 1), shortened to
// about (0.707, 0.707), so a diagonal is no faster than a straight line.
glm::vec2 Controls::keyboard_stick() const {
  glm::vec2 v{0, 0};
  for (int i = 0; i < static_cast<int>(std::size(MOVE_KEYS)); ++i)
    if (_keys & (1u << i)) v += MOVE_KEYS[i].push;
  // W and the up arrow together are still one push.
  v = glm::clamp(v, glm::vec2(-1), glm::vec2(1));
  const float len = glm::length(v);
  // Dividing only above length 1 also keeps the zero vector away from a division by zero.
  return len > 1 ? v / len : v;
}

glm::vec2 Controls::move_vector() const {
  if (!_enabled) return {0, 0};
  const glm::vec2 keys = keyboard_stick();
  // On equal lengths the keyboard wins.
  return glm::length(_stick) > glm::length(keys) ? _stick : keys;
}

const Controls::Role* Controls::role_of(int index) const {
  for (const Touch& t : _touches)
    if (t.index == index) return &t.role;
  return nullptr;
}

bool Controls::is_live() const {
  // Asks the parent, because this layer's own process mode is Always and says nothing about a
  // paused world. Without a parent, being enabled is enough.
  return _enabled && (!parent() || parent()->can_process());
}

glm::vec2 Controls::to_design(float x, float y) const {
  if (const qv::ui::Viewport* vp = qv::ui::Viewport::of(this)) {
    const qv::render::Vec2 d = vp->window_to_design({x, y});
    return {d.x, d.y};
  }
  return {x, y};
}

void Controls::input(qv::InputEvent& event) {
  using Type = qv::InputEvent::Type;
  const bool live = is_live();
  switch (event.type) {
    case Type::Touch:
      if (!event.pressed) {
        // Let go before looking at live, or a finger lifted during a pause would leave its button
        // or stick held afterwards.
        touch_release(event.index);
      } else if (live) {
        touch_press(event.index, to_design(event.x, event.y));
      }
      break;
    case Type::TouchDrag:
      if (live) {
        const glm::vec2 p = to_design(event.x, event.y);
        // The motion is the difference of two converted points, so it gets the viewport's scale
        // while a constant offset cancels out.
        touch_drag(event.index, p, p - to_design(event.x - event.dx, event.y - event.dy));
      }
      break;
    case Type::MouseButton:
      if (event.button == 1 || event.button == 3) {
        if (!event.pressed) {
          _mouse_drag = false;
        } else if (live) {
          _mouse_drag = true;
        }
      }
      break;
    case Type::MouseMotion:
      if (live && _mouse_drag) {
        const glm::vec2 p = to_design(event.x, event.y);
        _cam_drag += p - to_design(event.x - event.dx, event.y - event.dy);
      }
      break;
    case Type::Wheel:
      // One event is one step, whatever the size of dy; a positive dy brings the camera closer.
      if (live && event.dy != 0) _zoom_delta += event.dy > 0 ? -WHEEL_STEP : WHEEL_STEP;
      break;
    case Type::Key:
      key(event);
      break;
    default:
      break;
  }
}

void Controls::key(const qv::InputEvent& event) {
  const bool live = is_live();
  if (const int bit = move_key_bit(event.key); bit >= 0) {
    // A repeat counts as a press: a key still down when the layer comes back is held again.
    if (!event.pressed) {
      _keys &= static_cast<uint8_t>(~(1u << bit));
    } else if (live) {
      _keys |= static_cast<uint8_t>(1u << bit);
    }
    return;
  }
  if (event.key == SDLK_SPACE) {
    // Auto-repeat is skipped, so holding Space jumps once.
    if (live && event.pressed && !event.echo) jump_pressed.emit();
    return;
  }
  if (is_shift(event.key)) {
    // Comes before the live check, so letting go of Shift while the world is paused still ends the
    // dive.
    if (!event.pressed && _shift_dive) {
      _shift_dive = false;
      dive_changed.emit(false);
    } else if (live && _show_dive) {
      _shift_dive = event.pressed;
      dive_changed.emit(event.pressed);
    }
  }
}

Controls::Touch* Controls::find_touch(int index) {
  for (Touch& t : _touches)
    if (t.index == index) return &t;
  return nullptr;
}

void Controls::touch_press(int index, glm::vec2 p) {
  // A press for a finger that is down already: its release was lost, so it ends now.
  if (find_touch(index)) touch_release(index);
  const Layout l = layout();
  const glm::vec2 s = size();
  Touch t{.index = index, .role = Role::Cam, .point = p, .order = ++_touch_order};
  // The touch reach is 1.3 times the drawn radius: at k 0.8, 81.1 px around a 62.4 px button. It
  // overlaps the dive button's reach slightly, and being tested first, jump wins there.
  if (glm::distance(p, l.jump) <= 1.3f * JUMP_R * l.k) {
    t.role = Role::Jump;
    _jump_held = true;
    // Recorded before the signal goes out, so a handler already finds the touch and the held flag.
    _touches.push_back(t);
    jump_pressed.emit();
    return;
  }
  if (_show_dive && glm::distance(p, l.dive) <= 1.4f * DIVE_R * l.k) {
    t.role = Role::Dive;
    _dive_held = true;
    _touches.push_back(t);
    dive_changed.emit(true);
    return;
  }
  // The stick's zone is the left 45 % below the top 30 %: on 720 x 1280, x under 324 and y over
  // 384. The buttons were tested earlier and take precedence.
  if (p.x < 0.45f * s.x && p.y > 0.3f * s.y) {
    t.role = Role::Stick;
    // Within 1.7 radii of home (136 px at k 0.8) the stick stays put and deflects at once; farther
    // away it starts centred under the thumb. set_stick_from() reads _floating and _origin, so
    // both are set before it.
    _floating = glm::distance(p, l.joy_home) > 1.7f * JOY_R * l.k;
    _origin = _floating ? p : l.joy_home;
    _touches.push_back(t);
    set_stick_from(p, l);
    return;
  }
  // Whatever is left moves the camera, including a touch where the dive button would be while it
  // is hidden.
  _touches.push_back(t);
}

void Controls::touch_release(int index) {
  Touch* t = find_touch(index);
  // A finger that release_all() has already dropped ends up here when it lifts.
  if (!t) return;
  // Copied out because erasing the touch invalidates t.
  const Role role = t->role;
  _touches.erase(_touches.begin() + (t - _touches.data()));
  switch (role) {
    case Role::Stick:
      _stick = {0, 0};
      _floating = false;
      break;
    case Role::Jump:
      _jump_held = false;
      break;
    case Role::Dive:
      _dive_held = false;
      dive_changed.emit(false);
      break;
    case Role::Cam:
      break;
  }
}

void Controls::touch_drag(int index, glm::vec2 p, glm::vec2 motion) {
  Touch* t = find_touch(index);
  if (!t) return;
  if (t->role == Role::Stick) {
    set_stick_from(p, layout());
    return;
  }
  if (t->role != Role::Cam) return;
  const Touch* other = nullptr;
  for (const Touch& o : _touches) {
    if (&o == t || o.role != Role::Cam) continue;
    // With more than two camera fingers, the moving one is paired with the oldest of the others.
    if (!other || o.order < other->order) other = &o;
  }
  if (other) {
    const float before = glm::distance(t->point, other->point);
    const float after = glm::distance(p, other->point);
    // The change is relative to the old distance: closing from 100 to 50 px adds 0.5, spreading
    // from 100 to 200 adds -1. The minimum also keeps the divisor away from zero.
    if (before > PINCH_MIN_PX) _zoom_delta += (before - after) / before;
  } else {
    _cam_drag += motion;
  }
  // Stored last, since the distance before the move needs the old point. It is kept up during a
  // one-finger drag too, so a pinch that follows starts from the right place.
  t->point = p;
}

void Controls::set_stick_from(glm::vec2 p, const Layout& l) {
  // At home the origin comes from the current layout, so it follows a change of size during the
  // touch.
  const glm::vec2 origin = _floating ? _origin : l.joy_home;
  glm::vec2 v = (p - origin) / (JOY_R * l.k);
  const float len = glm::length(v);
  if (len > 1) v /= len;
  // Screen y grows downward and the stick's grows upward. At k 0.8 a pull of (-300, 400) is
  // (-3.75, 5) radii, shortened to (-0.6, 0.8) and stored as (-0.6, -0.8).
  _stick = {v.x, -v.y};
}

void Controls::release_dive_button() {
  // The button and Shift can both hold the dive; this lets go of both with one signal, sent after
  // the flags are cleared.
  const bool held = _dive_held || _shift_dive;
  _dive_held = false;
  _shift_dive = false;
  if (held) dive_changed.emit(false);
}

void Controls::release_all() {
  _touches.clear();
  _stick = {0, 0};
  _floating = false;
  _jump_held = false;
  _mouse_drag = false;
  _keys = 0;
  _cam_drag = {0, 0};
  _zoom_delta = 0;
  // Comes last because it may emit, and a handler should find everything else let go.
  release_dive_button();
}

void Controls::draw(qv::render::Canvas& canvas) {
  if (!_enabled) return;
  const Layout l = layout();
  const float k = l.k;
  using qv::render::Transform2D;

  // The joystick: its base where the thumb landed while it floats, else at home.
  const glm::vec2 base = _floating ? _origin : l.joy_home;
  const float joy_r = JOY_R * k;
  canvas.draw_circle(v2(base), joy_r, JOY_FACE);
  canvas.draw_ring(v2(base), joy_r - 2 * k, joy_r + 2 * k, JOY_RING);
  // A full push moves the thumb 0.62 of the radius; y is flipped back to screen direction.
  const glm::vec2 thumb = base + 0.62f * joy_r * glm::vec2(_stick.x, -_stick.y);
  const float thumb_r = 0.42f * joy_r;
  canvas.draw_circle(v2(thumb + glm::vec2(0, 5 * k)), thumb_r, THUMB_SHADOW);
  canvas.draw_circle(v2(thumb), thumb_r, palette::LIGHT_PINK);
  canvas.draw_ring(v2(thumb), thumb_r - 2 * k, thumb_r + 2 * k, palette::WHITE);

  qv::text::Shaper& shaper = _surface->shaper();
  const qv::text::LayoutOptions rtl{.direction = qv::text::Direction::Rtl};
  auto label = [&](qv::ui::TextBlock& block, std::string_view text, float size_px, glm::vec2 top_centre,
                   Color ink) {
    // Rounds to a whole pixel size of at least 1: 26 at k 0.8 is 20.8, so 21. Without a font the
    // label is left out and the button is still drawn.
    const std::optional<qv::text::Font> font = Ui::font(std::max(1, static_cast<int>(std::lround(size_px))));
    if (!font) return;
    block.update(shaper, *font, text, rtl);
    const Vec2 ts = block.size();
    block.draw_fill(canvas, {top_centre.x - ts.x / 2, top_centre.y}, ink);
  };

  // The jump button: a face over its shadow, pressed down onto it while held.
  const float jump_r = JUMP_R * k;
  canvas.draw_circle(v2(l.jump + glm::vec2(0, 8 * k)), jump_r, JUMP_SHADOW);
  // Held, the face drops 4 k, half of the way to its shadow, and the arrow and label move with it.
  const glm::vec2 jump_face = l.jump + glm::vec2(0, _jump_held ? 4 * k : 0);
  canvas.draw_circle(v2(jump_face), jump_r, _jump_held ? palette::PRESSED_PINK : palette::BUTTON_PINK);
  canvas.draw_ring(v2(jump_face), jump_r - 2.5f * k, jump_r + 2.5f * k, palette::WHITE);
  Icons::arrow_up(canvas, v2(jump_face + glm::vec2(0, -20 * k)), 24 * k, palette::WHITE);
  label(_jump_label, JUMP_TEXT, 26 * k, jump_face + glm::vec2(0, 8 * k), JUMP_INK);

  if (!_show_dive) return;
  const float dive_r = DIVE_R * k;
  canvas.draw_circle(v2(l.dive + glm::vec2(0, 7 * k)), dive_r, DIVE_SHADOW);
  const glm::vec2 dive_face = l.dive + glm::vec2(0, (_dive_held || _shift_dive) ? 4 * k : 0);
  canvas.draw_circle(v2(dive_face), dive_r, DIVE_FACE);
  canvas.draw_ring(v2(dive_face), dive_r - 2.5f * k, dive_r + 2.5f * k, palette::WHITE);
  const glm::vec2 arrow = dive_face + glm::vec2(0, -15 * k);
  // Turns the up arrow by half a circle about its own centre, then moves it into place, so it
  // points down. The pop has to come before the label, which would otherwise be turned as well.
  canvas.push_transform(Transform2D::translation(v2(arrow)) *
                        Transform2D::rotation(std::numbers::pi_v<float>));
  Icons::arrow_up(canvas, {0, 0}, 18 * k, palette::WHITE);
  canvas.pop_transform();
  label(_dive_label, DIVE_TEXT, 22 * k, dive_face + glm::vec2(0, 5 * k), DIVE_INK);
}

}  // namespace qavrin
