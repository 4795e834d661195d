#include "kit/ui.h"

#include "kit/app_font.h"
#include "kit/palette.h"

namespace qavrin::Ui {

using qv::render::BorderWidths;
using qv::render::CornerRadii;
using qv::ui::ButtonState;
using qv::ui::StyleBox;

namespace {

AppFont& app_font() {
  static AppFont instance;
  return instance;
}

}  // namespace

std::optional<qv::text::Font> font(int size_px) {
  return app_font().get(size_px);
}

StyleBox box(Color bg, Color border) {
  StyleBox s = StyleBox::flat(bg);
  s.border_color = border;
  s.border_width = BorderWidths::all(4);
  s.corner_radius = CornerRadii::all(26);
  s.content_margin = {.left = 30, .top = 14, .right = 30, .bottom = 16};
  s.shadow_color = palette::BOX_SHADOW;
  s.shadow_size = 6;
  s.shadow_offset = {0, 5};
  return s;
}

std::unique_ptr<qv::ui::Theme> theme() {
  auto t = std::make_unique<qv::ui::Theme>();
  t->font = font(DEFAULT_FONT_SIZE);
  t->font_size = DEFAULT_FONT_SIZE;

  auto& b = t->button;
  b.styles[index_of(ButtonState::Normal)] = box(palette::BUTTON_PINK, palette::WHITE);
  b.styles[index_of(ButtonState::Hover)] = box(palette::HOVER_PINK, palette::WHITE);
  b.styles[index_of(ButtonState::Pressed)] = box(palette::PRESSED_PINK, palette::WHITE);
  b.styles[index_of(ButtonState::Disabled)] = box(palette::DISABLED_FACE, palette::DISABLED_BORDER);
  b.focus = StyleBox::empty();
  b.font_colors = {palette::INK, palette::INK, palette::WHITE, palette::DISABLED_TEXT};

  auto& e = t->line_edit;
  e.normal = box(palette::FIELD_CREAM, palette::LILAC);
  e.normal.corner_radius = CornerRadii::all(18);
  e.normal.content_margin.top = 10;
  e.normal.content_margin.bottom = 10;
  e.focus = box(palette::WHITE, palette::FOCUS_VIOLET);
  e.font_color = palette::FIELD_INK;
  e.font_placeholder_color = palette::PLACEHOLDER;
  e.caret_color = palette::FOCUS_VIOLET;

  auto& c = t->check_box;
  c.font_colors = {palette::WHITE, palette::WHITE, palette::WHITE,
                   c.font_colors[index_of(ButtonState::Disabled)]};
  c.font_size = DEFAULT_FONT_SIZE;
  return t;
}

}  // namespace qavrin::Ui
