// What the shaper produces: glyphs positioned on lines, in visual order (left to right on screen).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/render/geometry.h"
#include "engine/text/font.h"

namespace qv::text {

// The paragraph's base direction. Auto takes it from the first strong letter (left to right when there is
// none).
enum class Direction : uint8_t { Auto, Ltr, Rtl };
enum class Align : uint8_t { Left, Center, Right };
enum class Wrap : uint8_t {
  None,  // one line per paragraph ('\n' still starts a new one)
  Word,  // wrap to LayoutOptions::width at spaces and after hyphens; a word too long for a line breaks
         // anywhere
};

struct LayoutOptions {
  Direction direction = Direction::Auto;
  Align align = Align::Left;
  Wrap wrap = Wrap::None;
  // The box the lines are aligned in, and wrapped to with Wrap::Word. 0 = as wide as the widest line.
  float width = 0;
  float line_spacing_px = 0;  // extra space between lines (not above the first or below the last)

  bool operator==(const LayoutOptions&) const = default;
};

struct ShapedGlyph {
  uint32_t glyph_id = 0;
  uint8_t face = 0;      // index into the Font's face chain
  uint8_t level = 0;     // bidi embedding level; odd = right to left
  float x = 0;           // pen position from the line's left edge, pixels
  float x_advance = 0;   // pixels
  float x_offset = 0;    // pixels, right of the pen
  float y_offset = 0;    // pixels, up from the baseline
  uint32_t cluster = 0;  // byte offset in the laid-out text of the first character this glyph draws
};

struct ShapedLine {
  std::vector<ShapedGlyph> glyphs;  // visual order, left to right
  float width = 0;                  // sum of advances
  uint32_t text_begin = 0;          // byte range of the text this line shows (trailing wrap spaces excluded)
  uint32_t text_end = 0;
  bool rtl = false;  // the paragraph's resolved base direction
};

struct LaidOutLine {
  ShapedLine shaped;
  float x = 0;         // left edge of the line inside the layout box (alignment applied)
  float baseline = 0;  // from the top of the layout box
};

struct TextLayout {
  Font font;  // what was shaped with: the glyph quads come from these faces at this size and outline
  FontMetrics metrics;
  std::vector<LaidOutLine> lines;  // at least one (an empty text is one empty line)
  float box_width = 0;             // what alignment used: LayoutOptions::width, or the widest line
  float width = 0;                 // the widest line
  float height = 0;                // lines * line_height + spacing between them

  render::Vec2 size() const { return {width, height}; }
};

}  // namespace qv::text
