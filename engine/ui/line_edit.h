// LineEdit: a one-line text field. A press focuses it (and starts text input: the keyboard on a phone); typed
// and pasted text goes in at the caret, capped at max_length() code points, with line breaks turned into
// spaces. In secret mode every character shows as a bullet and copying is refused. The placeholder shows
// while the field is empty. Keys: Backspace, Delete, Left and Right (in the text's visual direction), Home,
// End, Enter (emits `text_submitted`), Ctrl+V and the Paste key, Ctrl+C.
#pragma once

#include <string>
#include <string_view>

#include "engine/ui/label.h"
#include "engine/ui/text_block.h"
#include "engine/ui/text_field.h"

namespace qv::ui {

enum class Secret : uint8_t { Off, On };

class LineEdit : public TextField {
 public:
  explicit LineEdit(std::string name = "LineEdit");

  // Replaces the text (cleaned and capped); the caret goes to the end. Emits nothing.
  void set_text(std::string_view text);
  void set_placeholder(std::string text);
  Secret secret() const { return _secret; }
  void set_secret(Secret secret) { _secret = secret; }

  HAlign h_align() const { return _h_align; }
  void set_h_align(HAlign align) { _h_align = align; }
  const std::string& language() const { return _language; }
  void set_language(std::string language) { _language = std::move(language); }

  // The caret as a code point index.
  int caret_column() const { return _buffer.caret(); }
  void set_caret_column(int column) { _buffer.set_caret(column); }

  Signal<std::string> text_submitted;

 protected:
  void draw(render::Canvas& canvas) override;
  bool handle_field_key(const InputEvent& event) override;
  void pointer_input(InputEvent& event) override;
  bool may_copy() const override { return _secret == Secret::Off; }

 private:
  // While not editable: the normal style when one was set here, else the theme's read-only entry.
  const StyleBox& current_style() const;
  // Lays out what the field shows (the text, its bullets, or the placeholder).
  TextBlock& shown() const;
  std::string_view shown_text() const;
  const char* secret_glyph() const;
  // The caret's x in the field's coordinates.
  float caret_position() const;
  int column_at(float x) const;
  float text_origin_x() const;

  Secret _secret = Secret::Off;
  HAlign _h_align = HAlign::Left;
  std::string _language;
  float _scroll_x = 0;  // how far the text is moved left to keep the caret in view
  mutable TextBlock _block;
  mutable std::string _bullets;
};

}  // namespace qv::ui
