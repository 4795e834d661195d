/*
 * Turns text into positioned glyphs. layout() splits the text at line feeds, analyses each
 * paragraph, measures clusters to find the breaks when wrapping, shapes each line range in visual
 * order, then sets baselines and alignment and caches the result. All shaping goes through one
 * shared HarfBuzz buffer: each shape_run() overwrites the output of the one before, so callers
 * read it at once and a Shaper cannot serve two calls at the same time.
 */
#include "engine/text/shaper.h"

#include <fribidi.h>
#include <hb.h>

#include <algorithm>
#include <bit>
#include <type_traits>

#include "engine/core/log.h"
#include "engine/text/line_breaker.h"
#include "engine/text/paragraph.h"

namespace qv::text {

// Paragraph stores its levels as FriBidiLevel while shape_range() takes a vector of signed char;
// the two vectors are one type only while this holds.
static_assert(std::is_same_v<FriBidiLevel, signed char>);

namespace {

// Copies the value's bytes as they lie in memory, which is enough for a key that stays in this
// process.
template <class T>
void append_raw(std::string& key, T value) {
  key.append(reinterpret_cast<const char*>(&value), sizeof(value));
}

// Whatever layout() reads from the font or the options must go in here, or two different requests
// would share a cached result. An empty slot in the face chain counts as id 0.
std::string layout_key(const Font& font, std::string_view text, const LayoutOptions& options) {
  std::string key;
  key.reserve(32 + font.faces.size() * 4 + text.size());
  for (int i = 0; i < static_cast<int>(font.faces.size()); ++i) {
    const FontFace* face = font.face(i);
    append_raw(key, face ? face->id() : 0u);
  }
  append_raw(key, font.size_px);
  // The layout keeps a copy of the font, so fonts that differ only in outline need separate
  // entries.
  append_raw(key, font.outline_px);
  append_raw(key, options.direction);
  append_raw(key, options.align);
  append_raw(key, options.wrap);
  append_raw(key, options.width);
  append_raw(key, options.line_spacing_px);
  key.push_back('|');
  key.append(text);
  return key;
}

// Turns font units into pixels: at 32 px with 1000 units per em, an advance of 500 becomes 16.
float scale_of(const Font& font, const FontFace& face) {
  return static_cast<float>(font.size_px) / static_cast<float>(face.units_per_em());
}

}  // namespace

Shaper::Shaper(size_t cache_entries) : _buffer(hb_buffer_create()), _cache(cache_entries) {}

Shaper::~Shaper() {
  hb_buffer_destroy(_buffer);
}

// Leaves its glyphs in _buffer. Their cluster values are indices into the whole paragraph, not the
// run, so callers can use them directly on byte_offsets and the cluster arrays. Returns false,
// with the buffer untouched, when the face slot is empty.
bool Shaper::shape_run(const Font& font, const Paragraph& p, int start, int end, uint8_t level,
                       uint8_t face_index, uint32_t script) {
  const FontFace* face = font.face(face_index);
  if (!face) return false;
  hb_buffer_clear_contents(_buffer);
  // The whole paragraph goes in as context, so shaping at a run's edges sees its neighbours.
  hb_buffer_add_utf32(_buffer, p.code_points.data(), p.size(), static_cast<unsigned>(start), end - start);
  // Odd levels run right to left. HarfBuzz returns such glyphs already in left-to-right visual
  // order, so the pen only has to move forward.
  hb_buffer_set_direction(_buffer, level % 2 ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
  hb_buffer_set_script(_buffer, static_cast<hb_script_t>(script));
  int flags = HB_BUFFER_FLAG_DEFAULT;
  if (start == 0) flags |= HB_BUFFER_FLAG_BOT;
  if (end == p.size()) flags |= HB_BUFFER_FLAG_EOT;
  hb_buffer_set_flags(_buffer, static_cast<hb_buffer_flags_t>(flags));
  hb_shape(face->hb_font(), _buffer, nullptr, 0);
  return true;
}

// Shapes code points [start, end) as one line and rewrites their entries in levels, so ranges
// taken from one paragraph must not overlap. An empty range still reports its direction and byte
// position.
ShapedLine Shaper::shape_range(const Font& font, const Paragraph& p, std::vector<signed char>& levels,
                               int start, int end) {
  ShapedLine line;
  line.rtl = p.is_rtl();
  line.text_begin = p.byte_offsets[start];
  line.text_end = p.byte_offsets[end];
  if (end <= start) return line;

  // The line's own part of the reordering rules: whitespace at its end takes the paragraph's level. It fails
  // only when out of memory, and the paragraph's levels are still a fair order then.
  if (!fribidi_reorder_line(FRIBIDI_FLAGS_DEFAULT, p.types.data(), end - start, start, p.base, levels.data(),
                            nullptr, nullptr)) {
    log_warning("text", "bidi reordering of a line failed; showing it in paragraph order");
  }
  std::vector<Run> runs = itemize(p, levels, start, end);
  reorder_runs(runs);

  float pen = 0;
  // A run without a live face adds neither glyphs nor width.
  for (const Run& run : runs) {
    if (!shape_run(font, p, run.start, run.end, static_cast<uint8_t>(run.level), run.face, run.script))
      continue;
    const float scale = scale_of(font, *font.face(run.face));
    unsigned count = 0;
    const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(_buffer, &count);
    const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(_buffer, &count);
    for (unsigned i = 0; i < count; ++i) {
      ShapedGlyph g;
      g.glyph_id = infos[i].codepoint;
      g.face = run.face;
      g.level = static_cast<uint8_t>(run.level);
      g.x = pen;
      g.x_advance = positions[i].x_advance * scale;
      g.x_offset = positions[i].x_offset * scale;
      g.y_offset = positions[i].y_offset * scale;
      // Goes from paragraph index to byte offset in the whole text, as byte_offsets already
      // includes the paragraph's base.
      g.cluster = p.byte_offsets[infos[i].cluster];
      pen += g.x_advance;
      line.glyphs.push_back(g);
    }
  }
  line.width = pen;
  return line;
}

// Fills the two arrays break_lines() needs, one entry per code point. In a ligature of two letters
// the first entry holds the full width, while the second stays 0 and is no place to break.
void Shaper::measure_clusters(const Font& font, const Paragraph& p, std::vector<float>& advance,
                              std::vector<uint8_t>& starts) {
  const int n = p.size();
  advance.assign(n, 0.0f);
  starts.assign(n, 0);
  // Logical runs, not reordered: widths do not depend on visual order.
  for (const Run& run : itemize(p, p.levels, 0, n)) {
    if (!shape_run(font, p, run.start, run.end, static_cast<uint8_t>(run.level), run.face, run.script)) {
      // Text that no face can draw has no width, but marking each character as a start keeps its
      // spaces usable as breaks.
      std::fill(starts.begin() + run.start, starts.begin() + run.end, 1);
      continue;
    }
    const float scale = scale_of(font, *font.face(run.face));
    unsigned count = 0;
    const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(_buffer, &count);
    const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(_buffer, &count);
    for (unsigned i = 0; i < count; ++i) {
      // Adds rather than assigns, because one cluster can produce several glyphs, such as a letter
      // and its mark.
      advance[infos[i].cluster] += positions[i].x_advance * scale;
      starts[infos[i].cluster] = 1;
    }
    starts[run.start] = 1;
  }
}

// Neither splits at line feeds nor wraps nor uses the cache.
ShapedLine Shaper::shape_line(const Font& font, std::string_view text, Direction direction) {
  Paragraph p = analyse_paragraph(font, text, 0, direction);
  return shape_range(font, p, p.levels, 0, p.size());
}

TextLayout Shaper::layout(const Font& font, std::string_view text, const LayoutOptions& options) {
  std::string key = layout_key(font, text, options);
  if (const TextLayout* cached = _cache.find(key)) return *cached;

  TextLayout out;
  out.font = font;
  out.metrics = font.metrics();
  // Wrapping needs a positive width; with 0 or less, each paragraph stays on one line.
  const bool wrap = options.wrap == Wrap::Word && options.width > 0;
  std::vector<float> advance;
  std::vector<uint8_t> starts;

  size_t begin = 0;
  // Runs once more after a final line feed, so "a\n" gives two lines and empty text gives one.
  // There is always at least one line, which the height sum relies on.
  while (true) {
    const size_t feed = text.find('\n', begin);
    size_t stop = feed == std::string_view::npos ? text.size() : feed;
    size_t content_end = stop;
    // Drops the carriage return of a CRLF pair, and also one at the very end of the text.
    if (content_end > begin && text[content_end - 1] == '\r') --content_end;
    Paragraph p = analyse_paragraph(font, text.substr(begin, content_end - begin),
                                    static_cast<uint32_t>(begin), options.direction);
    std::vector<LineRange> ranges;
    if (wrap) {
      measure_clusters(font, p, advance, starts);
      ranges = break_lines(p.code_points, advance, starts, options.width);
    } else {
      ranges.push_back({0, p.size()});
    }
    for (const LineRange& range : ranges) {
      // Wrapped lines drop the spaces they end in: those hang past the edge and must not shift alignment.
      const int end = wrap ? trim_trailing_spaces(p.code_points, range) : range.end;
      // Each line is shaped afresh rather than cut from the measuring pass, because its levels and
      // run order are settled per line.
      out.lines.push_back({shape_range(font, p, p.levels, range.start, end)});
    }
    if (feed == std::string_view::npos) break;
    begin = feed + 1;
  }

  for (const LaidOutLine& line : out.lines)
    out.width = std::max(out.width, line.shaped.width);
  out.box_width = options.width > 0 ? options.width : out.width;
  const float step = out.metrics.line_height + options.line_spacing_px;
  for (size_t i = 0; i < out.lines.size(); ++i) {
    LaidOutLine& line = out.lines[i];
    // With ascent 30, line height 40 and spacing 4, the baselines fall at 30, 74 and 118.
    line.baseline = static_cast<float>(i) * step + out.metrics.ascent;
    // Negative when an unwrapped line is wider than the box: 120 in a box of 100 starts at -20
    // aligned right and at -10 centred.
    const float room = out.box_width - line.shaped.width;
    line.x = options.align == Align::Left ? 0.0f : options.align == Align::Right ? room : room * 0.5f;
  }
  // Spacing goes between lines only: three lines of 40 with spacing 4 make 128.
  out.height = static_cast<float>(out.lines.size()) * out.metrics.line_height +
               static_cast<float>(out.lines.size() - 1) * options.line_spacing_px;

  _cache.put(std::move(key), out);
  return out;
}

// Does the full layout, so drawing the same text with the same options afterwards can come from
// the cache.
render::Vec2 Shaper::measure(const Font& font, std::string_view text, const LayoutOptions& options) {
  return layout(font, text, options).size();
}

}  // namespace qv::text
