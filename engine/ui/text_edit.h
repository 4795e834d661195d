// TextEdit: a multi-line text field. The text wraps at the field's width; Enter starts a new line, Up and
// Down move between lines, Home and End go to the start and end of the caret's line. Otherwise it behaves as
// a LineEdit (focus on press, text input, cap in code points, paste, placeholder). When the text is taller
// than the field it moves up to keep the caret in view.
#pragma once

#include <optional>
#include <string>

#include "engine/text/text_layout.h"
#include "engine/ui/control.h"
#include "engine/ui/edit_buffer.h"
#include "engine/ui/text_block.h"

namespace qv::ui {

class TextEdit : public Control {
 public:
  explicit TextEdit(std::string name = "TextEdit");

  const std::string& text() const { return _buffer.text(); }
  void set_text(std::string_view text);
  const std::string& placeholder() const { return _placeholder; }
  void set_placeholder(std::string text) { _placeholder = std::move(text); }
  int max_length() const { return _buffer.max_length(); }
  void set_max_length(int code_points) { _buffer.set_max_length(code_points); }
  bool is_editable() const { return _editable; }
  void set_editable(bool editable) { _editable = editable; }
  int font_size() const;
  void set_font_size(int px);
  text::Direction text_direction() const { return _direction; }
  void set_text_direction(text::Direction direction) { _direction = direction; }

  const StyleBox& normal_style() const { return _normal ? *_normal : theme().text_edit.normal; }
  const StyleBox& focus_style() const { return _focus ? *_focus : theme().text_edit.focus; }
  void set_normal_style(const StyleBox& style);
  void set_focus_style(const StyleBox& style);

  int caret() const { return _buffer.caret(); }
  void set_caret(int code_point) { _buffer.set_caret(code_point); }
  // The wrapped line the caret is on, 0 first.
  int caret_line();
  void insert_text_at_caret(std::string_view text);
  void paste();

  Signal<std::string> text_changed;
  Signal<> text_change_rejected;

 protected:
  Vec2 content_minimum_size() const override;
  void draw(render::Canvas& canvas) override;
  void gui_input(InputEvent& event) override;
  void focus_changed(bool focused) override;
  void process(double dt_s) override;

 private:
  Rect inner() const;
  TextBlock& laid_out();
  // The caret's place in the laid-out text: the line and the x on it.
  int line_of(uint32_t byte);
  Vec2 caret_point(int column);  // the top of the caret, in text-box coordinates
  int column_at(Vec2 point);     // the nearest caret column to a point in text-box coordinates
  void edited(bool cut);
  void handle_key(InputEvent& event);

  EditBuffer _buffer{Lines::Many};
  std::string _placeholder;
  bool _editable = true;
  std::optional<int> _font_size;
  text::Direction _direction = text::Direction::Auto;
  std::optional<StyleBox> _normal;
  std::optional<StyleBox> _focus;
  double _blink_s = 0;
  float _scroll_y = 0;
  TextBlock _block;
  TextBlock _placeholder_block;
};

}  // namespace qv::ui
