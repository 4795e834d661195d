#include "shell/node_names.h"

#include "engine/core/utf8.h"

namespace qavrin::NodeNames {
namespace {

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
    if (!qv::utf8::next_code_point(server_text, i, cp)) continue;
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
