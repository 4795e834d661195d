/*
 * Measures and draws a text through one cached text block. The minimum size, text_layout() and
 * draw() each call refresh() first, which hands the block the text, sizes and options as they are
 * now, so a setter only stores its value and, where the size may change, asks for a new minimum. A
 * wrapping label's height follows from its width, so the width of the last measure is kept to tell
 * when a resize matters.
 */
#include "engine/ui/label.h"

#include <cmath>

#include "engine/render/canvas.h"

namespace qv::ui {
namespace {

text::Align to_text_align(HAlign a) {
  switch (a) {
    case HAlign::Left:
      return text::Align::Left;
    case HAlign::Center:
      return text::Align::Center;
    case HAlign::Right:
      return text::Align::Right;
  }
  return text::Align::Left;
}

}  // namespace

Label::Label(std::string text, std::string name) : Control(std::move(name)), _text(std::move(text)) {
  set_mouse_filter(MouseFilter::Ignore);
}

void Label::set_text(std::string text) {
  // Setting the same text again costs no new measure.
  if (text == _text) return;
  _text = std::move(text);
  update_minimum_size();
}

void Label::set_font_size(int px) {
  _font_size = px;
  update_minimum_size();
}

void Label::set_outline_size(int px) {
  _outline_size = px;
  update_minimum_size();
}

void Label::set_line_spacing(float px) {
  _line_spacing = px;
  update_minimum_size();
}

void Label::set_autowrap(Autowrap wrap) {
  _autowrap = wrap;
  update_minimum_size();
}

void Label::set_text_direction(text::Direction direction) {
  _direction = direction;
  update_minimum_size();
}

float Label::wrap_width() const {
  // The custom minimum counts before layout has given a size: with a size of 0 and a custom width
  // of 200, the text wraps at 200.
  return std::max(size().x, custom_minimum_size().x);
}

void Label::refresh(float width) const {
  const Theme& t = theme();
  text::LayoutOptions o;
  o.direction = _direction;
  o.align = to_text_align(_h_align);
  o.line_spacing_px = line_spacing();
  // With no width yet the text is laid out unwrapped, not broken at a width of 0.
  if (_autowrap == Autowrap::Word && width > 0) {
    o.wrap = text::Wrap::Word;
    o.width = width;
  }
  _block.update(shaper(), t, font_size(), outline_size(), _text, o);
}

const text::TextLayout& Label::text_layout() {
  refresh(wrap_width());
  return _block.layout();
}

Vec2 Label::content_minimum_size() const {
  const float width = wrap_width();
  refresh(width);
  _measured_width = width;
  const Vec2 s = _block.size();
  // A wrapping label takes the width it is given; only its height follows from the text.
  return _autowrap == Autowrap::Word ? Vec2{0, s.y} : s;
}

void Label::size_changed() {
  // A resize that changes only the height, such as the one that follows a measure, asks for
  // nothing more.
  if (_autowrap == Autowrap::Word && wrap_width() != _measured_width) update_minimum_size();
}

void Label::draw(render::Canvas& canvas) {
  refresh(wrap_width());
  const Vec2 block = _block.size();
  // With wrapping the block is the label's width and lines align inside it; without, the block is the widest
  // line and the block itself aligns.
  const float box_w = _block.layout().box_width;
  Vec2 origin{0, 0};
  if (_h_align == HAlign::Center) origin.x = std::floor((size().x - box_w) / 2);
  if (_h_align == HAlign::Right) origin.x = size().x - box_w;
  if (_v_align == VAlign::Center) origin.y = std::floor((size().y - block.y) / 2);
  if (_v_align == VAlign::Bottom) origin.y = size().y - block.y;

  const Color shadow = shadow_color();
  if (shadow.a > 0) {
    // The shadow goes first, so the text's own outline and fill cover it where they overlap.
    const Vec2 at = origin + shadow_offset();
    _block.draw_outline(canvas, at, shadow);
    _block.draw_fill(canvas, at, shadow);
  }
  _block.draw_outline(canvas, origin, outline_color());
  _block.draw_fill(canvas, origin, font_color());
}

}  // namespace qv::ui
