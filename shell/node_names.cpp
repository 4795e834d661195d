#include "shell/node_names.h"

#include <cstdint>

namespace qavrin::NodeNames {
namespace {

// One code point from valid UTF-8 at `i` (advancing it), or nothing for a broken or overlong sequence.
bool next_code_point(std::string_view text, std::size_t& i, char32_t& cp) {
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
    if (i + k >= text.size()) {
      i = text.size();
      return false;
    }
    const auto cont = static_cast<std::uint8_t>(text[i + k]);
    if ((cont & 0xC0) != 0x80) {
      i += k;
      return false;
    }
    cp = (cp << 6) | (cont & 0x3F);
  }
  i += extra + 1;
  static constexpr char32_t LEAST[] = {0, 0x80, 0x800, 0x10000};
  return cp >= LEAST[extra] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
}

// Spaces, controls, invisible format and direction marks: they would make two names look alike.
bool is_invisible(char32_t cp) {
  return cp <= 0x20 || (cp >= 0x7F && cp <= 0xA0) || cp == 0xAD || cp == 0x34F || cp == 0x61C ||
         cp == 0x180E || (cp >= 0x2000 && cp <= 0x200F) || (cp >= 0x2028 && cp <= 0x202F) ||
         (cp >= 0x205F && cp <= 0x206F) || cp == 0x3000 || (cp >= 0xFE00 && cp <= 0xFE0F) || cp == 0xFEFF ||
         cp >= 0xFFF0;
}

// Outside ASCII only letters are wanted, but without a character database the common punctuation blocks
// stand for "not a letter": general punctuation, Hebrew punctuation, symbols and arrows.
bool is_punctuation(char32_t cp) {
  if (cp < 0x80)
    return !((cp >= '0' && cp <= '9') || (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || cp == '_' ||
             cp == '-');
  return (cp >= 0xA1 && cp <= 0xBF) || cp == 0xD7 || cp == 0xF7 || cp == 0x5BE || cp == 0x5C0 ||
         cp == 0x5C3 || cp == 0x5C6 || (cp >= 0x2010 && cp <= 0x2027) || (cp >= 0x2030 && cp <= 0x205E) ||
         (cp >= 0x2190 && cp <= 0x2BFF);
}

}  // namespace

std::string piece(std::string_view server_text) {
  std::string out;
  std::size_t kept = 0;
  std::size_t i = 0;
  while (i < server_text.size() && kept < MAX_PIECE_CODE_POINTS) {
    const std::size_t start = i;
    char32_t cp = 0;
    if (!next_code_point(server_text, i, cp)) continue;
    if (is_invisible(cp) || is_punctuation(cp)) continue;
    out.append(server_text.substr(start, i - start));
    ++kept;
  }
  return out;
}

std::string make(std::string_view prefix, std::string_view server_text) {
  std::string name(prefix);
  name += piece(server_text);
  return name;
}

}  // namespace qavrin::NodeNames
