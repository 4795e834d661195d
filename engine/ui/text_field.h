// TextField: what LineEdit and TextEdit share. A press focuses the field and starts text input (the keyboard
// on a phone); typed and pasted text goes in at the caret through its EditBuffer, capped in code points.
// Keys both take: Backspace, Delete, Ctrl+V and the Paste key, Ctrl+C; the caret blinks while focused.
// Each field adds its own caret moves, Enter, layout and drawing.
#pragma once

#include <optional>
#include <string>

#include "engine/text/text_layout.h"
#include "engine/ui/control.h"
#include "engine/ui/edit_buffer.h"

namespace qv::ui {

class TextField : public Control {
 public:
  const std::string& text() const { return _buffer.text(); }
  const std::string& placeholder() const { return _placeholder; }
  // In code points; 0 for no cap. A lower cap cuts the text at once.
  int max_length() const { return _buffer.max_length(); }
  void set_max_length(int code_points) { _buffer.set_max_length(code_points); }
  bool is_editable() const { return _editable; }
  void set_editable(bool editable) { _editable = editable; }

  int font_size() const;
  void set_font_size(int px);
  // Auto (the default) takes the direction from the typed text.
  text::Direction text_direction() const { return _direction; }
  void set_text_direction(text::Direction direction) { _direction = direction; }

  // The style at rest and while focused: the field's theme entries unless set here.
  const StyleBox& normal_style() const { return _normal ? *_normal : field_theme().normal; }
  const StyleBox& focus_style() const { return _focus ? *_focus : field_theme().focus; }
  void set_normal_style(const StyleBox& style);
  void set_focus_style(const StyleBox& style);

  // Types `text` at the caret as the user would (cleaned, capped, signals emitted).
  void insert_text_at_caret(std::string_view text);
  // Inserts the clipboard's text at the caret.
  void paste();

  Signal<std::string> text_changed;
  // Some typed or pasted text did not fit under the cap.
  Signal<> text_change_rejected;

 protected:
  // `entry`: the field's own part of the theme (Theme::line_edit, Theme::text_edit).
  TextField(std::string name, Lines lines, TextFieldTheme Theme::*entry);

  const TextFieldTheme& field_theme() const { return theme().*_theme_entry; }
  // While focused and editable, on for the first half of each blink period (which an edit restarts).
  bool is_caret_shown() const;

  Vec2 content_minimum_size() const override;
  void gui_input(InputEvent& event) override;
  void focus_changed(bool focused) override;
  void process(double dt_s) override;

  // A pressed key that the common keys leave: caret moves and Enter; true when the field took it.
  virtual bool handle_field_key(const InputEvent& event) = 0;
  // Touches and mouse buttons.
  virtual void pointer_input(InputEvent& event) = 0;
  // Ctrl+C copies the text only when this allows it.
  virtual bool may_copy() const { return true; }
  // After each edit, before the signals.
  virtual void text_edited() {}

  // Emits the signals of an edit; `cut`: some of the text did not fit.
  void edited(bool cut);

  EditBuffer _buffer;
  std::string _placeholder;
  bool _editable = true;
  std::optional<int> _font_size;
  text::Direction _direction = text::Direction::Auto;
  std::optional<StyleBox> _normal;
  std::optional<StyleBox> _focus;
  double _blink_s = 0;

 private:
  void handle_key(InputEvent& event);

  TextFieldTheme Theme::*_theme_entry;
};

}  // namespace qv::ui
