/*
 * Handles the events that single-line and multi-line fields share: typed text and common keys
 * change the buffer here, while pointer events and the remaining keys go to the subclass hooks. A
 * user edit that changes the text passes through edited(), which restarts the blink, runs
 * text_edited() and then emits the signals. Focus changes start and stop text input, and process()
 * advances the clock that is_caret_shown() reads.
 */
#include "engine/ui/text_field.h"

#include <SDL2/SDL_keycode.h>

#include <cmath>

#include "engine/os/clipboard.h"
#include "engine/os/window_state.h"
#include "engine/ui/viewport.h"

namespace qv::ui {
namespace {

constexpr double BLINK_PERIOD_S = 1.2;  // caret on for the first half, off for the second

}  // namespace

TextField::TextField(std::string name, Lines lines, TextFieldTheme Theme::*entry)
    : Control(std::move(name)), _buffer(lines), _theme_entry(entry) {
  set_focus_mode(FocusMode::Click);
  set_process_mode(ProcessMode::Always);
}

int TextField::font_size() const {
  // The field's own size wins, then its theme entry, then the theme's default: unset, 20 and 16
  // give 20.
  return _font_size.value_or(field_theme().font_size.value_or(theme().font_size));
}

void TextField::set_font_size(int px) {
  _font_size = px;
  update_minimum_size();
}

void TextField::set_normal_style(const StyleBox& style) {
  _normal = style;
  update_minimum_size();
}

void TextField::set_focus_style(const StyleBox& style) {
  _focus = style;
  update_minimum_size();
}

bool TextField::is_caret_shown() const {
  // Only the phase within the period counts: 1.5 s leaves 0.3, under 0.6, so the caret shows; 0.7
  // s hides it.
  return has_focus() && _editable && std::fmod(_blink_s, BLINK_PERIOD_S) < BLINK_PERIOD_S / 2;
}

Vec2 TextField::content_minimum_size() const {
  const text::Font font = theme().font_at(font_size());
  float line = font.metrics().line_height;
  if (line <= 0) line = static_cast<float>(font_size());
  // Taking the larger margins of both styles on each axis keeps the minimum size the same when
  // focus comes or goes.
  const Vec2 margins = glm::max(normal_style().minimum_size(), focus_style().minimum_size());
  return margins + Vec2{static_cast<float>(font_size()) * 2, std::ceil(line)};
}

void TextField::edited(bool cut) {
  _blink_s = 0;
  text_edited();
  // A listener may delete the field during the first signal, so the second is emitted only if the
  // field still exists.
  Weak<TextField> self(this);
  if (cut) text_change_rejected.emit();
  if (self) text_changed.emit(_buffer.text());
}

void TextField::insert_text_at_caret(std::string_view text) {
  // insert() changes the text in place and returns only whether some was cut, so a copy tells if
  // anything went in. A paste that partly fits emits both signals; one with no room emits just the
  // rejection.
  const std::string before = _buffer.text();
  const bool cut = _buffer.insert(text);
  if (_buffer.text() != before) {
    edited(cut);
  } else if (cut) {
    text_change_rejected.emit();
  }
}

void TextField::paste() {
  if (_editable) insert_text_at_caret(os::clipboard_text());
}

void TextField::handle_key(InputEvent& e) {
  if (!e.pressed) return;
  // Assumes the key is taken; the last branch below gives it back. Ctrl+C stays handled even when
  // copying is not allowed.
  e.handled = true;
  _blink_s = 0;
  switch (e.key) {
    case SDLK_BACKSPACE:
      if (_editable && _buffer.erase_before()) edited(false);
      return;
    case SDLK_DELETE:
      if (_editable && _buffer.erase_after()) edited(false);
      return;
    case SDLK_PASTE:
      paste();
      return;
    default:
      break;
  }
  if (handle_field_key(e)) return;
  const bool ctrl = (e.modifiers & (KMOD_CTRL | KMOD_GUI)) != 0;
  if (ctrl && e.key == SDLK_v) {
    paste();
  } else if (ctrl && e.key == SDLK_c) {
    if (may_copy()) os::set_clipboard_text(_buffer.text());
  } else {
    e.handled = false;
  }
}

void TextField::gui_input(InputEvent& e) {
  if (e.type == InputEvent::Type::Text) {
    if (_editable && !e.text.empty()) insert_text_at_caret(e.text);
    e.handled = true;
    return;
  }
  if (e.type == InputEvent::Type::Key) {
    handle_key(e);
    return;
  }
  pointer_input(e);
}

void TextField::focus_changed(bool focused) {
  _blink_s = 0;
  os::WindowState& ws = os::window_state();
  if (!focused) {
    ws.stop_text_input();
    return;
  }
  Rect area = global_rect();
  // Text input takes window coordinates, while the field's rectangle is in the viewport's design
  // space. A field under no viewport passes its rectangle unchanged.
  if (Viewport* vp = Viewport::of(this)) area = vp->design_to_window(area);
  ws.start_text_input({static_cast<int>(area.x), static_cast<int>(area.y), static_cast<int>(area.width),
                       static_cast<int>(area.height)});
}

void TextField::process(double dt_s) {
  _blink_s += dt_s;
}

}  // namespace qv::ui
