// UTF-8 helpers for text that arrives from outside (server replies, typed fields): reading code points one at
// a time without trusting the bytes, and trimming white space.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qv::utf8 {

// Reads the code point at byte `i` of `text` (i < text.size()) and advances `i` past it. False, with `i`
// past the bad bytes, for a broken, truncated or overlong sequence, a surrogate or a value above U+10FFFF.
bool next_code_point(std::string_view text, std::size_t& i, char32_t& cp);

// `text` without the white space at either end: ASCII spaces, tabs and line breaks, and the no-break spaces
// U+00A0, U+2007, U+202F and the ideographic space U+3000.
std::string trimmed(std::string_view text);

}  // namespace qv::utf8
