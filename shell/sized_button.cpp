/*
 * Takes the kit's button and gives each of its four states a new box in the same colours, with the
 * top and bottom margins replaced by the caller's.
 */
#include "shell/sized_button.h"

#include <string>
#include <utility>

#include "kit/palette.h"
#include "kit/ui.h"

namespace qavrin {

std::unique_ptr<qv::ui::Button> sized_button(std::string_view word, int font_px, qv::render::Vec2 size_px,
                                             float margin_px) {
  using qv::render::Color;
  using qv::ui::ButtonState;
  auto b = Ui::button(std::string(word), font_px);
  b->set_custom_minimum_size(size_px);
  // The theme's four looks, with the margins changed.
  const std::pair<ButtonState, std::pair<Color, Color>> looks[] = {
      {ButtonState::Normal, {palette::BUTTON_PINK, palette::WHITE}},
      {ButtonState::Hover, {palette::HOVER_PINK, palette::WHITE}},
      {ButtonState::Pressed, {palette::PRESSED_PINK, palette::WHITE}},
      {ButtonState::Disabled, {palette::DISABLED_FACE, palette::DISABLED_BORDER}},
  };
  // A state left out of the table would keep the kit's margins, and the button could then need a
  // different height in that state.
  for (const auto& [state, colors] : looks) {
    qv::ui::StyleBox box = Ui::box(colors.first, colors.second);
    // The side margins stay as Ui::box sets them.
    box.content_margin.top = margin_px;
    box.content_margin.bottom = margin_px;
    b->set_style(state, box);
  }
  return b;
}

}  // namespace qavrin
