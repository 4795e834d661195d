/*
 * Runs the pass with the override unset, where the node tree and environment must stay untouched,
 * and then forced on, where the layer, the rectangle's gain and the environment values are
 * checked.
 */
#include "kit/display_pass.h"

#include <gtest/gtest.h>

#include "engine/core/node.h"
#include "engine/ui/canvas_layer.h"

namespace qavrin {
namespace {

// Scoped override: the destructor clears it even when an ASSERT leaves the test early, so the
// process-wide setting can't leak into the next test.
struct CompatFor {
  explicit CompatFor(bool on) { DisplayPass::set_compat_for_testing(on); }
  ~CompatFor() { DisplayPass::set_compat_for_testing(std::nullopt); }
};

TEST(DisplayPass, OnlyTheCompatibilityRendererGetsThePass) {
  EXPECT_FALSE(DisplayPass::compat()) << "this engine's renderer finishes in floating point";
  qv::Node parent("World");
  EXPECT_EQ(DisplayPass::attach(parent), nullptr);
  EXPECT_EQ(parent.child_count(), 0);
  qv::render::Environment env;
  // Values that differ from Linear and 0.5, so an unwanted write by prepare would show.
  env.tone_mapping = qv::render::ToneMapping::Aces;
  env.exposure = 0.93f;
  DisplayPass::prepare(env);
  EXPECT_EQ(env.tone_mapping, qv::render::ToneMapping::Aces);
  EXPECT_FLOAT_EQ(env.exposure, 0.93f);
}

TEST(DisplayPass, OnTheCompatibilityRendererALayerBrightensTheWholeScreen) {
  CompatFor compat(true);
  qv::Node parent("World");
  DisplayRect* rect = DisplayPass::attach(parent);
  ASSERT_NE(rect, nullptr);
  auto* layer = dynamic_cast<qv::ui::CanvasLayer*>(parent.find_child("DisplayPass"));
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(layer->layer(), 1);
  EXPECT_EQ(rect->parent(), layer);
  EXPECT_EQ(rect->mouse_filter(), qv::ui::MouseFilter::Ignore);
  EXPECT_EQ(rect->param("u_gain"), 1.35f);
  EXPECT_FALSE(rect->set_param("u_other", 2.0f));
  EXPECT_TRUE(rect->set_param("u_gain", 1.0f));
  EXPECT_FLOAT_EQ(rect->gain(), 1.0f);
  // A second attach on the same parent builds its own rectangle, here with a gain of 2 instead of
  // the default.
  EXPECT_EQ(DisplayPass::attach(parent, 2.0f)->gain(), 2.0f);

  qv::render::Environment env;
  env.tone_mapping = qv::render::ToneMapping::Aces;
  DisplayPass::prepare(env);
  EXPECT_EQ(env.tone_mapping, qv::render::ToneMapping::Linear);
  EXPECT_FLOAT_EQ(env.exposure, 0.5f);
}

}  // namespace
}  // namespace qavrin
