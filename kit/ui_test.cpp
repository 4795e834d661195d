#include "kit/ui.h"

#include <gtest/gtest.h>

#include "kit/palette.h"

namespace qavrin {
namespace {

using qv::render::CornerRadii;
using qv::ui::ButtonState;
using qv::ui::Margins;

TEST(UiBox, PanelNumbers) {
  const auto s = Ui::box(palette::BUTTON_PINK, palette::WHITE);
  EXPECT_EQ(s.bg_color, palette::BUTTON_PINK);
  EXPECT_EQ(s.border_color, palette::WHITE);
  EXPECT_EQ(s.border_width, qv::render::BorderWidths::all(4));
  EXPECT_EQ(s.corner_radius, CornerRadii::all(26));
  EXPECT_EQ(s.content_margin, (Margins{30, 14, 30, 16}));
  EXPECT_EQ(s.shadow_color, palette::BOX_SHADOW);
  EXPECT_EQ(s.shadow_size, 6);
  EXPECT_EQ(s.shadow_offset, (qv::render::Vec2{0, 5}));
}

TEST(UiTheme, TwoThemesShareTheOneAppFont) {
  const auto a = Ui::theme();
  const auto b = Ui::theme();
  ASSERT_NE(a, b);
  ASSERT_TRUE(a->font && b->font);
  ASSERT_EQ(a->font->faces.size(), 2u) << "Hebrew face with the Latin fallback";
  EXPECT_EQ(a->font->face(0), b->font->face(0));
  EXPECT_EQ(a->font->face(1), b->font->face(1));
  EXPECT_EQ(a->font_size, 30);
}

TEST(UiTheme, ButtonsAndFields) {
  const auto t = Ui::theme();
  const auto& styles = t->button.styles;
  struct Case {
    ButtonState state;
    Color face, border, text;
  };
  const Case cases[] = {
      {ButtonState::Normal, palette::BUTTON_PINK, palette::WHITE, palette::INK},
      {ButtonState::Hover, palette::HOVER_PINK, palette::WHITE, palette::INK},
      {ButtonState::Pressed, palette::PRESSED_PINK, palette::WHITE, palette::WHITE},
      {ButtonState::Disabled, palette::DISABLED_FACE, palette::DISABLED_BORDER, palette::DISABLED_TEXT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.state));
    EXPECT_EQ(styles[index_of(c.state)], Ui::box(c.face, c.border));
    EXPECT_EQ(t->button.font_colors[index_of(c.state)], c.text);
  }
  EXPECT_TRUE(t->button.focus.is_empty());

  const auto& e = t->line_edit;
  EXPECT_EQ(e.normal.bg_color, palette::FIELD_CREAM);
  EXPECT_EQ(e.normal.border_color, palette::LILAC);
  EXPECT_EQ(e.normal.corner_radius, CornerRadii::all(18));
  EXPECT_EQ(e.normal.content_margin, (Margins{30, 10, 30, 10}));
  EXPECT_EQ(e.focus, Ui::box(palette::WHITE, palette::FOCUS_VIOLET));
  EXPECT_EQ(e.font_color, palette::FIELD_INK);
  EXPECT_EQ(e.font_placeholder_color, palette::PLACEHOLDER);
  EXPECT_EQ(e.caret_color, palette::FOCUS_VIOLET);

  EXPECT_EQ(t->check_box.font_size, 30);
  for (ButtonState s : {ButtonState::Normal, ButtonState::Hover, ButtonState::Pressed})
    EXPECT_EQ(t->check_box.font_colors[index_of(s)], palette::WHITE);
}

}  // namespace
}  // namespace qavrin
