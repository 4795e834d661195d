// Glyph quads for the canvas: a laid-out text at a position becomes batches of quads, one batch per atlas
// page, outlines first. Draw every outline batch (in the outline colour), then every fill batch.
#pragma once

#include <vector>

#include "engine/render/geometry.h"
#include "engine/render/glyph_quad.h"
#include "engine/render/image.h"
#include "engine/text/glyph_atlas.h"
#include "engine/text/text_layout.h"

namespace qv::text {

struct QuadBatch {
  const render::Image* atlas = nullptr;  // an atlas page; lives as long as the GlyphAtlas
  std::vector<render::GlyphQuad> quads;
};

struct TextQuads {
  std::vector<QuadBatch> outline;  // empty unless the layout's font has an outline
  std::vector<QuadBatch> fill;

  bool is_empty() const { return outline.empty() && fill.empty(); }
};

// `position` is the top-left of the layout box in design pixels. Glyphs land on whole pixels (pen positions
// and baselines are rounded) so that the atlas's pixels map one to one at scale 1. The quads stay valid as
// long as the atlas lives; rasterizes any glyph not yet in the atlas.
TextQuads layout_quads(GlyphAtlas& atlas, const TextLayout& layout, render::Vec2 position);

// One shaped line with its left end of the baseline at `baseline_origin`; appends to `out`.
void append_line_quads(GlyphAtlas& atlas, const Font& font, const ShapedLine& line,
                       render::Vec2 baseline_origin, TextQuads& out);

}  // namespace qv::text
