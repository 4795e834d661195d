/*
 * Holds editable text as UTF-8 bytes while counting the caret and length in code points,
 * converting to byte offsets only where the string is changed. Text coming in through set_text or
 * insert is cleaned first, so the stored bytes stay valid UTF-8 and the counts can rely on it.
 * Each edit updates the string, length and caret together.
 */
#include "engine/ui/edit_buffer.h"

#include <algorithm>

namespace qv::ui {
namespace {

// The length of the valid UTF-8 sequence at the start of `s`, or 0 when it is broken (overlong forms,
// surrogates and values past U+10FFFF count as broken).
size_t sequence_length(std::string_view s, uint32_t& cp) {
  // `s` must not be empty, as the first byte is read unchecked. The cast keeps bytes from 0x80 up
  // from turning negative where char is signed.
  const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = b(0);
  size_t n = 0;
  uint32_t min = 0;
  if (c < 0x80) {
    cp = c;
    return 1;
  } else if ((c & 0xE0) == 0xC0) {
    n = 2, cp = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    n = 3, cp = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    n = 4, cp = c & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (s.size() < n) return 0;
  for (size_t i = 1; i < n; ++i) {
    // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    if ((b(i) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i) & 0x3F);
  }
  // `min` is the smallest value that needs this many bytes, so C0 80, which decodes to 0, is
  // refused as overlong.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

}  // namespace

int count_code_points(std::string_view text) {
  return static_cast<int>(std::count_if(
      text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

size_t byte_offset_of(std::string_view text, int index) {
  size_t i = 0;
  for (int n = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      // In "aéb" index 2 gives byte 3, since é takes two bytes. An index at or past the end gives
      // the size, which callers use as the end position.
      if (n == index) return i;
      n++;
    }
  }
  return text.size();
}

std::string EditBuffer::clean(std::string_view in) const {
  std::string out;
  out.reserve(in.size());
  while (!in.empty()) {
    uint32_t cp = 0;
    const size_t n = sequence_length(in, cp);
    if (n == 0) {
      // Skips one byte only, so decoding picks up again at the next good sequence: E2 82 41 still
      // yields "A".
      in.remove_prefix(1);
      continue;
    }
    if (cp == '\r' && in.size() > 1 && in[1] == '\n') {  // a "\r\n" is one break
      in.remove_prefix(1);
      continue;
    }
    const bool is_break = cp == '\n' || cp == '\r';
    if (is_break || cp == '\t') {
      out += _lines == Lines::Many && is_break ? '\n' : ' ';
    } else if (cp >= 0x20 && cp != 0x7F && !(cp >= 0x80 && cp < 0xA0)) {
      // Control characters, DEL and the 0x80 to 0x9F range are dropped without a replacement.
      out.append(in.substr(0, n));
    }
    in.remove_prefix(n);
  }
  return out;
}

bool EditBuffer::set_text(std::string_view text) {
  _text.clear();
  _length = 0;
  _caret = 0;
  return insert(text);
}

void EditBuffer::set_max_length(int code_points) {
  // Zero or less means no limit.
  _max_length = std::max(0, code_points);
  if (_max_length > 0 && _length > _max_length) {
    _text.resize(byte_offset_of(_text, _max_length));
    _length = _max_length;
    _caret = std::min(_caret, _length);
  }
}

void EditBuffer::set_caret(int index) {
  _caret = std::clamp(index, 0, _length);
}

bool EditBuffer::insert(std::string_view text) {
  std::string add = clean(text);
  int count = count_code_points(add);
  bool cut = false;
  if (_max_length > 0 && _length + count > _max_length) {
    // With a limit of 5 and 4 already held, "abc" is cut to "a" and the call returns true.
    count = std::max(0, _max_length - _length);
    add.resize(byte_offset_of(add, count));
    cut = true;
  }
  // The insertion point must be taken before the caret moves past the new text.
  _text.insert(caret_byte(), add);
  _length += count;
  _caret += count;
  return cut;
}

bool EditBuffer::erase_before() {
  if (_caret == 0) return false;
  const size_t from = byte_offset_of(_text, _caret - 1);
  _text.erase(from, caret_byte() - from);
  _caret--;
  _length--;
  return true;
}

bool EditBuffer::erase_after() {
  if (_caret >= _length) return false;
  const size_t from = caret_byte();
  // The caret stays put; before the last code point the end offset is the text's size.
  _text.erase(from, byte_offset_of(_text, _caret + 1) - from);
  _length--;
  return true;
}

}  // namespace qv::ui
