// TextBlock: a text laid out once and drawn many times. Controls hand it their text, font and options every
// time they measure or draw; it shapes again only when one of them changed, and makes its glyph quads on the
// first draw after that, so an unchanged label costs no shaping and no allocation per frame.
//
// A control shapes with its viewport's shaper (Control::shaper()); the glyph atlas is the process's own.
#pragma once

#include <string>
#include <string_view>

#include "engine/render/geometry.h"
#include "engine/text/glyph_atlas.h"
#include "engine/text/shaper.h"
#include "engine/text/text_layout.h"
#include "engine/text/text_quads.h"

namespace qv::render {
class Canvas;
struct Color;
}  // namespace qv::render

namespace qv::ui {

struct Theme;

// The shaper of controls outside every viewport, and the UI's glyph atlas: main thread only.
text::Shaper& text_shaper();
text::GlyphAtlas& glyph_atlas();

bool same_font(const text::Font& a, const text::Font& b);

// Where a caret before the character at byte `offset` of the laid-out text stands on `line`, in pixels from
// the line's left end: at the character's leading edge (its right edge when it runs right to left). Past the
// line's last character it stands at the trailing edge of that character.
float caret_x(const text::ShapedLine& line, uint32_t offset);

class TextBlock {
 public:
  // Lays the text out again if anything differs from the last call; true when it did.
  bool update(text::Shaper& shaper, const text::Font& font, std::string_view text,
              const text::LayoutOptions& options);
  // The same with the theme's font at `size_px` and an outline stroke of `outline_size` (see LabelTheme),
  // without making a Font when nothing changed: what controls call every frame.
  bool update(text::Shaper& shaper, const Theme& theme, int size_px, int outline_size, std::string_view text,
              const text::LayoutOptions& options);

  const text::TextLayout& layout() const { return _layout; }
  const std::string& text() const { return _text; }
  // The widest line and the height of all lines (one line's height for an empty text); 0 without a font.
  render::Vec2 size() const { return _layout.size(); }
  float line_height() const { return _layout.metrics.line_height; }

  // Draws with the layout box's top-left at `origin`, which is rounded to whole pixels. The outline pass is
  // empty unless the font has an outline.
  void draw_fill(render::Canvas& canvas, render::Vec2 origin, render::Color color);
  void draw_outline(render::Canvas& canvas, render::Vec2 origin, render::Color color);

 private:
  void make_quads();

  bool _valid = false;
  bool _quads_valid = false;
  std::string _text;
  text::Font _font;
  text::LayoutOptions _options;
  text::TextLayout _layout;
  text::TextQuads _quads;
};

}  // namespace qv::ui
