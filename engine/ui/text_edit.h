// TextEdit: a multi-line text field. The text wraps at the field's width; Enter starts a new line, Up and
// Down move between lines, Home and End go to the start and end of the caret's line. Otherwise it behaves as
// a LineEdit (focus on press, text input, cap in code points, paste, placeholder). When the text is taller
// than the field it moves up to keep the caret in view.
#pragma once

#include <string>
#include <string_view>

#include "engine/ui/text_block.h"
#include "engine/ui/text_field.h"

namespace qv::ui {

class TextEdit : public TextField {
 public:
  explicit TextEdit(std::string name = "TextEdit");

  void set_text(std::string_view text);
  void set_placeholder(std::string text) { _placeholder = std::move(text); }

  int caret() const { return _buffer.caret(); }
  void set_caret(int code_point) { _buffer.set_caret(code_point); }
  // The wrapped line the caret is on, 0 first.
  int caret_line();

 protected:
  void draw(render::Canvas& canvas) override;
  bool handle_field_key(const InputEvent& event) override;
  void pointer_input(InputEvent& event) override;
  void text_edited() override { update_minimum_size(); }

 private:
  Rect inner() const;
  TextBlock& laid_out();
  // The caret's place in the laid-out text: the line and the x on it.
  int line_of(uint32_t byte);
  Vec2 caret_point(int column);  // the top of the caret, in text-box coordinates
  int column_at(Vec2 point);     // the nearest caret column to a point in text-box coordinates

  float _scroll_y = 0;
  TextBlock _block;
  TextBlock _placeholder_block;
};

}  // namespace qv::ui
