#include "engine/ui/text_block.h"

#include <cmath>

#include "engine/render/canvas.h"

namespace qv::ui {
namespace {

void draw_batches(render::Canvas& canvas, const std::vector<text::QuadBatch>& batches, render::Vec2 origin,
                  render::Color color) {
  if (batches.empty() || color.a <= 0) return;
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

bool same_font(const text::Font& a, const text::Font& b) {
  if (a.size_px != b.size_px || a.outline_px != b.outline_px || a.faces.size() != b.faces.size()) return false;
  for (size_t i = 0; i < a.faces.size(); ++i) {
    if (a.faces[i].get() != b.faces[i].get()) return false;
  }
  return true;
}

bool TextBlock::update(const text::Font& font, std::string_view text, const text::LayoutOptions& options) {
  if (_valid && text == _text && options == _options && same_font(font, _font)) return false;
  _text.assign(text);
  _font = font;
  _options = options;
  _layout = text_shaper().layout(font, text, options);
  _valid = true;
  _quads_valid = false;
  return true;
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
