#include "shell/social_words.h"

#include "engine/core/utf8.h"

namespace qavrin::social {
namespace {

// Controls, line breaks and the marks that reorder text: a name carrying them could break the card it stands
// in, or make the words around it read as someone else's.
bool breaks_plain_text(char32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029 ||
         (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

}  // namespace

std::string plain_name(std::string_view text, std::size_t max) {
  std::string out;
  std::size_t kept = 0;
  std::size_t i = 0;
  while (i < text.size() && kept < max) {
    const std::size_t start = i;
    char32_t cp = 0;
    if (!qv::utf8::next_code_point(text, i, cp) || breaks_plain_text(cp)) continue;
    out.append(text.substr(start, i - start));
    ++kept;
  }
  return out;
}

}  // namespace qavrin::social
