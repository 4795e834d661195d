// EditBuffer: the text of a field and its caret, with the edits a field makes. Lengths count code points, so
// a cap of 20 holds 20 Hebrew letters (40 bytes) as well as 20 Latin ones. Text put in is cleaned first:
// broken UTF-8 and control characters are dropped, and a one-line buffer turns line breaks and tabs into
// spaces.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qv::ui {

enum class Lines : uint8_t { One, Many };

// Code points in valid UTF-8 (every byte that does not continue a sequence counts).
int count_code_points(std::string_view text);
// The byte offset of code point `index` (clamped to the end).
size_t byte_offset_of(std::string_view text, int index);

class EditBuffer {
 public:
  explicit EditBuffer(Lines lines = Lines::One) : _lines(lines) {}

  const std::string& text() const { return _text; }
  // Cleans and caps the text; the caret goes to the end. True when part of it was cut by the cap.
  bool set_text(std::string_view text);
  int length() const { return _length; }

  // 0: no cap.
  int max_length() const { return _max_length; }
  // Cuts the text to the new cap at once.
  void set_max_length(int code_points);

  // The caret as a code point index, 0..length(); and as a byte offset into text().
  int caret() const { return _caret; }
  size_t caret_byte() const { return byte_offset_of(_text, _caret); }
  void set_caret(int index);

  // Inserts at the caret as much as the cap leaves room for, whole code points; true when some was cut.
  bool insert(std::string_view text);
  // The code point before (after) the caret; false when there is none.
  bool erase_before();
  bool erase_after();

  // Cleans `text` for this buffer: what insert() and set_text() keep of it.
  std::string clean(std::string_view text) const;

 private:
  Lines _lines;
  std::string _text;
  int _length = 0;
  int _caret = 0;
  int _max_length = 0;
};

}  // namespace qv::ui
