/*
 * Builds the font a control draws with from the theme's defaults, and holds the process-wide
 * fallback theme.
 */
#include "engine/ui/theme.h"

namespace qv::ui {

text::Font Theme::font_at(std::optional<int> size_px, int outline_size) const {
  text::Font f = font.value_or(text::Font());
  f.size_px = size_px.value_or(font_size);
  f.outline_px = outline_radius(outline_size);
  return f;
}

Theme& Theme::fallback() {
  static Theme theme;
  return theme;
}

}  // namespace qv::ui
