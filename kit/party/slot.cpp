/*
 * Draws a seat from its stored kind and label and turns a press and release into one signal.
 * set_state() replaces what is shown, gui_input() tracks the press in _held, and draw() reads both
 * each time it runs. disc() fixes the geometry, so the circle, ring, icon and label all scale from
 * one radius.
 */
#include "kit/party/slot.h"

#include <algorithm>

#include "kit/icons.h"

namespace qavrin {
namespace {

using qv::render::Color;

Color hex(std::string_view h) {
  return Color::from_hex(h);
}

}  // namespace

Slot::Slot(int index, std::string name) : Control(std::move(name)), _index(index) {
  // Passes untouched while not touchable; gui_input takes what it uses.
  set_mouse_filter(qv::ui::MouseFilter::Pass);
  set_focus_mode(qv::ui::FocusMode::None);
}

void Slot::set_state(std::string kind, std::string label_text, bool touchable) {
  _kind = std::move(kind);
  _label_text = std::move(label_text);
  _touchable = touchable;
  // gui_input ignores everything while untouchable, so a press in progress would never see its
  // release; left set, _held would let a later lone release count as a tap.
  if (!_touchable) _held = false;
}

Slot::Disc Slot::disc(qv::render::Vec2 size) {
  // At 200 by 148 the height decides: (148 - 28) / 2 = 60. A height under 28 would give a negative
  // radius, hence the floor of 0.
  const float r = std::max(0.0f, std::min(size.x, size.y - TEXT_ROOM) / 2);
  return {{size.x / 2, r}, r};
}

void Slot::gui_input(qv::InputEvent& event) {
  if (!_touchable) return;
  using T = qv::InputEvent::Type;
  const bool touch = event.type == T::Touch;
  const bool mouse = event.type == T::MouseButton;
  if (!touch && !mouse) return;
  if (event.pressed) {
    if (mouse && event.button != 1) return;
    _held = true;
    event.handled = true;
  } else if (_held) {
    // Cleared before the signal, so a listener already finds is_held() false.
    _held = false;
    event.handled = true;
    pressed.emit(_index);
  }
}

void Slot::draw(qv::render::Canvas& canvas) {
  const auto [c, r] = disc(size());
  // Without room for a disc the label is left out as well.
  if (r <= 0) return;
  const Color ink = hex("5a2d6e");
  auto ring = [&](Color color, float width) { canvas.draw_ring(c, std::max(0.0f, r - width), r, color); };
  if (_kind == "me" || _kind == "friend" || _kind == "stranger") {
    canvas.draw_circle(c, r, hex(_kind == "me" ? "ffd36a" : _kind == "friend" ? "ff9ec7" : "c9a8e8"));
    ring(qv::render::colors::WHITE, _kind == "me" ? 5 : 4);
    Icons::person(canvas, c, 0.8f * r, ink);
  } else if (_kind == "bot") {
    canvas.draw_circle(c, r, hex("7fd6c2"));
    ring(qv::render::colors::WHITE, 4);
    Icons::bot(canvas, c, 0.8f * r, hex("2a5a52"), hex("e8fff8"));
  } else if (_kind == "blocked") {
    canvas.draw_circle(c, r, {0.12f, 0.05f, 0.22f, 0.9f});
    ring({1, 1, 1, 0.3f}, 3);
    Icons::block(canvas, c, 0.9f * r, {1, 1, 1, 0.45f});
  } else {
    // An open seat brightens under the finger: the only kind that shows the press.
    canvas.draw_circle(c, r, {1, 1, 1, _held ? 0.13f : 0.07f});
    ring({1, 1, 1, 0.45f}, 3);
    Icons::plus(canvas, c, 0.4f * r, {1, 1, 1, 0.35f});
  }
  _line.draw(canvas, *this, _label_text, LABEL_SIZE, 0, size().x, qv::text::Align::Center, 2 * r + LABEL_DROP,
             qv::render::colors::WHITE);
}

}  // namespace qavrin
