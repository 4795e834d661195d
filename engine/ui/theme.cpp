#include "engine/ui/theme.h"

namespace qv::ui {

text::Font Theme::font_at(std::optional<int> size_px, int outline_size) const {
  text::Font f = font.value_or(text::Font());
  f.size_px = size_px.value_or(font_size);
  // An outline of odd width rounds up, so a stroke of 1 still shows.
  f.outline_px = outline_size > 0 ? (outline_size + 1) / 2 : 0;
  return f;
}

Theme& Theme::fallback() {
  static Theme theme;
  return theme;
}

}  // namespace qv::ui
