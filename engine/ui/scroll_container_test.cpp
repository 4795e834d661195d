#include "engine/ui/scroll_container.h"

#include "engine/ui/box_container.h"
#include "engine/ui/button.h"
#include "engine/ui/test_ui.h"

namespace qv::ui {
namespace {

class ScrollTest : public UiTest {
 protected:
  static float theme_step() { return Theme::fallback().scroll.wheel_step; }

  void SetUp() override {
    scroll = add(std::make_unique<ScrollContainer>());
    scroll->set_position({0, 100});
    scroll->set_size({400, 300});
    body = add(std::make_unique<VBox>(), scroll);
    body->set_separation(0);
    for (int i = 0; i < 10; ++i) {
      auto* b = add(std::make_unique<Button>("שורה"), body);
      b->set_custom_minimum_size({100, 100});
      rows.push_back(b);
    }
    ui.layout();
  }

  ScrollContainer* scroll = nullptr;
  VBox* body = nullptr;
  std::vector<Button*> rows;
};

TEST_F(ScrollTest, TheOffsetStaysWithinTheContent) {
  EXPECT_EQ(body->size(), Vec2(400, 1000));  // as wide as the view, as tall as it needs
  EXPECT_EQ(scroll->max_scroll(), 700);
  scroll->set_scroll(5000);
  EXPECT_EQ(scroll->scroll(), 700);
  scroll->set_scroll(-5);
  EXPECT_EQ(scroll->scroll(), 0);
  scroll->set_scroll(650);
  for (int i = 0; i < 8; ++i)
    rows[static_cast<size_t>(i)]->hide();
  ui.layout();  // the content shrank below the view: back to the top
  EXPECT_EQ(scroll->max_scroll(), 0);
  EXPECT_EQ(scroll->scroll(), 0);
  EXPECT_EQ(body->size(), Vec2(400, 300));
}

TEST_F(ScrollTest, TheWheelScrollsEvenOverAButton) {
  move({50, 150});
  EXPECT_TRUE(wheel(-1));
  ui.layout();
  EXPECT_EQ(scroll->scroll(), theme_step());
  EXPECT_EQ(body->position().y, -theme_step());
  wheel(50);
  EXPECT_EQ(scroll->scroll(), 0);
  move({50, 50});  // above the scroll: nothing to turn
  EXPECT_FALSE(wheel(-1));
}

TEST_F(ScrollTest, ADragFromAButtonScrollsInsteadOfPressing) {
  Count clicks(rows[1]->pressed);
  touch({50, 250}, true);  // row 1 (100..200 in the body) is at 200..300 on screen
  EXPECT_TRUE(rows[1]->is_pressed());
  drag({50, 245});  // inside the dead zone: still a press
  EXPECT_TRUE(rows[1]->is_pressed());
  drag({50, 200});
  drag({50, 150});
  EXPECT_TRUE(scroll->is_dragging());
  EXPECT_FALSE(rows[1]->is_pressed());
  EXPECT_EQ(ui.pointer_holder(0), scroll);
  touch({50, 150}, false);
  EXPECT_EQ(clicks.n, 0);
  // The drag began once past the dead zone (at 200), so the view moved by 50.
  EXPECT_EQ(scroll->scroll(), 50);
  // A still tap after that presses the row now under it: row 2 is at 250..350.
  ui.layout();
  Count row2(rows[2]->pressed);
  tap({50, 260});
  EXPECT_EQ(row2.n, 1);
}

TEST_F(ScrollTest, RowsOutsideTheViewCannotBeTapped) {
  Count last(rows[9]->pressed);
  // Row 3 lies at 400..500 on screen, below the view's bottom (400): clipped away.
  EXPECT_EQ(ui.control_at({50, 450}), nullptr);
  (void)last;
}

}  // namespace
}  // namespace qv::ui
