/*
 * Lays out, edits and draws a one-line field on top of the shared text buffer. What shows (the
 * text, a row of glyphs in secret mode, or the placeholder) goes through shown() into one cached
 * block, and the caret's place is read from that block's shaped line. Presses turn an x into a
 * caret index by the same caret calculation that drawing uses. draw() also updates the scroll, so
 * a press between frames is matched against the text as it was last drawn.
 */
#include "engine/ui/line_edit.h"

#include <SDL2/SDL_keycode.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/render/canvas.h"

namespace qv::ui {
namespace {

constexpr const char* BULLET = "\u2022";

bool is_press(const InputEvent& e) {
  return e.pressed &&
         (e.type == InputEvent::Type::Touch || (e.type == InputEvent::Type::MouseButton && e.button == 1));
}

}  // namespace

LineEdit::LineEdit(std::string name) : TextField(std::move(name), Lines::One, &Theme::line_edit) {}

void LineEdit::set_text(std::string_view text) {
  _buffer.set_text(text);
  _blink_s = 0;
}

void LineEdit::set_placeholder(std::string text) {
  _placeholder = std::move(text);
  update_minimum_size();
}

// Being read-only is tested before focus, so such a field keeps its look when focused.
const StyleBox& LineEdit::current_style() const {
  if (!_editable) return _normal ? *_normal : field_theme().read_only;
  return has_focus() ? focus_style() : normal_style();
}

// Looks through the font's faces for the bullet and falls back to an asterisk, which plain fonts
// are likelier to have.
const char* LineEdit::secret_glyph() const {
  if (const auto& font = theme().font) {
    for (const auto& face : font->faces) {
      if (face && face->has_char(0x2022)) return BULLET;
    }
  }
  return "*";
}

// The view points into the placeholder, the buffer or _bullets, so use it before any of them
// changes; in secret mode the next call rewrites _bullets.
std::string_view LineEdit::shown_text() const {
  if (_buffer.length() == 0) return _placeholder;
  if (_secret == Secret::Off) return _buffer.text();
  // NOTE: rebuilt in place every time (no allocation once it has grown): the glyph depends on the font.
  _bullets.clear();
  const char* glyph = secret_glyph();
  for (int i = 0; i < _buffer.length(); ++i)
    _bullets += glyph;
  return _bullets;
}

TextBlock& LineEdit::shown() const {
  text::LayoutOptions o;
  o.direction = _direction;
  _block.update(shaper(), theme(), font_size(), 0, shown_text(), o);
  return _block;
}

float LineEdit::text_origin_x() const {
  const Rect inner = current_style().content_rect({0, 0, size().x, size().y});
  // An empty field counts as 0 wide even though the block then holds the placeholder, so a centred
  // caret stands in the middle of the field.
  const float w = _buffer.length() == 0 ? 0 : shown().size().x;
  if (w > inner.width) return inner.x - _scroll_x;
  switch (_h_align) {
    case HAlign::Left:
      return inner.x;
    case HAlign::Center:
      return inner.x + std::floor((inner.width - w) / 2);
    case HAlign::Right:
      return inner.right() - w;
  }
  return inner.x;
}

float LineEdit::caret_position() const {
  const float origin = text_origin_x();
  if (_buffer.length() == 0) return origin;
  TextBlock& block = shown();
  if (block.layout().lines.empty()) return origin;
  // The offset must fit the string that was shaped. With the caret at 2, two Hebrew letters end at
  // byte 4 of the text, but two bullets of three bytes each end at byte 6.
  const size_t byte = _secret == Secret::On
                          ? static_cast<size_t>(_buffer.caret()) * std::strlen(secret_glyph())
                          : _buffer.caret_byte();
  return origin + caret_x(block.layout().lines[0].shaped, static_cast<uint32_t>(byte));
}

// Tries every caret index, the end included, and keeps the one drawn nearest to x. Going by
// distance on screen works for right-to-left and mixed text, where x does not grow with the index.
// On a tie the lower index stays.
int LineEdit::column_at(float x) const {
  const int saved = _buffer.caret();
  auto& buffer = const_cast<EditBuffer&>(_buffer);
  int best = 0;
  float best_d = 1e9f;
  for (int c = 0; c <= buffer.length(); ++c) {
    // caret_position() reads the buffer's caret, so the caret itself is moved for each try and put
    // back after the loop.
    buffer.set_caret(c);
    const float d = std::abs(caret_position() - x);
    if (d < best_d) {
      best_d = d;
      best = c;
    }
  }
  buffer.set_caret(saved);
  return best;
}

bool LineEdit::handle_field_key(const InputEvent& e) {
  switch (e.key) {
    case SDLK_LEFT:
    case SDLK_RIGHT: {
      TextBlock& block = shown();
      const bool rtl =
          _buffer.length() > 0 && !block.layout().lines.empty() && block.layout().lines[0].shaped.rtl;
      // The index follows reading order, not the screen: in a right-to-left line Right gives true
      // != true, so the caret steps back by one.
      const bool forward = (e.key == SDLK_RIGHT) != rtl;
      _buffer.set_caret(_buffer.caret() + (forward ? 1 : -1));
      return true;
    }
    case SDLK_HOME:
      _buffer.set_caret(0);
      return true;
    case SDLK_END:
      _buffer.set_caret(_buffer.length());
      return true;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      text_submitted.emit(_buffer.text());
      return true;
    default:
      return false;
  }
}

void LineEdit::pointer_input(InputEvent& e) {
  if (is_press(e)) {
    _buffer.set_caret(column_at(e.x));
    _blink_s = 0;
    e.handled = true;
  } else if (e.type == InputEvent::Type::Touch || e.type == InputEvent::Type::MouseButton) {
    e.handled = true;  // its release
  }
}

void LineEdit::draw(render::Canvas& canvas) {
  const StyleBox& style = current_style();
  const Rect whole{0, 0, size().x, size().y};
  style.draw(canvas, whole);
  const Rect inner = style.content_rect(whole);
  TextBlock& block = shown();
  const Vec2 s = block.size();

  // Keep the caret in view when the text is wider than the field.
  if (_buffer.length() == 0 || s.x <= inner.width) {
    _scroll_x = 0;
  } else {
    const float cx = caret_position();
    // caret_position() already includes the scroll, so only the overshoot is added: a right edge
    // at 300 and a caret at 320 scroll 20 further.
    if (cx > inner.right()) _scroll_x += cx - inner.right();
    if (cx < inner.x) _scroll_x -= inner.x - cx;
    // A text of 250 in a width of 200 scrolls between 0 and 50, so deleting text leaves no gap at
    // its end.
    _scroll_x = std::clamp(_scroll_x, 0.0f, s.x - inner.width);
  }

  const TextFieldTheme& t = field_theme();
  const bool empty = _buffer.length() == 0;
  // Read after the scroll is settled, since the origin depends on it.
  float x = text_origin_x();
  if (empty) {  // the placeholder aligns by its own width
    if (_h_align == HAlign::Center) x = inner.x + std::floor((inner.width - s.x) / 2);
    if (_h_align == HAlign::Right) x = inner.right() - s.x;
  }
  const float y = inner.y + std::floor((inner.height - s.y) / 2);
  const Color color = empty ? t.font_placeholder_color : (_editable ? t.font_color : t.font_read_only_color);
  canvas.push_clip(inner);
  block.draw_fill(canvas, {x, y}, color);
  canvas.pop_clip();

  // Drawn outside the clip, so a caret at the very edge keeps its full width.
  if (is_caret_shown()) {
    const float cx = std::round(caret_position());
    // With no line height to go by, the font size gives the caret its height.
    const float h = block.line_height() > 0 ? block.line_height() : static_cast<float>(font_size());
    canvas.draw_rect({cx - t.caret_width / 2, inner.y + std::floor((inner.height - h) / 2), t.caret_width, h},
                     t.caret_color);
  }
}

}  // namespace qv::ui
