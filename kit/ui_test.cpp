/*
 * Tests the builders in two stages: first the values they set on boxes, themes, labels and rows,
 * then how the widgets behave once laid out in a tree. The second stage uses a fixture with a
 * themed page and an Sfx whose event log is counted, so sounds can be checked without an audio
 * device. Those tests run the layout before they touch anything, because hits depend on laid-out
 * rectangles.
 */
#include "kit/ui.h"

#include <gtest/gtest.h>

#include "kit/palette.h"

namespace qavrin {
namespace {

using qv::render::Color;
using qv::render::CornerRadii;
using qv::ui::ButtonState;
using qv::ui::Margins;

TEST(UiBox, PanelNumbers) {
  const auto s = Ui::box(palette::BUTTON_PINK, palette::WHITE);
  EXPECT_EQ(s.bg_color, palette::BUTTON_PINK);
  EXPECT_EQ(s.border_color, palette::WHITE);
  EXPECT_EQ(s.border_width, qv::render::BorderWidths::all(4));
  EXPECT_EQ(s.corner_radius, CornerRadii::all(26));
  // In the order left, top, right, bottom.
  EXPECT_EQ(s.content_margin, (Margins{30, 14, 30, 16}));
  EXPECT_EQ(s.shadow_color, palette::BOX_SHADOW);
  EXPECT_EQ(s.shadow_size, 6);
  EXPECT_EQ(s.shadow_offset, (qv::render::Vec2{0, 5}));
}

TEST(UiTheme, TwoThemesShareTheOneAppFont) {
  const auto a = Ui::theme();
  const auto b = Ui::theme();
  // Each call gives its caller a theme of its own to change, yet the faces compared below are
  // shared.
  ASSERT_NE(a, b);
  // Both fonts are dereferenced below, so a font that did not load has to stop the test here.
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
  // One row per state, covering face, border and text, so a style stored under the wrong index
  // fails with that state's number in the trace.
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
  // Only top and bottom differ from the shared box, 10 instead of 14 and 16; the sides keep its
  // 30.
  EXPECT_EQ(e.normal.content_margin, (Margins{30, 10, 30, 10}));
  EXPECT_EQ(e.focus, Ui::box(palette::WHITE, palette::FOCUS_VIOLET));
  EXPECT_EQ(e.font_color, palette::FIELD_INK);
  EXPECT_EQ(e.font_placeholder_color, palette::PLACEHOLDER);
  EXPECT_EQ(e.caret_color, palette::FOCUS_VIOLET);

  EXPECT_EQ(t->check_box.font_size, 30);
  // Disabled is left out because theme() keeps the toolkit's own colour for that state.
  for (ButtonState s : {ButtonState::Normal, ButtonState::Hover, ButtonState::Pressed})
    EXPECT_EQ(t->check_box.font_colors[index_of(s)], palette::WHITE);
}

TEST(UiLabel, WrappedLabelsWrapAndAGivenWidthStaysCentred) {
  const auto free = Ui::wrapped_label("שלום", 30);
  EXPECT_EQ(free->autowrap(), qv::ui::Autowrap::Word);
  EXPECT_EQ(free->h_size_flags(), qv::ui::SizeFlags::Fill) << "without a width it takes its parent's";

  const auto fixed = Ui::wrapped_label("שלום", 30, palette::MINT, 500);
  EXPECT_EQ(fixed->autowrap(), qv::ui::Autowrap::Word);
  // The height of 0 sets no minimum, so the wrapped lines decide it.
  EXPECT_EQ(fixed->custom_minimum_size(), (qv::render::Vec2{500, 0}));
  EXPECT_EQ(fixed->h_size_flags(), qv::ui::SizeFlags::ShrinkCenter);
}

TEST(UiRow, CentredRightToLeft) {
  const auto row = Ui::centred_row(14, "Answers");
  EXPECT_EQ(row->name(), "Answers");
  EXPECT_EQ(row->layout_direction(), qv::ui::LayoutDirection::Rtl);
  EXPECT_EQ(row->alignment(), qv::ui::BoxAlignment::Center);
  EXPECT_EQ(row->separation(), 14);
  // Without a name argument the default applies.
  EXPECT_EQ(Ui::centred_row(14)->name(), "Row");
}

}  // namespace
}  // namespace qavrin

// ---- widgets in a tree

#include "engine/audio/audio_server.h"
#include "engine/os/clipboard.h"
#include "engine/ui/color_rect.h"
#include "kit/sfx.h"
#include "kit/test_screen.h"

namespace qavrin {
namespace {

using qv::render::Vec2;
using qv::ui::Preset;

// A screen under the app theme, with the one Sfx of the app (no audio device: players advance with the
// frame).
class UiWidgets : public ScreenTest {
 protected:
  // The theme sits on the page, so the tests add their widgets under it. The tap hook calls
  // Sfx::tap() without an instance, and the tests read the log of the Sfx created here.
  UiWidgets() {
    page = add(std::make_unique<qv::ui::Control>("Page"));
    page->set_anchors_and_offsets_preset(Preset::FullRect);
    page->set_theme(Ui::theme());
    sfx = tree.root()->add_child(std::make_unique<Sfx>());
  }

  // Counts by name, so other entries in the log do not disturb the result.
  int taps() const { return static_cast<int>(std::count(sfx->events().begin(), sfx->events().end(), "tap")); }

  // As a member it is constructed before the constructor's body runs, so the audio server already
  // exists when Sfx joins the tree. The tree itself comes from the base class, which is
  // constructed earlier still.
  qv::audio::AudioServer audio{tree, qv::audio::AudioOutput::None};
  qv::ui::Control* page = nullptr;
  Sfx* sfx = nullptr;
};

TEST_F(UiWidgets, ButtonTapsOnPressDownAndClicksOnlyOnReleaseInside) {
  auto* b = add(Ui::button("אישור"), page);
  // At its minimum size the button covers (100, 100) to (330, 184): (150, 140) is inside and (600,
  // 900) is outside.
  b->set_position({100, 100});
  ui.layout();
  EXPECT_EQ(b->size(), (Vec2{230, 84}));
  Count clicks(b->pressed);

  touch({150, 140}, true);
  EXPECT_EQ(taps(), 1) << "the tap sounds before any release";
  touch({600, 900}, false);
  EXPECT_EQ(clicks.n, 0) << "a release outside does not click";
  EXPECT_EQ(taps(), 1);

  tap({150, 140});
  // The earlier press gave a tap but no click, so after this complete one there are two taps and
  // one click.
  EXPECT_EQ(clicks.n, 1);
  EXPECT_EQ(taps(), 2);
  EXPECT_FALSE(b->has_focus());

  sfx->set_muted(true);
  tap({150, 140});
  // Muting silences the tap but must not swallow the click, so the two counts part here.
  EXPECT_EQ(clicks.n, 2);
  EXPECT_EQ(taps(), 2) << "a muted app plays nothing";
}

TEST(UiLabel, DrawsInTheAppFontAlsoOutsideAThemedScreen) {
  // This label has no parent and no theme of its own, so its font can only come from the fallback
  // that label() fills.
  auto l = Ui::label("שלום", 30);
  ASSERT_TRUE(l->theme().font);
  EXPECT_EQ(l->theme().font->faces.size(), 2u);
  EXPECT_EQ(l->font_size(), 30);
  EXPECT_EQ(l->outline_size(), 8);
  EXPECT_EQ(l->outline_color(), palette::LABEL_OUTLINE);
  EXPECT_EQ(l->font_color(), palette::WHITE);
}

TEST_F(UiWidgets, LabelOverAButtonLetsTheTouchThrough) {
  auto* b = add(Ui::button(""), page);
  b->set_position({100, 100});
  auto* l = add(Ui::label("לחצו כאן", 40), page);  // added later: drawn over the button
  l->set_position({100, 100});
  // Covers exactly the button's rectangle, so the tap point lies in both and only the label's
  // mouse filter decides who gets it.
  l->set_size({230, 84});
  ui.layout();
  // If the label missed this point, the test would pass without proving anything.
  ASSERT_TRUE(l->global_rect().contains({150, 140}));
  Count clicks(b->pressed);
  tap({150, 140});
  EXPECT_EQ(clicks.n, 1);
  EXPECT_EQ(ui.control_at({150, 140}), b);
}

TEST_F(UiWidgets, FieldTakesAtMostTwentyCodePointsTypedOrPasted) {
  auto* e = add(Ui::line_edit("שם"), page);
  e->set_position({100, 300});
  ui.layout();
  EXPECT_EQ(e->size().x, 520);
  EXPECT_GE(e->size().y, 84);
  tap({200, 340});
  // Typed text goes to the focused field, so without focus the checks below would mean nothing.
  ASSERT_TRUE(e->has_focus());

  // Hebrew letters are two bytes each: the cap counts characters, not bytes.
  type("אבגדהוזחטיכלמנסעפצקר");
  EXPECT_EQ(e->text(), "אבגדהוזחטיכלמנסעפצקר");
  // The field already holds 20 letters, 40 bytes in UTF-8; the next one is dropped and the text
  // stays as it was.
  type("ש");
  EXPECT_EQ(e->text(), "אבגדהוזחטיכלמנסעפצקר");

  e->set_text("");
  qv::os::ScopedClipboard clipboard("שלום לכולם, זה טקסט ארוך מדי לשדה");
  e->paste();
  // A long paste is cut, not refused. The comma and the spaces count too, and the space at the end
  // is the twentieth character.
  EXPECT_EQ(e->text(), "שלום לכולם, זה טקסט ");
}

TEST_F(UiWidgets, ScreenCentresItsColumnOverADimBackground) {
  Ui::Screen screen = Ui::screen();
  ASSERT_TRUE(screen.root && screen.column);
  // Taken before root is moved away; the column stays where it is because only the ownership of
  // root changes hands.
  qv::ui::VBox* column = screen.column;
  column->add_child(Ui::label("שלום", 44));
  column->add_child(Ui::button("אישור"));
  qv::ui::Control* root = add(std::move(screen.root), page);
  ui.layout();
  EXPECT_EQ(root->size(), (Vec2{720, 1280}));
  EXPECT_EQ(column->separation(), 18);
  const qv::render::Rect r = column->global_rect();
  // Half of 720 and of 1280, with half a pixel of tolerance for rounding.
  EXPECT_NEAR(r.center().x, 360, 0.5);
  EXPECT_NEAR(r.center().y, 640, 0.5);
  // The background takes the touch, so nothing under a screen can be tapped.
  auto* dim = dynamic_cast<qv::ui::ColorRect*>(ui.control_at({20, 20}));
  // The cast gives null if something other than a ColorRect lies at (20, 20), and the next line
  // dereferences it.
  ASSERT_NE(dim, nullptr);
  EXPECT_EQ(dim->color(), palette::SCREEN_DIM);
}

}  // namespace
}  // namespace qavrin
