// LineEdit: a one-line text field. A press focuses it (and starts text input: the keyboard on a phone); typed
// and pasted text goes in at the caret, capped at max_length() code points, with line breaks turned into
// spaces. In secret mode every character shows as a bullet and copying is refused. The placeholder shows
// while the field is empty. Keys: Backspace, Delete, Left and Right (in the text's visual direction), Home,
// End, Enter (emits `text_submitted`), Ctrl+V and the Paste key, Ctrl+C.
#pragma once

#include <optional>
#include <string>

#include "engine/text/text_layout.h"
#include "engine/ui/control.h"
#include "engine/ui/edit_buffer.h"
#include "engine/ui/label.h"
#include "engine/ui/text_block.h"

namespace qv::ui {

enum class Secret : uint8_t { Off, On };

class LineEdit : public Control {
 public:
  explicit LineEdit(std::string name = "LineEdit");

  const std::string& text() const { return _buffer.text(); }
  // Replaces the text (cleaned and capped); the caret goes to the end. Emits nothing.
  void set_text(std::string_view text);
  const std::string& placeholder() const { return _placeholder; }
  void set_placeholder(std::string text);
  // In code points; 0 for no cap. A lower cap cuts the text at once.
  int max_length() const { return _buffer.max_length(); }
  void set_max_length(int code_points) { _buffer.set_max_length(code_points); }
  Secret secret() const { return _secret; }
  void set_secret(Secret secret) { _secret = secret; }
  bool is_editable() const { return _editable; }
  void set_editable(bool editable) { _editable = editable; }

  int font_size() const;
  void set_font_size(int px);
  HAlign h_align() const { return _h_align; }
  void set_h_align(HAlign align) { _h_align = align; }
  // Auto (the default) takes the direction from the typed text.
  text::Direction text_direction() const { return _direction; }
  void set_text_direction(text::Direction direction) { _direction = direction; }
  const std::string& language() const { return _language; }
  void set_language(std::string language) { _language = std::move(language); }

  // The style at rest, while focused and while not editable: the theme's line-edit entries unless set here.
  const StyleBox& normal_style() const { return _normal ? *_normal : theme().line_edit.normal; }
  const StyleBox& focus_style() const { return _focus ? *_focus : theme().line_edit.focus; }
  void set_normal_style(const StyleBox& style);
  void set_focus_style(const StyleBox& style);

  // The caret as a code point index.
  int caret_column() const { return _buffer.caret(); }
  void set_caret_column(int column) { _buffer.set_caret(column); }
  // Types `text` at the caret as the user would (cleaned, capped, signals emitted).
  void insert_text_at_caret(std::string_view text);
  // Inserts the clipboard's text at the caret.
  void paste();

  Signal<std::string> text_changed;
  Signal<std::string> text_submitted;
  // Some typed or pasted text did not fit under the cap.
  Signal<> text_change_rejected;

 protected:
  Vec2 content_minimum_size() const override;
  void draw(render::Canvas& canvas) override;
  void gui_input(InputEvent& event) override;
  void focus_changed(bool focused) override;
  void process(double dt_s) override;

 private:
  const StyleBox& current_style() const;
  // Lays out what the field shows (the text, its bullets, or the placeholder).
  TextBlock& shown() const;
  std::string_view shown_text() const;
  const char* secret_glyph() const;
  // The caret's x in the field's coordinates.
  float caret_position() const;
  int column_at(float x) const;
  float text_origin_x() const;
  void edited(bool cut);
  void handle_key(InputEvent& event);

  EditBuffer _buffer{Lines::One};
  std::string _placeholder;
  Secret _secret = Secret::Off;
  bool _editable = true;
  std::optional<int> _font_size;
  HAlign _h_align = HAlign::Left;
  text::Direction _direction = text::Direction::Auto;
  std::string _language;
  std::optional<StyleBox> _normal;
  std::optional<StyleBox> _focus;
  double _blink_s = 0;
  float _scroll_x = 0;  // how far the text is moved left to keep the caret in view
  mutable TextBlock _block;
  mutable std::string _bullets;
};

}  // namespace qv::ui
