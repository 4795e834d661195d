#include "engine/ui/text_edit.h"

#include <SDL2/SDL_keycode.h>

#include <algorithm>
#include <cmath>

#include "engine/os/clipboard.h"
#include "engine/os/window_state.h"
#include "engine/render/canvas.h"
#include "engine/ui/viewport.h"

namespace qv::ui {
namespace {

constexpr double BLINK_PERIOD_S = 1.2;

}  // namespace

TextEdit::TextEdit(std::string name) : Control(std::move(name)) {
  set_focus_mode(FocusMode::Click);
  set_process_mode(ProcessMode::Always);
}

void TextEdit::set_text(std::string_view text) {
  _buffer.set_text(text);
  update_minimum_size();
}

int TextEdit::font_size() const {
  return _font_size.value_or(theme().text_edit.font_size.value_or(theme().font_size));
}

void TextEdit::set_font_size(int px) {
  _font_size = px;
  update_minimum_size();
}

void TextEdit::set_normal_style(const StyleBox& style) {
  _normal = style;
  update_minimum_size();
}

void TextEdit::set_focus_style(const StyleBox& style) {
  _focus = style;
  update_minimum_size();
}

Rect TextEdit::inner() const {
  const StyleBox& s = has_focus() ? focus_style() : normal_style();
  return s.content_rect({0, 0, size().x, size().y});
}

TextBlock& TextEdit::laid_out() {
  text::LayoutOptions o;
  o.direction = _direction;
  o.wrap = text::Wrap::Word;
  o.width = std::max(1.0f, inner().width);
  _block.update(theme(), font_size(), 0, _buffer.text(), o);
  return _block;
}

Vec2 TextEdit::content_minimum_size() const {
  const text::Font font = theme().font_at(font_size());
  float line = font.metrics().line_height;
  if (line <= 0) line = static_cast<float>(font_size());
  const Vec2 margins = glm::max(normal_style().minimum_size(), focus_style().minimum_size());
  return margins + Vec2{static_cast<float>(font_size()) * 2, std::ceil(line)};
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

void TextEdit::edited(bool cut) {
  _blink_s = 0;
  update_minimum_size();
  Weak<TextEdit> self(this);
  if (cut) text_change_rejected.emit();
  if (self) text_changed.emit(_buffer.text());
}

void TextEdit::insert_text_at_caret(std::string_view text) {
  const std::string before = _buffer.text();
  const bool cut = _buffer.insert(text);
  if (_buffer.text() != before) {
    edited(cut);
  } else if (cut) {
    text_change_rejected.emit();
  }
}

void TextEdit::paste() {
  if (_editable) insert_text_at_caret(os::clipboard_text());
}

void TextEdit::handle_key(InputEvent& e) {
  if (!e.pressed) return;
  const bool ctrl = (e.modifiers & (KMOD_CTRL | KMOD_GUI)) != 0;
  e.handled = true;
  _blink_s = 0;
  const float line_h = std::max(1.0f, laid_out().line_height());
  switch (e.key) {
    case SDLK_BACKSPACE:
      if (_editable && _buffer.erase_before()) edited(false);
      return;
    case SDLK_DELETE:
      if (_editable && _buffer.erase_after()) edited(false);
      return;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      if (_editable) insert_text_at_caret("\n");
      return;
    case SDLK_LEFT:
    case SDLK_RIGHT: {
      const auto& lines = laid_out().layout().lines;
      const int line = caret_line();
      const bool rtl = !lines.empty() && lines[static_cast<size_t>(line)].shaped.rtl;
      const bool forward = (e.key == SDLK_RIGHT) != rtl;
      _buffer.set_caret(_buffer.caret() + (forward ? 1 : -1));
      return;
    }
    case SDLK_UP:
    case SDLK_DOWN: {
      const Vec2 p = caret_point(_buffer.caret());
      _buffer.set_caret(column_at({p.x, p.y + line_h / 2 + (e.key == SDLK_UP ? -line_h : line_h)}));
      return;
    }
    case SDLK_HOME:
    case SDLK_END: {
      const auto& lines = laid_out().layout().lines;
      if (lines.empty()) return;
      const auto& l = lines[static_cast<size_t>(caret_line())].shaped;
      const uint32_t byte = e.key == SDLK_HOME ? l.text_begin : l.text_end;
      _buffer.set_caret(count_code_points(std::string_view(_buffer.text()).substr(0, byte)));
      return;
    }
    case SDLK_PASTE:
      paste();
      return;
    default:
      break;
  }
  if (ctrl && e.key == SDLK_v) {
    paste();
  } else if (ctrl && e.key == SDLK_c) {
    os::set_clipboard_text(_buffer.text());
  } else {
    e.handled = false;
  }
}

void TextEdit::gui_input(InputEvent& e) {
  if (e.type == InputEvent::Type::Text) {
    if (_editable && !e.text.empty()) insert_text_at_caret(e.text);
    e.handled = true;
    return;
  }
  if (e.type == InputEvent::Type::Key) {
    handle_key(e);
    return;
  }
  const bool button =
      e.type == InputEvent::Type::Touch || (e.type == InputEvent::Type::MouseButton && e.button == 1);
  if (!button) return;
  if (e.pressed) {
    const Rect box = inner();
    _buffer.set_caret(column_at({e.x - box.x, e.y - box.y + _scroll_y}));
    _blink_s = 0;
  }
  e.handled = true;
}

void TextEdit::focus_changed(bool focused) {
  _blink_s = 0;
  os::WindowState& ws = os::window_state();
  if (!focused) {
    ws.stop_text_input();
    return;
  }
  Rect area = global_rect();
  if (Viewport* vp = Viewport::of(this)) area = vp->design_to_window(area);
  ws.start_text_input({static_cast<int>(area.x), static_cast<int>(area.y), static_cast<int>(area.width),
                       static_cast<int>(area.height)});
}

void TextEdit::process(double dt_s) {
  _blink_s += dt_s;
}

void TextEdit::draw(render::Canvas& canvas) {
  const StyleBox& style = has_focus() ? focus_style() : normal_style();
  const Rect whole{0, 0, size().x, size().y};
  style.draw(canvas, whole);
  const Rect box = style.content_rect(whole);
  const TextFieldTheme& t = theme().text_edit;
  TextBlock& block = laid_out();
  const float line_h = block.line_height() > 0 ? block.line_height() : static_cast<float>(font_size());

  // Keep the caret's line in view.
  const Vec2 caret = caret_point(_buffer.caret());
  if (caret.y - _scroll_y < 0) _scroll_y = caret.y;
  if (caret.y + line_h - _scroll_y > box.height) _scroll_y = caret.y + line_h - box.height;
  _scroll_y = std::clamp(_scroll_y, 0.0f, std::max(0.0f, block.size().y - box.height));

  canvas.push_clip(box);
  if (_buffer.length() == 0) {
    text::LayoutOptions o;
    o.direction = _direction;
    o.wrap = text::Wrap::Word;
    o.width = std::max(1.0f, box.width);
    _placeholder_block.update(theme(), font_size(), 0, _placeholder, o);
    _placeholder_block.draw_fill(canvas, box.position(), t.font_placeholder_color);
  } else {
    block.draw_fill(canvas, {box.x, box.y - _scroll_y}, _editable ? t.font_color : t.font_read_only_color);
  }
  if (has_focus() && _editable && std::fmod(_blink_s, BLINK_PERIOD_S) < BLINK_PERIOD_S / 2) {
    const float x = std::round(box.x + caret.x);
    canvas.draw_rect({x - t.caret_width / 2, box.y + caret.y - _scroll_y, t.caret_width, line_h},
                     t.caret_color);
  }
  canvas.pop_clip();
}

}  // namespace qv::ui
