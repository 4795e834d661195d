/*
 * Checks how a control's rectangle, minimum size, theme and direction come out of the layout pass
 * and the tree. The tests build small trees through the fixture, change properties, run
 * ui.layout() and compare the results. Rectangles and the resized signal are read after a pass,
 * while minimum sizes, themes and directions are queried directly, without one. Expected numbers
 * rest on a design space of 720 x 1280 until a test changes it.
 */
#include "engine/ui/control.h"

#include "engine/ui/box_container.h"
#include "engine/ui/test_ui.h"

namespace qv::ui {
namespace {

class ControlTest : public UiTest {};

// A control inside a 400 x 300 parent, placed by anchors and offsets and grown to its minimum size.
TEST_F(ControlTest, AnchorsOffsetsAndGrowth) {
  struct Case {
    const char* what;
    float anchors[4];
    float offsets[4];
    Vec2 min;
    GrowDirection grow;
    Rect want;
  };
  // Offsets are left, top, right, bottom, each added to its anchor's share of 400 x 300. For the
  // inset case the right edge is 400 - 30 = 370 and the left is 10, so the width is 360. In "grows
  // left" the offsets leave 10 x 10, so the right and bottom edges stay at 110 and the origin
  // moves back to 110 - 50 = 60 and 110 - 30 = 80.
  const Case cases[] = {
      {"full rect", {0, 0, 1, 1}, {0, 0, 0, 0}, {0, 0}, GrowDirection::End, {0, 0, 400, 300}},
      {"full rect inset", {0, 0, 1, 1}, {10, 20, -30, -40}, {0, 0}, GrowDirection::End, {10, 20, 360, 240}},
      {"top left fixed", {0, 0, 0, 0}, {20, 16, 240, 96}, {0, 0}, GrowDirection::End, {20, 16, 220, 80}},
      {"bottom right", {1, 1, 1, 1}, {-50, -40, -10, -10}, {0, 0}, GrowDirection::End, {350, 260, 40, 30}},
      {"centre",
       {0.5f, 0.5f, 0.5f, 0.5f},
       {-20, -10, 20, 10},
       {0, 0},
       GrowDirection::End,
       {180, 140, 40, 20}},
      {"top wide", {0, 0, 1, 0}, {0, 0, 0, 50}, {0, 0}, GrowDirection::End, {0, 0, 400, 50}},
      {"grows right", {0, 0, 0, 0}, {10, 10, 20, 20}, {50, 30}, GrowDirection::End, {10, 10, 50, 30}},
      {"grows left", {0, 0, 0, 0}, {100, 100, 110, 110}, {50, 30}, GrowDirection::Begin, {60, 80, 50, 30}},
      {"grows both ways",
       {0.5f, 0.5f, 0.5f, 0.5f},
       {0, 0, 0, 0},
       {100, 60},
       GrowDirection::Both,
       {150, 120, 100, 60}},
  };
  for (const Case& c : cases) {
    auto* parent = add(std::make_unique<Control>());
    // With all anchors at 0, the right and bottom offsets alone give the parent its 400 x 300.
    parent->set_offset(Side::Right, 400);
    parent->set_offset(Side::Bottom, 300);
    auto* child = add(std::make_unique<Control>(), parent);
    for (int i = 0; i < 4; ++i) {
      child->set_anchor(static_cast<Side>(i), c.anchors[i]);
      child->set_offset(static_cast<Side>(i), c.offsets[i]);
    }
    child->set_custom_minimum_size(c.min);
    child->set_h_grow_direction(c.grow);
    child->set_v_grow_direction(c.grow);
    ui.layout();
    EXPECT_EQ(child->rect(), c.want) << c.what;
    parent->queue_free();
    tree.step(0);
  }
}

TEST_F(ControlTest, PresetsPlaceTheMinimumSize) {
  auto* c = add(std::make_unique<Control>());
  c->set_custom_minimum_size({100, 50});
  c->set_anchors_and_offsets_preset(Preset::BottomRight, 10);
  ui.layout();
  // The margin counts inwards from the far edges: x is 720 - 10 - 100 = 610 and y is 1280 - 10 -
  // 50 = 1220.
  EXPECT_EQ(c->rect(), (Rect{720 - 110, 1280 - 60, 100, 50}));
  c->set_anchors_and_offsets_preset(Preset::Center);
  ui.layout();
  EXPECT_EQ(c->rect(), (Rect{310, 615, 100, 50}));
}

TEST_F(ControlTest, SetPositionAndSizeSurviveTheNextPass) {
  auto* c = add(std::make_unique<Control>());
  ui.layout();
  // Both setters go through the offsets, so the next pass, which recomputes the rectangle, arrives
  // at the same place.
  c->set_position({20, 16});
  c->set_size({220, 80});
  ui.layout();
  EXPECT_EQ(c->rect(), (Rect{20, 16, 220, 80}));
  EXPECT_EQ(c->global_position(), Vec2(20, 16));
}

TEST_F(ControlTest, MinimumSizeChangesReachTheAncestors) {
  auto* box = add(std::make_unique<VBox>());
  box->set_separation(0);
  auto* a = add(std::make_unique<Control>(), box);
  auto* b = add(std::make_unique<Control>(), box);
  a->set_custom_minimum_size({10, 20});
  b->set_custom_minimum_size({30, 40});
  // The width is the larger child's and the heights add up: 20 + 40 with no separation. Asking
  // here also fills the cache, so the later checks fail if a change does not invalidate it.
  EXPECT_EQ(box->minimum_size(), Vec2(30, 60));
  b->set_custom_minimum_size({50, 40});
  EXPECT_EQ(box->minimum_size(), Vec2(50, 60));
  b->hide();
  EXPECT_EQ(box->minimum_size(), Vec2(10, 20));
  a->queue_free();
  tree.step(0);
  EXPECT_EQ(box->minimum_size(), Vec2(0, 0));
}

TEST_F(ControlTest, ResizedFiresAfterThePassThatChangedTheSize) {
  auto* c = add_full(std::make_unique<Control>());
  // Connected before the first pass, so growing from 0 x 0 counts once; the second pass changes
  // nothing and must stay silent.
  Count resized(c->resized);
  ui.layout();
  ui.layout();
  EXPECT_EQ(resized.n, 1);
  ui.set_design_size(render::DESIGN_LANDSCAPE);
  ui.layout();
  EXPECT_EQ(resized.n, 2);
  EXPECT_EQ(c->size(), Vec2(1280, 720));
}

TEST_F(ControlTest, ThemeAndDirectionAreInherited) {
  auto* root = add(std::make_unique<Control>());
  auto* mid = add(std::make_unique<Control>(), root);
  auto* leaf = add(std::make_unique<Control>(), mid);
  // Querying before any theme is set lets the leaf cache the fallback, which set_theme further up
  // must then invalidate.
  EXPECT_EQ(&leaf->theme(), &Theme::fallback());
  EXPECT_FALSE(leaf->is_layout_rtl());
  auto theme = std::make_unique<Theme>();
  Theme* t = theme.get();
  root->set_theme(std::move(theme));
  root->set_layout_direction(LayoutDirection::Rtl);
  EXPECT_EQ(&leaf->theme(), t);
  EXPECT_TRUE(leaf->is_layout_rtl());
  mid->set_layout_direction(LayoutDirection::Ltr);
  EXPECT_FALSE(leaf->is_layout_rtl());
  // Moved out from under the theme, it no longer has it.
  auto owned = mid->remove_child(leaf);
  // release() gives up ownership without destroying the control, so the cast pointer can be owned
  // again by its new parent.
  Control* moved = add(std::unique_ptr<Control>(static_cast<Control*>(owned.release())));
  EXPECT_EQ(&moved->theme(), &Theme::fallback());
}

}  // namespace
}  // namespace qv::ui
