/*
 * Holds one set of margins and lays the visible children out in the space they leave; a real
 * change also asks for a new minimum size.
 */
#include "engine/ui/margin_container.h"

namespace qv::ui {

void MarginContainer::set_margins(const Margins& margins) {
  if (margins == _margins) return;
  _margins = margins;
  update_minimum_size();
}

void MarginContainer::set_margin(Side side, float px) {
  Margins m = _margins;
  switch (side) {
    case Side::Left:
      m.left = px;
      break;
    case Side::Top:
      m.top = px;
      break;
    case Side::Right:
      m.right = px;
      break;
    case Side::Bottom:
      m.bottom = px;
      break;
  }
  set_margins(m);
}

void MarginContainer::layout_children() {
  // In local coordinates: 100 by 50 with margins of 10 gives {10, 10, 80, 30}.
  const Rect inner = _margins.inset({0, 0, size().x, size().y});
  const bool rtl = is_layout_rtl();
  for_each_visible([&](Control& c) { fit_child_in_rect(c, inner, rtl); });
}

}  // namespace qv::ui
