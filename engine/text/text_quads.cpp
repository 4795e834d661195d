/*
 * Turns shaped lines into textured quads grouped by atlas page, so that one page's glyphs can be
 * drawn together. layout_quads() moves each line to its place, then append_line_quads() rounds the
 * pen, fetches each glyph from the atlas and passes it to add_quad(), which finds the batch by the
 * page's address.
 */
#include "engine/text/text_quads.h"

#include <cmath>

namespace qv::text {

namespace {

std::vector<render::GlyphQuad>& batch_for(std::vector<QuadBatch>& batches, const render::Image* atlas) {
  for (QuadBatch& b : batches) {
    // The returned reference holds only until `batches` next grows, so it is used at once.
    if (b.atlas == atlas) return b.quads;
  }
  batches.push_back({atlas, {}});
  return batches.back().quads;
}

void add_quad(GlyphAtlas& atlas, std::vector<QuadBatch>& batches, const AtlasGlyph& g, float pen_x,
              float baseline_y) {
  if (!g.has_ink()) return;
  const render::Image& page = atlas.page(g.page);
  const float inv_w = 1.0f / static_cast<float>(page.width);
  const float inv_h = 1.0f / static_cast<float>(page.height);
  render::GlyphQuad q;
  // `top` counts up from the baseline while screen y grows downward: baseline 100 and top 20 put
  // the quad's upper edge at 80.
  q.dst = {pen_x + static_cast<float>(g.left), baseline_y - static_cast<float>(g.top),
           static_cast<float>(g.rect.width), static_cast<float>(g.rect.height)};
  q.uv = {g.rect.x * inv_w, g.rect.y * inv_h, g.rect.width * inv_w, g.rect.height * inv_h};
  batch_for(batches, &page).push_back(q);
}

}  // namespace

void append_line_quads(GlyphAtlas& atlas, const Font& font, const ShapedLine& line,
                       render::Vec2 baseline_origin, TextQuads& out) {
  // Rounded once for the whole line, so glyphs without a vertical offset share one baseline.
  const float baseline = std::round(baseline_origin.y);
  for (const ShapedGlyph& g : line.glyphs) {
    const FontFace* face = font.face(g.face);
    if (!face) continue;
    const float pen_x = std::round(baseline_origin.x + g.x + g.x_offset);
    const float pen_y = baseline - std::round(g.y_offset);
    if (font.outline_px > 0) {
      add_quad(atlas, out.outline, atlas.glyph(*face, g.glyph_id, font.size_px, font.outline_px), pen_x,
               pen_y);
    }
    add_quad(atlas, out.fill, atlas.glyph(*face, g.glyph_id, font.size_px), pen_x, pen_y);
  }
}

TextQuads layout_quads(GlyphAtlas& atlas, const TextLayout& layout, render::Vec2 position) {
  TextQuads out;
  for (const LaidOutLine& line : layout.lines) {
    append_line_quads(atlas, layout.font, line.shaped, {position.x + line.x, position.y + line.baseline},
                      out);
  }
  return out;
}

}  // namespace qv::text
