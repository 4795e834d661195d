#include <array>

#include "engine/ui/box_container.h"
#include "engine/ui/center_container.h"
#include "engine/ui/flow_container.h"
#include "engine/ui/grid_container.h"
#include "engine/ui/margin_container.h"
#include "engine/ui/panel.h"
#include "engine/ui/test_ui.h"

namespace qv::ui {
namespace {

class ContainerTest : public UiTest {
 protected:
  // A container of `size` at the top-left.
  template <class T>
  T* container(std::unique_ptr<T> c, Vec2 size) {
    T* raw = add(std::move(c));
    raw->set_size(size);
    return raw;
  }
  Control* child(Node* parent, Vec2 min, SizeFlags h = SizeFlags::Fill, SizeFlags v = SizeFlags::Fill,
                 float ratio = 1) {
    auto* c = add(std::make_unique<Control>(), parent);
    c->set_custom_minimum_size(min);
    c->set_h_size_flags(h);
    c->set_v_size_flags(v);
    c->set_stretch_ratio(ratio);
    return c;
  }
};

TEST_F(ContainerTest, VBoxSharesTheRoomByStretchRatio) {
  auto* box = container(std::make_unique<VBox>(), {100, 400});
  box->set_separation(10);
  Control* fixed = child(box, {0, 50});
  Control* one = child(box, {0, 20}, SizeFlags::Fill, SizeFlags::ExpandFill, 1);
  Control* two = child(box, {0, 20}, SizeFlags::Fill, SizeFlags::ExpandFill, 2);
  Control* narrow = child(box, {40, 30}, SizeFlags::ShrinkCenter);
  ui.layout();
  // 400 - 3 gaps - 50 - 30 = 290 for the expanders, 1:2.
  EXPECT_EQ(fixed->rect(), (Rect{0, 0, 100, 50}));
  EXPECT_EQ(one->rect(), (Rect{0, 60, 100, 97}));
  EXPECT_EQ(two->rect(), (Rect{0, 167, 100, 193}));
  EXPECT_EQ(narrow->rect(), (Rect{30, 370, 40, 30}));
  EXPECT_EQ(box->minimum_size(), Vec2(40, 50 + 20 + 20 + 30 + 30));
}

TEST_F(ContainerTest, AnExpanderBelowItsMinimumKeepsIt) {
  auto* box = container(std::make_unique<HBox>(), {300, 50});
  box->set_separation(0);
  Control* big = child(box, {200, 0}, SizeFlags::ExpandFill);
  Control* small = child(box, {10, 0}, SizeFlags::ExpandFill);
  ui.layout();
  EXPECT_EQ(big->rect(), (Rect{0, 0, 200, 50}));
  EXPECT_EQ(small->rect(), (Rect{200, 0, 100, 50}));
}

TEST_F(ContainerTest, HBoxRightToLeftStartsAtTheRight) {
  auto* box = container(std::make_unique<HBox>(), {300, 40});
  box->set_separation(10);
  Control* first = child(box, {50, 0});
  Control* second = child(box, {70, 20}, SizeFlags::Fill, SizeFlags::ShrinkEnd);
  ui.layout();
  EXPECT_EQ(first->rect(), (Rect{0, 0, 50, 40}));
  EXPECT_EQ(second->rect(), (Rect{60, 20, 70, 20}));
  box->set_layout_direction(LayoutDirection::Rtl);
  ui.layout();
  EXPECT_EQ(first->rect(), (Rect{250, 0, 50, 40}));
  EXPECT_EQ(second->rect(), (Rect{170, 20, 70, 20}));
}

TEST_F(ContainerTest, BoxAlignmentPlacesChildrenThatDoNotExpand) {
  auto* box = container(std::make_unique<VBox>(), {100, 200});
  box->set_separation(0);
  Control* a = child(box, {0, 40});
  const std::array<std::pair<BoxAlignment, float>, 3> cases{
      {{BoxAlignment::Begin, 0}, {BoxAlignment::Center, 80}, {BoxAlignment::End, 160}}};
  for (auto [alignment, y] : cases) {
    box->set_alignment(alignment);
    ui.layout();
    EXPECT_EQ(a->position().y, y);
  }
}

TEST_F(ContainerTest, MarginAndCenterAndPanel) {
  auto* margin = container(std::make_unique<MarginContainer>(), {300, 200});
  margin->set_margins({16, 12, 20, 8});
  Control* inside = child(margin, {10, 10});
  auto* center = container(std::make_unique<CenterContainer>(), {300, 200});
  Control* centred = child(center, {101, 50});
  auto* panel = container(std::make_unique<Panel>(), {300, 200});
  StyleBox style = StyleBox::flat({1, 0, 0, 1});
  style.content_margin = {30, 14, 30, 16};
  panel->set_style(style);
  Control* padded = child(panel, {5, 5});
  ui.layout();
  EXPECT_EQ(inside->rect(), (Rect{16, 12, 264, 180}));
  EXPECT_EQ(margin->minimum_size(), Vec2(46, 30));
  EXPECT_EQ(centred->rect(), (Rect{99, 75, 101, 50}));
  EXPECT_EQ(padded->rect(), (Rect{30, 14, 240, 170}));
  EXPECT_EQ(panel->minimum_size(), Vec2(65, 35));
}

TEST_F(ContainerTest, GridColumnsRowsAndDirection) {
  auto* grid = container(std::make_unique<GridContainer>(3), {400, 300});
  grid->set_h_separation(10);
  grid->set_v_separation(5);
  Control* c0 = child(grid, {50, 20});
  Control* c1 = child(grid, {80, 30}, SizeFlags::ExpandFill);
  Control* c2 = child(grid, {40, 10});
  Control* c3 = child(grid, {60, 40});
  EXPECT_EQ(grid->minimum_size(), Vec2(60 + 80 + 40 + 20, 30 + 40 + 5));
  ui.layout();
  // Column 1 expands: 400 - 20 - 60 - 40 = 280.
  EXPECT_EQ(c0->rect(), (Rect{0, 0, 60, 30}));
  EXPECT_EQ(c1->rect(), (Rect{70, 0, 280, 30}));
  EXPECT_EQ(c2->rect(), (Rect{360, 0, 40, 30}));
  EXPECT_EQ(c3->rect(), (Rect{0, 35, 60, 40}));
  grid->set_layout_direction(LayoutDirection::Rtl);
  ui.layout();
  EXPECT_EQ(c0->rect(), (Rect{340, 0, 60, 30}));
  EXPECT_EQ(c2->rect(), (Rect{0, 0, 40, 30}));
  EXPECT_EQ(c3->rect(), (Rect{340, 35, 60, 40}));
}

TEST_F(ContainerTest, FlowWrapsAndMeasuresItsRows) {
  auto* flow = container(std::make_unique<FlowContainer>(), {200, 0});
  flow->set_h_separation(10);
  flow->set_v_separation(6);
  Control* a = child(flow, {90, 20});
  Control* b = child(flow, {90, 30});
  Control* c = child(flow, {90, 20});
  ui.layout();
  EXPECT_EQ(a->rect(), (Rect{0, 0, 90, 30}));
  EXPECT_EQ(b->rect(), (Rect{100, 0, 90, 30}));
  EXPECT_EQ(c->rect(), (Rect{0, 36, 90, 20}));
  EXPECT_EQ(flow->size().y, 56);  // grown to the rows' height
  flow->set_layout_direction(LayoutDirection::Rtl);
  ui.layout();
  EXPECT_EQ(a->rect(), (Rect{110, 0, 90, 30}));
  EXPECT_EQ(c->rect(), (Rect{110, 36, 90, 20}));
}

TEST_F(ContainerTest, HiddenChildrenTakeNoRoom) {
  auto* box = container(std::make_unique<HBox>(), {300, 40});
  box->set_separation(10);
  Control* a = child(box, {50, 0});
  Control* b = child(box, {50, 0});
  Control* c = child(box, {50, 0});
  b->hide();
  ui.layout();
  EXPECT_EQ(c->position().x, 60);
  EXPECT_EQ(box->minimum_size().x, 110);
  (void)a;
}

}  // namespace
}  // namespace qv::ui
