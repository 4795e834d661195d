/*
 * Prepares one paragraph for shaping and cuts it into runs. analyse_paragraph() decodes the bytes,
 * then fills parallel arrays with a bidi level, face and script for each code point. itemize()
 * groups neighbours that agree on all three, and reorder_runs() puts those groups in visual order.
 * All arrays share the paragraph's code point indices, and byte_offsets leads from there back to
 * the source text.
 */
#include "engine/text/paragraph.h"

#include <algorithm>

namespace qv::text {

namespace {

constexpr uint32_t REPLACEMENT = 0xFFFD;

// Characters that belong to the cluster before them: marks (Hebrew points, accents), joiners and variation
// selectors. Close enough to grapheme clusters for picking a face.
bool continues_cluster(hb_unicode_funcs_t* unicode, uint32_t cp) {
  // The two joiners need naming here because their Unicode category is Format, which the switch
  // below does not accept.
  if (cp == 0x200C || cp == 0x200D || (cp >= 0xFE00 && cp <= 0xFE0F)) return true;
  switch (hb_unicode_general_category(unicode, cp)) {
    case HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK:
      return true;
    default:
      return false;
  }
}

// Invisible characters such as joiners, direction marks and variation selectors. pick_face()
// ignores them, so a face that lacks one is not passed over for the sake of something that draws
// nothing.
bool is_default_ignorable(uint32_t cp) {
  return cp == 0x200B || cp == 0x200C || cp == 0x200D || (cp >= 0x200E && cp <= 0x200F) ||
         (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069) || (cp >= 0xFE00 && cp <= 0xFE0F) ||
         cp == 0xFEFF;
}

// Earlier faces win. A face covering the whole cluster is preferred, even to an earlier one that
// has the base letter but not its mark; failing that, the first face with the base letter is
// taken. The cluster must not be empty. With no live face the result is 0, and shape_run() then
// skips the run.
uint8_t pick_face(const Font& font, std::span<const uint32_t> cluster) {
  const int count = static_cast<int>(font.faces.size());
  for (int i = 0; i < count; ++i) {
    const FontFace* face = font.face(i);
    if (!face) continue;
    bool all = std::all_of(cluster.begin(), cluster.end(),
                           [&](uint32_t cp) { return is_default_ignorable(cp) || face->has_char(cp); });
    if (all) return static_cast<uint8_t>(i);
  }
  for (int i = 0; i < count; ++i) {
    const FontFace* face = font.face(i);
    if (face && face->has_char(cluster.front())) return static_cast<uint8_t>(i);
  }
  // Nobody has it: the first live face draws its missing-glyph box.
  for (int i = 0; i < count; ++i) {
    if (font.face(i)) return static_cast<uint8_t>(i);
  }
  return 0;
}

bool is_neutral_script(hb_script_t s) {
  return s == HB_SCRIPT_COMMON || s == HB_SCRIPT_INHERITED || s == HB_SCRIPT_UNKNOWN;
}

}  // namespace

// The no-break space U+00A0 is left out, so break_lines() does not break after it and trimming
// does not remove it.
bool is_space(uint32_t cp) {
  return cp == ' ' || cp == '\t' || cp == 0x3000 || (cp >= 0x2000 && cp <= 0x200A);
}

// Replaces both output vectors. The bytes D7 90 give 0x17 << 6 | 0x10 = 0x5D0, one code point at
// the offset of D7.
void decode_utf8(std::string_view text, uint32_t base_offset, std::vector<uint32_t>& code_points,
                 std::vector<uint32_t>& byte_offsets) {
  code_points.clear();
  byte_offsets.clear();
  code_points.reserve(text.size());
  byte_offsets.reserve(text.size() + 1);
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    byte_offsets.push_back(base_offset + static_cast<uint32_t>(i));
    const unsigned char c = s[i];
    int len = 0;
    uint32_t cp = 0;
    // The smallest code point that needs this many bytes; anything lower is an overlong form. C0
    // AF decodes to 0x2F, below 0x80, and is refused.
    uint32_t min = 0;
    if (c < 0x80) {
      len = 1, cp = c;
    } else if ((c & 0xE0) == 0xC0) {
      len = 2, cp = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3, cp = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4, cp = c & 0x07, min = 0x10000;
    }
    // The length check must come first, since the loop reads s[i + k] with no bound of its own.
    bool ok = len > 0 && i + len <= n;
    for (int k = 1; ok && k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) ok = false;
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    if (ok && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
    code_points.push_back(ok ? cp : REPLACEMENT);
    // A bad sequence advances by one byte only, so valid text right after it survives: E2 82 61
    // gives two replacements and then 'a'.
    i += ok ? len : 1;
  }
  // The extra final offset lets callers look up the end of a range even when it is the end of the
  // paragraph.
  byte_offsets.push_back(base_offset + static_cast<uint32_t>(n));
}

Paragraph analyse_paragraph(const Font& font, std::string_view text, uint32_t base_offset,
                            Direction direction) {
  Paragraph p;
  decode_utf8(text, base_offset, p.code_points, p.byte_offsets);
  const int n = p.size();
  p.types.resize(n);
  p.levels.resize(n);
  p.faces.resize(n);
  p.scripts.resize(n);
  p.base = direction == Direction::Rtl   ? FRIBIDI_PAR_RTL
           : direction == Direction::Ltr ? FRIBIDI_PAR_LTR
                                         : FRIBIDI_PAR_ON;
  if (n == 0) {
    // No character can settle the direction of an empty paragraph, so automatic direction becomes
    // left to right.
    if (p.base == FRIBIDI_PAR_ON) p.base = FRIBIDI_PAR_LTR;
    return p;
  }

  std::vector<FriBidiBracketType> brackets(n);
  fribidi_get_bidi_types(p.code_points.data(), n, p.types.data());
  fribidi_get_bracket_types(p.code_points.data(), n, p.types.data(), brackets.data());
  // FriBidi writes the resolved direction into this copy, so on failure p.base still holds what
  // was asked for.
  FriBidiParType base = p.base;
  if (fribidi_get_par_embedding_levels_ex(p.types.data(), brackets.data(), n, &base, p.levels.data()) == 0) {
    // Only on allocation failure: lay the text out in logical order rather than not at all.
    std::fill(p.levels.begin(), p.levels.end(), p.base == FRIBIDI_PAR_RTL ? 1 : 0);
  } else {
    p.base = base;
  }
  if (p.base != FRIBIDI_PAR_RTL) p.base = FRIBIDI_PAR_LTR;

  hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
  for (int i = 0; i < n;) {
    int j = i + 1;
    // A mark at the very start has nothing to join and opens its own cluster. Giving a cluster one
    // face keeps a letter and its points in the same run, where they can be shaped together.
    while (j < n && continues_cluster(unicode, p.code_points[j]))
      ++j;
    const uint8_t face = pick_face(font, std::span(p.code_points).subspan(i, j - i));
    std::fill(p.faces.begin() + i, p.faces.begin() + j, face);
    i = j;
  }

  for (int i = 0; i < n; ++i)
    p.scripts[i] = hb_unicode_script(unicode, p.code_points[i]);
  // Neutral characters (spaces, digits, punctuation) take the script before them, or after them at the start.
  hb_script_t last = HB_SCRIPT_COMMON;
  // In "12 אב" this pass leaves the digits and space Common, as no script came before them, and
  // the backward pass makes them Hebrew. Text with no real script at all stays Common.
  for (int i = 0; i < n; ++i) {
    if (is_neutral_script(p.scripts[i])) {
      p.scripts[i] = last;
    } else {
      last = p.scripts[i];
    }
  }
  last = HB_SCRIPT_COMMON;
  for (int i = n - 1; i >= 0; --i) {
    if (p.scripts[i] == HB_SCRIPT_COMMON) {
      p.scripts[i] = last;
    } else if (!is_neutral_script(p.scripts[i])) {
      last = p.scripts[i];
    }
  }
  return p;
}

// levels is indexed from the start of the paragraph, not from start. An empty range gives no runs.
std::vector<Run> itemize(const Paragraph& p, std::span<const FriBidiLevel> levels, int start, int end) {
  std::vector<Run> runs;
  for (int i = start; i < end;) {
    Run run{i, i + 1, levels[i], p.faces[i], p.scripts[i]};
    while (run.end < end && levels[run.end] == run.level && p.faces[run.end] == run.face &&
           p.scripts[run.end] == run.script) {
      ++run.end;
    }
    runs.push_back(run);
    i = run.end;
  }
  return runs;
}

// Runs with levels 0 1 2 1 0, named A B C D E, become A D C B E: level 2 reverses C alone, then
// level 1 reverses B C D. Only whole runs move; glyph order inside a run comes from HarfBuzz.
void reorder_runs(std::vector<Run>& runs) {
  if (runs.empty()) return;
  FriBidiLevel highest = 0;
  FriBidiLevel lowest_odd = 255;
  for (const Run& r : runs) {
    highest = std::max(highest, r.level);
    if (r.level % 2) lowest_odd = std::min(lowest_odd, r.level);
  }
  // From the highest level down to the lowest odd one, reverse every maximal sequence at that level or above.
  for (int level = highest; level >= lowest_odd && level > 0; --level) {
    for (size_t i = 0; i < runs.size();) {
      if (runs[i].level < level) {
        ++i;
        continue;
      }
      size_t j = i;
      while (j < runs.size() && runs[j].level >= level)
        ++j;
      std::reverse(runs.begin() + i, runs.begin() + j);
      i = j;
    }
  }
}

}  // namespace qv::text
