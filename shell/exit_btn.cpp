/*
 * Follows a single pointer from press to release. gui_input() stores the pointer that went down in
 * _held and emits `pressed` when that same pointer lifts, while a cancel empties _held without
 * firing. draw() reads _held for the sunken look, and enter_tree() sets the place once.
 */
#include "shell/exit_btn.h"

#include "engine/os/window_state.h"
#include "engine/render/canvas.h"
#include "kit/icons.h"
#include "kit/palette.h"
#include "kit/sfx.h"

namespace qavrin {
namespace {

constexpr qv::render::Color SHADOW{0.45f, 0.12f, 0.3f, 0.45f};

}  // namespace

ExitBtn::ExitBtn() : qv::ui::Control("ExitButton") {
  set_anchors_preset(qv::ui::Preset::TopRight);
  set_custom_minimum_size({SIDE, SIDE});
  set_focus_mode(qv::ui::FocusMode::None);
}

void ExitBtn::enter_tree() {
  qv::ui::Control::enter_tree();
  const qv::os::WindowState& w = qv::os::window_state();
  const qv::os::WindowSize window = w.window_size();
  const qv::os::WindowRect safe = w.safe_area();
  float right = 0, top = 0;
  // Without a known window or safe area both margins stay 0. A window 720 wide whose safe area
  // ends at 600 gives 120, so the right edge sits 132 in.
  if (window.width > 0 && safe.width > 0) {
    right = static_cast<float>(window.width - safe.right());
    top = static_cast<float>(safe.y);
  }
  set_offset(qv::ui::Side::Right, -(RIGHT_GAP + right));
  set_offset(qv::ui::Side::Left, -(RIGHT_GAP + right + SIDE));
  set_offset(qv::ui::Side::Top, TOP_GAP + top);
  set_offset(qv::ui::Side::Bottom, TOP_GAP + top + SIDE);
}

void ExitBtn::draw(qv::render::Canvas& canvas) {
  const float sink = _held ? PRESS_SINK : 0;
  const qv::render::Vec2 centre{size().x / 2, size().y / 2};
  const qv::render::Vec2 face = centre + qv::render::Vec2{0, sink};
  // Held, the face moves down 3 and the shadow up 3 to the same centre, so the face covers it.
  canvas.draw_circle(centre + qv::render::Vec2{0, SHADOW_DROP - sink}, RADIUS, SHADOW);
  canvas.draw_circle(face, RADIUS, _held ? palette::PRESSED_PINK : palette::BUTTON_PINK);
  canvas.draw_ring(face, RADIUS - OUTLINE_WIDTH / 2, RADIUS + OUTLINE_WIDTH / 2, palette::WHITE);
  Icons::home(canvas, face, ICON_RADIUS, palette::INK);
  Icons::home_door(canvas, face, ICON_RADIUS, palette::BUTTON_PINK);
}

void ExitBtn::gui_input(qv::InputEvent& event) {
  using Type = qv::InputEvent::Type;
  // Stays empty for drags, mouse motion and other mouse buttons, which can then neither press nor
  // fire.
  std::optional<int> pointer;
  if (event.type == Type::Touch) pointer = event.index;
  if (event.type == Type::MouseButton && event.button == 1) pointer = qv::ui::MOUSE_POINTER;
  if (pointer && event.pressed) {
    // A second finger on the button changes nothing: the first one's release fires it.
    if (!_held) _held = pointer;
  } else if (pointer && _held == pointer) {
    // Cleared before the signal goes out, so a listener already finds is_held() false and a
    // repeated release cannot fire again.
    _held.reset();
    Sfx::say("back");
    event.handled = true;
    pressed.emit();
    return;
  }
  // Every touch on it stays here, so none reaches the game below.
  if (event.type == Type::Touch || event.type == Type::TouchDrag || event.type == Type::MouseButton ||
      event.type == Type::MouseMotion)
    event.handled = true;
}

void ExitBtn::pointer_cancelled() {
  // The release that may still follow finds no match and stays silent.
  _held.reset();
}

}  // namespace qavrin
