#include "kit/page/tile.h"

#include <algorithm>

#include "kit/palette.h"
#include "kit/ui.h"

namespace qavrin::Tile {

using qv::ui::ButtonState;

std::unique_ptr<qv::ui::Button> make(std::string word, Painter painter, Vec2 size, int font_size) {
  auto tile = Ui::button(std::move(word), font_size);
  // In place of the button's own minimum, not on top of it: a tile may be narrower than a button.
  tile->set_custom_minimum_size(size);
  const struct {
    ButtonState state;
    qv::render::Color face;
  } looks[] = {
      {ButtonState::Normal, palette::BUTTON_PINK},
      {ButtonState::Hover, palette::HOVER_PINK},
      {ButtonState::Pressed, palette::PRESSED_PINK},
      {ButtonState::Disabled, palette::DISABLED_FACE},
  };
  for (const auto& look : looks) {
    qv::ui::StyleBox style = Ui::box(look.face, palette::WHITE);
    style.content_margin = {.left = 8, .top = WORD_TOP * size.y, .right = 8, .bottom = 10};
    tile->set_style(look.state, style);
  }
  qv::ui::Button* self = tile.get();  // the painter lives in the tile: it never outlives it
  tile->on_draw = [self, painter = std::move(painter)](Canvas& canvas) {
    if (!painter) return;
    const Vec2 s = self->size();
    painter(canvas, {s.x * 0.5f, s.y * ICON_Y}, ICON_RADIUS * std::min(s.x, s.y));
  };
  return tile;
}

}  // namespace qavrin::Tile
