#include "engine/ui/check_box.h"

#include <algorithm>
#include <cmath>

#include "engine/render/canvas.h"

namespace qv::ui {

CheckBox::CheckBox(std::string text, std::string name) : Button(std::move(text), std::move(name)) {
  set_face(ButtonFace::Custom);
}

int CheckBox::check_font_size() const {
  return own_font_size().value_or(theme().check_box.font_size.value_or(theme().font_size));
}

Vec2 CheckBox::content_minimum_size() const {
  const CheckBoxTheme& t = theme().check_box;
  const Vec2 text = this->text().empty() ? Vec2{0, 0} : text_block(check_font_size()).size();
  const float gap = text.x > 0 ? t.h_separation : 0;
  return {t.box_size + gap + text.x, std::max(t.box_size, text.y)};
}

void CheckBox::draw(render::Canvas& canvas) {
  const CheckBoxTheme& t = theme().check_box;
  const bool rtl = is_layout_rtl();
  const float box_x = rtl ? size().x - t.box_size : 0;
  const Rect box{box_x, std::floor((size().y - t.box_size) / 2), t.box_size, t.box_size};
  StyleBox face = t.box;
  if (is_disabled()) face.bg_color.a *= 0.5f;
  face.draw(canvas, box);
  if (_checked) {
    // A tick across the square: down from the left middle, then up to the upper right.
    const float s = t.box_size;
    const Vec2 points[] = {{box.x + s * 0.22f, box.y + s * 0.52f},
                           {box.x + s * 0.42f, box.y + s * 0.72f},
                           {box.x + s * 0.78f, box.y + s * 0.30f}};
    canvas.draw_polyline(points, s * 0.14f, t.check_color, render::LineCap::Round);
  }
  if (text().empty()) return;
  TextBlock& block = text_block(check_font_size());
  const Vec2 ts = block.size();
  const float text_x = rtl ? box.x - t.h_separation - ts.x : box.right() + t.h_separation;
  const Vec2 origin{text_x, std::floor((size().y - ts.y) / 2)};
  block.draw_outline(canvas, origin, theme().button.outline_color);
  block.draw_fill(canvas, origin, t.font_colors[index_of(state())]);
}

void CheckBox::activate() {
  _checked = !_checked;
  Weak<CheckBox> self(this);
  toggled.emit(_checked);
  if (self) Button::activate();
}

}  // namespace qv::ui
