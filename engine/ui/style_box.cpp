/*
 * Shrinks boxes by margins and translates a style into the canvas's box description, which draw()
 * builds anew on each call.
 */
#include "engine/ui/style_box.h"

#include <algorithm>

#include "engine/render/canvas.h"

namespace qv::ui {

Rect Margins::inset(const Rect& rect) const {
  // Only the size is clamped: a width of 10 with left 8 and right 6 gives width 0, still moved by
  // 8.
  return {rect.x + left, rect.y + top, std::max(0.0f, rect.width - horizontal()),
          std::max(0.0f, rect.height - vertical())};
}

StyleBox StyleBox::empty(Margins content) {
  StyleBox s;
  s.kind = Kind::Empty;
  s.content_margin = content;
  return s;
}

StyleBox StyleBox::flat(Color bg) {
  StyleBox s;
  s.bg_color = bg;
  return s;
}

render::BoxStyle StyleBox::box_style() const {
  render::BoxStyle b;
  b.fill = draw_center == DrawCenter::Yes ? bg_color : render::colors::TRANSPARENT;
  b.corner_radius = corner_radius;
  b.border_width = border_width;
  b.border_color = border_color;
  // With size 0 the colour goes transparent too, so an offset alone shows no shadow.
  b.shadow_color = shadow_size > 0 ? shadow_color : render::colors::TRANSPARENT;
  b.shadow_size = shadow_size;
  b.shadow_offset = shadow_offset;
  return b;
}

void StyleBox::draw(render::Canvas& canvas, const Rect& box) const {
  if (is_empty() || box.is_empty()) return;
  canvas.draw_box(box, box_style());
}

}  // namespace qv::ui
