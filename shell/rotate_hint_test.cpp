/*
 * Checks the swing as plain arithmetic, then puts the hint over a full-screen button in a real
 * node tree to see where taps end up and how its clock runs.
 */
#include "shell/rotate_hint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "engine/ui/button.h"
#include "engine/ui/canvas_layer.h"
#include "kit/test_screen.h"

namespace qavrin {
namespace {

TEST(RotateHintAngle, SwingsAQuarterTurnCounterClockwiseAndBack) {
  const double period = 2 * std::numbers::pi / RotateHint::SWING_RATE;
  EXPECT_FLOAT_EQ(RotateHint::phone_angle(0), 0);
  EXPECT_NEAR(RotateHint::phone_angle(period / 2), -std::numbers::pi / 2, 1e-6);
  // The easing is symmetric, so half of the turn is done exactly at half of the outward swing.
  EXPECT_NEAR(RotateHint::phone_angle(period / 4), -std::numbers::pi / 4, 1e-6);
  EXPECT_NEAR(RotateHint::phone_angle(period), 0, 1e-6);
  // It eases at both ends: a tenth of the way in, it has turned far less than a tenth.
  EXPECT_GT(RotateHint::phone_angle(period / 20), -0.1 * std::numbers::pi / 2);
}

class RotateHintTest : public ScreenTest {};

TEST_F(RotateHintTest, CoversTheScreenAndCatchesEveryTouch) {
  auto* under = add(std::make_unique<qv::ui::Button>("לחיצה"));
  under->set_anchors_and_offsets_preset(qv::ui::Preset::FullRect);
  Count pressed(under->pressed);
  auto* layer = add(std::make_unique<qv::ui::CanvasLayer>(90));
  auto* hint = layer->add_child(std::make_unique<RotateHint>());
  ui.layout();
  EXPECT_EQ(hint->size(), (qv::render::Vec2{720, 1280}));
  for (qv::render::Vec2 p : {qv::render::Vec2{5, 5}, {360, 640}, {700, 1270}, {360, 900}}) {
    // A tap must be reported as taken while the button's count stays at 0; either check alone
    // would not show that the hint took it.
    EXPECT_TRUE(tap(p));
  }
  EXPECT_EQ(pressed.n, 0);

  // Both steps and their sum are exact in binary, so the clock can be compared without a
  // tolerance.
  tree.step(0.5);
  tree.step(0.25);
  EXPECT_DOUBLE_EQ(hint->clock_s(), 0.75);
}

}  // namespace
}  // namespace qavrin
