/*
 * Turns wheel and drag input into one clamped offset, which layout_children() applies by shifting
 * the child up. gui_input() and intercept_pointer() feed the same press state through
 * track_press(), track_motion() and end_press(), so a drag scrolls alike from either path.
 */
#include "engine/ui/scroll_container.h"

#include <algorithm>
#include <cmath>

#include "engine/render/canvas.h"

namespace qv::ui {
namespace {

bool is_press(const InputEvent& e) {
  return (e.type == InputEvent::Type::Touch || (e.type == InputEvent::Type::MouseButton && e.button == 1)) &&
         e.pressed;
}

bool is_release(const InputEvent& e) {
  return (e.type == InputEvent::Type::Touch || (e.type == InputEvent::Type::MouseButton && e.button == 1)) &&
         !e.pressed;
}

bool is_motion(const InputEvent& e) {
  return e.type == InputEvent::Type::TouchDrag || e.type == InputEvent::Type::MouseMotion;
}

}  // namespace

ScrollContainer::ScrollContainer(std::string name) : Container(std::move(name)) {
  set_clip_contents(ClipContents::Yes);
  // Empty parts of the view still scroll when dragged.
  set_mouse_filter(MouseFilter::Stop);
}

// The first visible Control child is the content; later ones are not placed.
Control* ScrollContainer::content() const {
  for (const auto& node : children()) {
    auto* c = dynamic_cast<Control*>(node.get());
    if (c && c->is_visible()) return c;
  }
  return nullptr;
}

float ScrollContainer::max_scroll() const {
  return std::max(0.0f, _content_height - size().y);
}

void ScrollContainer::set_scroll(float px) {
  // Stores the offset only; the child moves at the next layout. The limit uses the content height
  // of the last layout, so before the first one every offset becomes 0.
  _scroll = std::clamp(px, 0.0f, max_scroll());
}

void ScrollContainer::layout_children() {
  Control* c = content();
  if (!c) {
    _content_height = 0;
    _scroll = 0;
    return;
  }
  _content_height = std::max(c->minimum_size().y, size().y);
  // The content may have shrunk or the view grown since the offset was set.
  _scroll = std::clamp(_scroll, 0.0f, max_scroll());
  // Only the placement is rounded; _scroll keeps its fraction, so small drag steps are not lost.
  place_child(*c, {0, -std::round(_scroll), size().x, _content_height});
}

void ScrollContainer::track_press(const InputEvent& e) {
  _tracking = true;
  _dragging = false;
  _touch = e.type == InputEvent::Type::Touch;
  _finger = e.index;
  _press_y = e.y;
  _press_scroll = _scroll;
}

bool ScrollContainer::track_motion(const InputEvent& e) {
  // Only the pointer that pressed may drag: mouse motion is ignored during a touch, and so is a
  // second finger.
  if (!_tracking || (e.type == InputEvent::Type::TouchDrag) != _touch || (_touch && e.index != _finger)) {
    return false;
  }
  if (!_dragging) {
    if (std::abs(e.y - _press_y) < theme().scroll.drag_deadzone || max_scroll() <= 0) return false;
    // Start from here, so the view does not jump by the dead zone.
    _dragging = true;
    _press_y = e.y;
    _press_scroll = _scroll;
  }
  // Measured from the drag's start, not the last event: begun at y 200 with offset 0, a move to
  // 150 gives 50.
  set_scroll(_press_scroll - (e.y - _press_y));
  return true;
}

void ScrollContainer::end_press() {
  _tracking = false;
  _dragging = false;
}

void ScrollContainer::gui_input(InputEvent& e) {
  if (e.type == InputEvent::Type::Wheel) {
    if (max_scroll() <= 0) return;
    // A positive dy scrolls towards the top.
    set_scroll(_scroll - e.dy * theme().scroll.wheel_step);
    e.handled = true;
  } else if (is_press(e)) {
    track_press(e);
    e.handled = true;
  } else if (is_motion(e)) {
    if (track_motion(e)) e.handled = true;
  } else if (is_release(e)) {
    end_press();
    e.handled = true;
  }
}

// True only for motion that scrolls. Presses and releases are tracked but return false, so a
// button below still gets its tap.
bool ScrollContainer::intercept_pointer(InputEvent& e) {
  if (is_press(e)) {
    track_press(e);
  } else if (is_motion(e)) {
    return track_motion(e);
  } else if (is_release(e)) {
    end_press();
  }
  return false;
}

void ScrollContainer::pointer_cancelled() {
  end_press();
}

void ScrollContainer::draw_overlay(render::Canvas& canvas) {
  const ScrollTheme& t = theme().scroll;
  const float max = max_scroll();
  if (max <= 0 || t.bar_color.a <= 0 || _content_height <= 0) return;
  const float h = size().y;
  // A 300 high view of 1000 gives a bar of 90, unless four bar widths is more. At offset 350 of
  // 700 it sits at y 105, half of the free 210.
  const float bar_h = std::max(t.bar_width * 4, h * h / _content_height);
  const float y = (h - bar_h) * (_scroll / max);
  const float x = is_layout_rtl() ? t.bar_margin : size().x - t.bar_margin - t.bar_width;
  render::BoxStyle bar;
  bar.fill = t.bar_color;
  bar.corner_radius = render::CornerRadii::all(t.bar_width / 2);
  canvas.draw_box({x, y, t.bar_width, bar_h}, bar);
}

}  // namespace qv::ui
