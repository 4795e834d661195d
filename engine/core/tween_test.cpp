/*
 * Drives tweens through SceneTree::step() with fixed time steps and checks the animated values
 * along the way, besides testing ease() directly.
 */
#include "engine/core/tween.h"

#include <gtest/gtest.h>

#include <memory>

#include "engine/core/scene_tree.h"

namespace qv {
namespace {

TEST(Ease, EndsAreExactAndShapesAreRight) {
  const Trans all[] = {Trans::Linear, Trans::Sine, Trans::Quad, Trans::Cubic,   Trans::Quart, Trans::Quint,
                       Trans::Expo,   Trans::Circ, Trans::Back, Trans::Elastic, Trans::Bounce};
  const Ease eases[] = {Ease::In, Ease::Out, Ease::InOut, Ease::OutIn};
  for (Trans t : all) {
    for (Ease e : eases) {
      EXPECT_DOUBLE_EQ(ease(0, t, e), 0.0);
      EXPECT_DOUBLE_EQ(ease(1, t, e), 1.0);
      EXPECT_DOUBLE_EQ(ease(2, t, e), 1.0) << "clamped";
    }
  }
  EXPECT_DOUBLE_EQ(ease(0.5, Trans::Quad, Ease::In), 0.25);
  EXPECT_DOUBLE_EQ(ease(0.5, Trans::Quad, Ease::Out), 0.75);
  EXPECT_DOUBLE_EQ(ease(0.5, Trans::Cubic, Ease::InOut), 0.5);
  // 0.04 * (2.70158 * 0.2 - 1.70158) is about -0.046.
  EXPECT_LT(ease(0.2, Trans::Back, Ease::In), 0.0) << "back overshoots below the start";
}

TEST(Tween, SequenceParallelAndFinished) {
  SceneTree tree;
  double a = 0, b = 0;
  bool done = false;
  auto& tw = tree.create_tween();
  tw.tween_method([&](double v) { a = v; }, 0, 10, 1.0);
  tw.parallel().tween_method([&](double v) { b = v; }, 0, 1, 0.5);
  tw.tween_callback([&] { done = true; });
  tw.finished.connect([&] { EXPECT_TRUE(done); });
  tree.step(0.25);
  EXPECT_DOUBLE_EQ(a, 2.5);
  EXPECT_DOUBLE_EQ(b, 0.5);
  tree.step(0.5);
  EXPECT_DOUBLE_EQ(b, 1.0);
  EXPECT_FALSE(done);
  // The change to 10 has run for 0.75 s, so 0.25 s of this step end it and the other 0.25 s reach
  // the callback within the same step.
  tree.step(0.5);
  EXPECT_DOUBLE_EQ(a, 10.0);
  EXPECT_TRUE(done);
}

TEST(Tween, BoundTweenStopsWithItsNodeAndPausesWithTheTree) {
  SceneTree tree;
  auto* n = tree.root()->add_child(std::make_unique<Node>("N"));
  double v = 0;
  tree.create_tween(n).tween_method([&](double x) { v = x; }, 0, 1, 1.0);
  tree.set_paused(true);
  tree.step(0.5);
  EXPECT_DOUBLE_EQ(v, 0.0);
  tree.set_paused(false);
  tree.step(0.5);
  EXPECT_DOUBLE_EQ(v, 0.5);
  n->queue_free();
  // The node is on its way out but this frame still counts, taking the value from 0.5 to 0.51; the
  // 0.2 s after it must not.
  tree.step(0.01);
  tree.step(0.2);
  EXPECT_NEAR(v, 0.51, 1e-9) << "no change after the node is gone";
}

TEST(Tween, LoopsRepeat) {
  SceneTree tree;
  int calls = 0;
  auto& tw = tree.create_tween();
  tw.set_loops(3).tween_interval(0.1);
  tw.tween_callback([&] { ++calls; });
  // 20 steps make 1 s while three loops need about 0.3 s, so a tween that ignored its loop count
  // would call far more often.
  for (int i = 0; i < 20; ++i)
    tree.step(0.05);
  EXPECT_EQ(calls, 3);
}

}  // namespace
}  // namespace qv
