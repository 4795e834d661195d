#include "engine/ui/panel.h"

namespace qv::ui {

// A panel is a surface: what lies under it is hidden, so it stops the pointer too.
Panel::Panel(std::string name) : Container(std::move(name)) {
  set_mouse_filter(MouseFilter::Stop);
}

void Panel::set_style(const StyleBox& style) {
  _style = style;
  update_minimum_size();
}

void Panel::clear_style() {
  _style.reset();
  update_minimum_size();
}

void Panel::layout_children() {
  const Rect inner = style().content_rect({0, 0, size().x, size().y});
  const bool rtl = is_layout_rtl();
  for_each_visible([&](Control& c) { fit_child_in_rect(c, inner, rtl); });
}

void Panel::draw(render::Canvas& canvas) {
  style().draw(canvas, {0, 0, size().x, size().y});
}

}  // namespace qv::ui
