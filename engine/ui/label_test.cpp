/*
 * Checks the sizes a label and a button ask for, and that a column around a label follows them.
 * Expected sizes are measured with the same theme font at run time, so no pixel widths are written
 * into the tests. Changes to a label reach the column's size only through ui.layout(), which
 * therefore comes before each check of a laid-out size.
 */
#include "engine/ui/label.h"

#include "engine/ui/box_container.h"
#include "engine/ui/button.h"
#include "engine/ui/test_ui.h"

namespace qv::ui {
namespace {

class LabelTest : public UiTest {
 protected:
  void SetUp() override {
    auto theme = std::make_unique<Theme>();
    theme->font = fonts.font(30);
    theme->font_size = 30;
    // The theme sits on the screen control, and the tests add their controls below it so that they
    // pick up its font and size.
    screen = add_full(std::make_unique<Control>("Screen"));
    screen->set_theme(std::move(theme));
  }
  Vec2 measured(std::string_view text, int size) {
    return text_shaper().measure(screen->theme().font_at(size), text);
  }

  UiFonts fonts;
  Control* screen = nullptr;
};

TEST_F(LabelTest, TheMinimumSizeIsTheMeasuredText) {
  auto* column = add(std::make_unique<VBox>(), screen);
  auto* label = add(std::make_unique<Label>("שלום"), column);
  label->set_font_size(44);
  ui.layout();
  const Vec2 one = measured("שלום", 44);
  // A measure of 0 would let the comparisons below pass with no text shaped at all.
  ASSERT_GT(one.x, 0);
  EXPECT_EQ(label->minimum_size(), one);
  EXPECT_EQ(column->size().x, one.x);
  // A longer text makes the column wider at the next pass.
  label->set_text("שלום לכולם");
  ui.layout();
  EXPECT_EQ(column->size().x, measured("שלום לכולם", 44).x);
  EXPECT_GT(column->size().x, one.x);
  // The theme's size is used when none is set here.
  auto* plain = add(std::make_unique<Label>("שלום"), column);
  // Read without a layout pass: asking for the minimum size is enough to measure a new label.
  EXPECT_EQ(plain->minimum_size(), measured("שלום", 30));
}

TEST_F(LabelTest, AWrappingLabelIsAsHighAsItsLinesAtItsWidth) {
  auto* column = add(std::make_unique<VBox>(), screen);
  // The column starts with no height, so the height it has after the pass comes from the wrapped
  // label.
  column->set_size({200, 0});
  auto* label = add(std::make_unique<Label>("אחת שתיים שלוש ארבע חמש שש שבע שמונה"), column);
  label->set_autowrap(Autowrap::Word);
  ui.layout();
  const float line = label->text_layout().metrics.line_height;
  EXPECT_EQ(label->size().x, 200);
  EXPECT_GE(label->text_layout().lines.size(), 3u);
  EXPECT_NEAR(label->size().y, line * static_cast<float>(label->text_layout().lines.size()), 1);
  EXPECT_EQ(column->size().y, label->size().y);
  // Wider, fewer lines, and the column follows.
  const float tall = label->size().y;
  column->set_size({700, 0});
  ui.layout();
  EXPECT_LT(label->size().y, tall);
  EXPECT_EQ(column->size().y, label->size().y);
}

TEST_F(LabelTest, AButtonIsAsLargeAsItsTextAndMargins) {
  auto* button = add(std::make_unique<Button>("התחברות"), screen);
  StyleBox box = StyleBox::flat({1, 0.6f, 0.8f, 1});
  box.content_margin = {30, 14, 30, 16};
  button->set_styles(box);
  button->set_font_size(36);
  const Vec2 text = measured("התחברות", 36);
  // The margins add 30 + 30 across and 14 + 16 down.
  EXPECT_EQ(button->minimum_size(), text + Vec2(60, 30));
  button->set_custom_minimum_size({230, 84});
  // The larger value wins on each axis by itself, so a wide text may set the width while the
  // custom size sets the height.
  EXPECT_EQ(button->minimum_size(), glm::max(text + Vec2(60, 30), Vec2(230, 84)));
}

}  // namespace
}  // namespace qv::ui
