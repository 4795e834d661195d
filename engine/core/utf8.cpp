/*
 * Decodes UTF-8 one code point at a time, rejecting malformed input, and trims white space by
 * measuring it at either end of a view and copying what remains.
 */
#include "engine/core/utf8.h"

#include <cstdint>

namespace qv::utf8 {
namespace {

constexpr std::string_view WIDE_SPACES[] = {"\u00A0", "\u2007", "\u202F", "\u3000"};

bool is_ascii_space(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// The byte length of the white space that starts (ends) the text, 0 when there is none.
std::size_t space_at_start(std::string_view text) {
  if (text.empty()) return 0;
  if (is_ascii_space(text.front())) return 1;
  for (std::string_view s : WIDE_SPACES)
    if (text.starts_with(s)) return s.size();
  return 0;
}

std::size_t space_at_end(std::string_view text) {
  if (text.empty()) return 0;
  if (is_ascii_space(text.back())) return 1;
  for (std::string_view s : WIDE_SPACES)
    if (text.ends_with(s)) return s.size();
  return 0;
}

}  // namespace

bool next_code_point(std::string_view text, std::size_t& i, char32_t& cp) {
  // Unsigned, because where char is signed a byte of 0x80 or above is negative and would pass as
  // ASCII below.
  const auto lead = static_cast<std::uint8_t>(text[i]);
  int extra = 0;
  if (lead < 0x80) {
    cp = lead;
  } else if ((lead & 0xE0) == 0xC0) {
    cp = lead & 0x1F;
    extra = 1;
  } else if ((lead & 0xF0) == 0xE0) {
    cp = lead & 0x0F;
    extra = 2;
  } else if ((lead & 0xF8) == 0xF0) {
    cp = lead & 0x07;
    extra = 3;
  } else {
    ++i;
    return false;
  }
  for (int k = 1; k <= extra; ++k) {
    if (i + k >= text.size() || (static_cast<std::uint8_t>(text[i + k]) & 0xC0) != 0x80) {
      // The byte that broke the sequence is not skipped, as it may start a character: E2 followed
      // by `x` drops E2 and reads `x` next.
      i += k;
      return false;
    }
    cp = (cp << 6) | (static_cast<std::uint8_t>(text[i + k]) & 0x3F);
  }
  i += extra + 1;
  // Smallest value that needs each length, indexed by the extra bytes: C0 AF decodes to 0x2F,
  // under 0x80, so it is overlong.
  static constexpr char32_t LEAST[] = {0, 0x80, 0x800, 0x10000};
  return cp >= LEAST[extra] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
}

std::string trimmed(std::string_view text) {
  while (const std::size_t n = space_at_start(text))
    text.remove_prefix(n);
  while (const std::size_t n = space_at_end(text))
    text.remove_suffix(n);
  return std::string(text);
}

}  // namespace qv::utf8
