/*
 * Wraps, edits and draws text of many lines, with the caret held as a code point column and the
 * layout addressed in bytes. Queries go through laid_out(), which refreshes the block for the
 * present text, width, font and direction, so no caller tracks changes. caret_point() maps a
 * column to a point and column_at() searches for the reverse; presses and the Up and Down keys
 * rely on that pair. Drawing settles the scroll offset, which the next press uses to find its
 * place in the text.
 */
#include "engine/ui/text_edit.h"

#include <SDL2/SDL_keycode.h>

#include <algorithm>
#include <cmath>

#include "engine/render/canvas.h"

namespace qv::ui {
TextEdit::TextEdit(std::string name) : TextField(std::move(name), Lines::Many, &Theme::text_edit) {}

void TextEdit::set_text(std::string_view text) {
  _buffer.set_text(text);
  update_minimum_size();
}

// Follows the focus, so two styles with different margins give different wrap widths, and the text
// may wrap anew when focus changes.
Rect TextEdit::inner() const {
  const StyleBox& s = has_focus() ? focus_style() : normal_style();
  return s.content_rect({0, 0, size().x, size().y});
}

TextBlock& TextEdit::laid_out() {
  text::LayoutOptions o;
  o.direction = _direction;
  o.wrap = text::Wrap::Word;
  // A field with no size yet, or narrower than its margins, still wraps at a width of at least 1.
  o.width = std::max(1.0f, inner().width);
  _block.update(shaper(), theme(), font_size(), 0, _buffer.text(), o);
  return _block;
}

int TextEdit::line_of(uint32_t byte) {
  const auto& lines = laid_out().layout().lines;
  int best = 0;
  for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
    if (lines[i].shaped.text_begin <= byte) best = i;
  }
  return best;
}

int TextEdit::caret_line() {
  return line_of(static_cast<uint32_t>(_buffer.caret_byte()));
}

Vec2 TextEdit::caret_point(int column) {
  const text::TextLayout& layout = laid_out().layout();
  const uint32_t byte = static_cast<uint32_t>(byte_offset_of(_buffer.text(), column));
  const int line = line_of(byte);
  if (layout.lines.empty()) return {0, 0};
  const text::LaidOutLine& l = layout.lines[static_cast<size_t>(line)];
  const float top = l.baseline - layout.metrics.ascent;
  return {l.x + caret_x(l.shaped, byte), top};
}

int TextEdit::column_at(Vec2 point) {
  int best = 0;
  float best_d = 1e9f;
  const float line_h = std::max(1.0f, laid_out().line_height());
  // Tries each column, the one after the last character included, so the cost grows with the text.
  // The factor of 1000 lets the line decide: 5 pixels from one line's middle and 15 from the next
  // scores 5000 against 15000, which only 10000 pixels sideways could outweigh. A tie keeps the
  // lower column.
  for (int c = 0; c <= _buffer.length(); ++c) {
    const Vec2 p = caret_point(c);
    // Lines first, then the place on the line.
    const float d = std::abs(p.y + line_h / 2 - point.y) * 1000 + std::abs(p.x - point.x);
    if (d < best_d) {
      best_d = d;
      best = c;
    }
  }
  return best;
}

bool TextEdit::handle_field_key(const InputEvent& e) {
  switch (e.key) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      // Enter counts as taken even in a read-only field, where it changes nothing.
      if (_editable) insert_text_at_caret("\n");
      return true;
    case SDLK_LEFT:
    case SDLK_RIGHT: {
      const auto& lines = laid_out().layout().lines;
      const int line = caret_line();
      const bool rtl = !lines.empty() && lines[static_cast<size_t>(line)].shaped.rtl;
      // Arrows follow the direction of the caret's whole line: on a right-to-left line Right steps
      // back one code point and Left steps forward.
      const bool forward = (e.key == SDLK_RIGHT) != rtl;
      _buffer.set_caret(_buffer.caret() + (forward ? 1 : -1));
      return true;
    }
    case SDLK_UP:
    case SDLK_DOWN: {
      const float line_h = std::max(1.0f, laid_out().line_height());
      const Vec2 p = caret_point(_buffer.caret());
      // Aims at the middle of the neighbouring line: a caret top of 40 with height 20 looks at y
      // 30 for Up and 70 for Down. Above the first line or below the last, the nearest line is the
      // present one, so the caret stays on it.
      _buffer.set_caret(column_at({p.x, p.y + line_h / 2 + (e.key == SDLK_UP ? -line_h : line_h)}));
      return true;
    }
    case SDLK_HOME:
    case SDLK_END: {
      const auto& lines = laid_out().layout().lines;
      if (lines.empty()) return true;
      const auto& l = lines[static_cast<size_t>(caret_line())].shaped;
      const uint32_t byte = e.key == SDLK_HOME ? l.text_begin : l.text_end;
      // The layout counts bytes and the caret code points, so the prefix is counted: byte 4 after
      // two 2-byte letters is column 2.
      _buffer.set_caret(count_code_points(std::string_view(_buffer.text()).substr(0, byte)));
      return true;
    }
    default:
      return false;
  }
}

void TextEdit::pointer_input(InputEvent& e) {
  const bool button =
      e.type == InputEvent::Type::Touch || (e.type == InputEvent::Type::MouseButton && e.button == 1);
  if (!button) return;
  if (e.pressed) {
    const Rect box = inner();
    // Moves the press into text coordinates: y 50 with the box at 10 and a scroll of 30 looks at
    // 70.
    _buffer.set_caret(column_at({e.x - box.x, e.y - box.y + _scroll_y}));
    _blink_s = 0;
  }
  e.handled = true;
}

void TextEdit::draw(render::Canvas& canvas) {
  const StyleBox& style = has_focus() ? focus_style() : normal_style();
  const Rect whole{0, 0, size().x, size().y};
  style.draw(canvas, whole);
  const Rect box = style.content_rect(whole);
  const TextFieldTheme& t = field_theme();
  TextBlock& block = laid_out();
  const float line_h = block.line_height() > 0 ? block.line_height() : static_cast<float>(font_size());

  // Keep the caret's line in view.
  const Vec2 caret = caret_point(_buffer.caret());
  if (caret.y - _scroll_y < 0) _scroll_y = caret.y;
  // Scrolls just far enough to show the line's bottom: caret top 150, height 20 and a box of 100
  // give 70.
  if (caret.y + line_h - _scroll_y > box.height) _scroll_y = caret.y + line_h - box.height;
  // Pulls the offset back after the text shrinks. The inner max keeps the upper bound at 0 or
  // more, as std::clamp needs bounds in order.
  _scroll_y = std::clamp(_scroll_y, 0.0f, std::max(0.0f, block.size().y - box.height));

  canvas.push_clip(box);
  if (_buffer.length() == 0) {
    text::LayoutOptions o;
    o.direction = _direction;
    o.wrap = text::Wrap::Word;
    o.width = std::max(1.0f, box.width);
    // A block of its own keeps the placeholder's layout from replacing the cached layout of the
    // text.
    _placeholder_block.update(shaper(), theme(), font_size(), 0, _placeholder, o);
    _placeholder_block.draw_fill(canvas, box.position(), t.font_placeholder_color);
  } else {
    block.draw_fill(canvas, {box.x, box.y - _scroll_y}, _editable ? t.font_color : t.font_read_only_color);
  }
  if (is_caret_shown()) {
    const float x = std::round(box.x + caret.x);
    canvas.draw_rect({x - t.caret_width / 2, box.y + caret.y - _scroll_y, t.caret_width, line_h},
                     t.caret_color);
  }
  canvas.pop_clip();
}

}  // namespace qv::ui
