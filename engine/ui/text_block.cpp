/*
 * Caches one laid-out text with its glyph quads, and turns a byte offset into a caret position on
 * a shaped line. Both update overloads compare their inputs with the stored copies and reach the
 * shaper only on a difference, which also marks the quads stale. Drawing builds the quads at a
 * zero origin when needed and lets the canvas transform place them, so moving or recolouring a
 * text keeps the cache. Until a first update, drawing does nothing.
 */
#include "engine/ui/text_block.h"

#include <glm/common.hpp>

#include <cmath>

#include "engine/render/canvas.h"
#include "engine/ui/theme.h"

namespace qv::ui {
namespace {

void draw_batches(render::Canvas& canvas, const std::vector<text::QuadBatch>& batches, render::Vec2 origin,
                  render::Color color) {
  if (batches.empty() || color.a <= 0) return;
  // Rounding puts the whole text on the pixel grid: an origin of {10.4, 7.6} draws at {10, 8}.
  canvas.push_transform(render::Transform2D::translation(glm::round(origin)));
  for (const text::QuadBatch& b : batches) {
    if (b.atlas) canvas.draw_glyph_quads(*b.atlas, b.quads, color);
  }
  canvas.pop_transform();
}

}  // namespace

text::Shaper& text_shaper() {
  static text::Shaper shaper;
  return shaper;
}

text::GlyphAtlas& glyph_atlas() {
  static text::GlyphAtlas atlas;
  return atlas;
}

// Faces are compared by address and in order, so the same faces in another order count as a
// different font.
bool same_font(const text::Font& a, const text::Font& b) {
  if (a.size_px != b.size_px || a.outline_px != b.outline_px || a.faces.size() != b.faces.size())
    return false;
  for (size_t i = 0; i < a.faces.size(); ++i) {
    if (a.faces[i].get() != b.faces[i].get()) return false;
  }
  return true;
}

float caret_x(const text::ShapedLine& line, uint32_t offset) {
  // The glyph of the character at `offset`, else of the nearest character before it.
  const text::ShapedGlyph* at = nullptr;
  const text::ShapedGlyph* before = nullptr;
  for (const text::ShapedGlyph& g : line.glyphs) {
    if (g.cluster == offset && !at) at = &g;
    // The list need not be in text order, so the greatest cluster below the offset is kept:
    // clusters 4, 2, 0 and offset 3 give 2.
    if (g.cluster < offset && (!before || g.cluster > before->cluster)) before = &g;
  }
  // An odd level runs right to left, so its leading edge is the right one: x 10 with advance 8
  // gives 18, against 10 at an even level.
  if (at) return (at->level & 1) ? at->x + at->x_advance : at->x;
  if (before) return (before->level & 1) ? before->x : before->x + before->x_advance;
  return line.rtl ? line.width : 0;
}

bool TextBlock::update(text::Shaper& shaper, const text::Font& font, std::string_view text,
                       const text::LayoutOptions& options) {
  if (_valid && text == _text && options == _options && same_font(font, _font)) return false;
  _text.assign(text);
  _font = font;
  _options = options;
  _layout = shaper.layout(font, text, options);
  _valid = true;
  _quads_valid = false;
  return true;
}

bool TextBlock::update(text::Shaper& shaper, const Theme& theme, int size_px, int outline_size,
                       std::string_view text, const text::LayoutOptions& options) {
  // The stored font holds a radius, not a stroke width, so convert before comparing. Strokes 3 and
  // 4 both give radius 2 and share a layout.
  const int outline_px = Theme::outline_radius(outline_size);
  bool same = _valid && text == _text && options == _options && _font.size_px == size_px &&
              _font.outline_px == outline_px;
  if (same) {
    // A named empty list lets `faces` bind by reference in both cases, with no copy of the vector
    // on each call.
    static const std::vector<Weak<const text::FontFace>> NO_FACES;
    const auto& faces = theme.font ? theme.font->faces : NO_FACES;
    same = faces.size() == _font.faces.size();
    for (size_t i = 0; same && i < faces.size(); ++i)
      same = faces[i].get() == _font.faces[i].get();
  }
  if (same) return false;
  return update(shaper, theme.font_at(size_px, outline_size), text, options);
}

void TextBlock::make_quads() {
  if (_quads_valid) return;
  _quads = text::layout_quads(glyph_atlas(), _layout, {0, 0});
  _quads_valid = true;
}

void TextBlock::draw_fill(render::Canvas& canvas, render::Vec2 origin, render::Color color) {
  if (!_valid) return;
  make_quads();
  draw_batches(canvas, _quads.fill, origin, color);
}

void TextBlock::draw_outline(render::Canvas& canvas, render::Vec2 origin, render::Color color) {
  if (!_valid) return;
  make_quads();
  draw_batches(canvas, _quads.outline, origin, color);
}

}  // namespace qv::ui
