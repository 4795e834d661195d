/*
 * Drives Fx by its public effects and reads back the rings, nodes, materials and bursts. Most
 * tests make an Fx on its own, so slot numbers count from 0 and nothing moves unless update is
 * called. The two tests of effects over time put it in a SceneTree and step that, which goes
 * through process as in a running world.
 */
#include "kit/fx.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/scene_tree.h"

namespace qavrin {
namespace {

TEST(Fx, ASplashIsAFoamRingAWideRingAndDropletsBySize) {
  struct Case {
    int size;
    int row;  // of SIZES
  };
  // Sizes outside 0 to 3 use the nearest row: -1 reads as 0 and 7 as 3.
  const Case cases[] = {{-1, 0}, {0, 0}, {1, 1}, {2, 2}, {3, 3}, {7, 3}};
  for (const Case& c : cases) {
    Fx fx;
    fx.splash(2.0f, -3.0f, 0.4f, c.size);
    const Fx::Size& s = Fx::SIZES[static_cast<std::size_t>(c.row)];
    EXPECT_EQ(fx.active_rings(), 2) << c.size;
    // The foam ring is started first, so it has slot 0 and the wide one slot 1.
    const Fx::Ring& foam = fx.ring(0);
    EXPECT_TRUE(foam.foam) << c.size;
    EXPECT_FLOAT_EQ(foam.r, s.r) << c.size;
    EXPECT_FLOAT_EQ(foam.life, 0.9f) << c.size;
    const Fx::Ring& wide = fx.ring(1);
    EXPECT_FALSE(wide.foam) << c.size;
    EXPECT_FLOAT_EQ(wide.r, 1.6f * s.r) << c.size;
    EXPECT_FLOAT_EQ(wide.life, 1.6f) << c.size;
    EXPECT_FLOAT_EQ(wide.x, 2.0f);
    EXPECT_FLOAT_EQ(wide.z, -3.0f);
    const auto* drops = fx.burst(0);
    EXPECT_TRUE(drops->is_visible());
    EXPECT_EQ(drops->amount(), s.drops) << c.size;
    EXPECT_FLOAT_EQ(drops->lifetime(), 1.2f) << c.size;
    EXPECT_EQ(drops->position(), glm::vec3(2.0f, 0.4f + 0.05f, -3.0f));
    EXPECT_FALSE(fx.burst(1)->is_visible());
  }
}

TEST(Fx, RipplesAndPuffs) {
  Fx fx;
  fx.ripple(1.0f, 1.0f, true);
  fx.ripple(1.0f, 1.0f);
  EXPECT_FLOAT_EQ(fx.ring(0).r, 0.9f);
  EXPECT_FLOAT_EQ(fx.ring(0).life, 1.2f);
  EXPECT_FLOAT_EQ(fx.ring(1).r, 0.55f);
  EXPECT_FLOAT_EQ(fx.ring(1).life, 0.9f);
  EXPECT_FALSE(fx.ring(0).foam || fx.ring(1).foam);
  EXPECT_EQ(fx.next_burst(), 0) << "a ripple throws no droplets";

  struct Case {
    int count;
    int amount;
  };
  // At least two grains fly, so counts of 0 and 1 both give 2.
  const Case cases[] = {{0, 2}, {1, 2}, {3, 3}, {8, 8}};
  for (const Case& c : cases) {
    Fx puffs;
    puffs.puff({1.0f, 0.2f, 3.0f}, c.count, qv::render::Color::from_hex("dbc28c"), 1.1f);
    EXPECT_EQ(puffs.active_rings(), 0);
    EXPECT_EQ(puffs.burst(0)->amount(), c.amount) << c.count;
    EXPECT_FLOAT_EQ(puffs.burst(0)->lifetime(), 0.7f);
    EXPECT_EQ(puffs.burst(0)->position(), glm::vec3(1.0f, 0.2f, 3.0f));
  }
}

TEST(Fx, RingsGrowFadeAndRideTheWavesUntilTheirLifeEnds) {
  qv::SceneTree tree;
  auto* fx = tree.root()->add_child(std::make_unique<Fx>());
  double clock = 0.0;
  // Reads the test's clock by reference, so the surface moves as the loop advances it.
  fx->water_y = [&clock](float x, float z) {
    return 0.5f + 0.2f * std::sin(x + z + static_cast<float>(clock));
  };
  fx->splash(3.0f, 1.0f, 0.5f, 1);
  const double dt = 0.1;
  // Twenty frames of 0.1 s make 2 s, past the longer ring's 1.6 s.
  for (int frame = 1; frame <= 20; ++frame) {
    // The clock moves before the step, so the ring is placed with the same wave height that the
    // test asks for below.
    clock += dt;
    tree.step(dt);
    for (int i = 0; i < 2; ++i) {
      const Fx::Ring& ring = fx->ring(i);
      const float u = static_cast<float>(frame * dt) / ring.life;
      const auto* node = fx->ring_node(i);
      // The foam ring ends exactly at frame 9 and the wide one at frame 16. Summed floats may fall
      // on either side of the end, so that one frame accepts both outcomes, and the ring must be
      // gone from the next frame on.
      if (u >= 1.0f - 1e-5f) {
        EXPECT_FALSE(ring.active && u > 1.0f + 1e-5f) << "frame " << frame;
        if (u > 1.0f + 1e-5f) {
          EXPECT_FALSE(node->is_visible()) << "frame " << frame;
        }
        continue;
      }
      ASSERT_TRUE(node->is_visible()) << i << " frame " << frame;
      const float water = fx->water_y(3.0f, 1.0f);
      EXPECT_NEAR(node->position().y, water + Fx::RING_LIFT, 1e-5f) << "frame " << frame;
      EXPECT_FLOAT_EQ(node->position().x, 3.0f);
      EXPECT_FLOAT_EQ(node->position().z, 1.0f);
      const float w = 1.0f - u;
      // The growth and fade curves are written out here with their numbers rather than taken from
      // Fx, so a change to them shows up.
      EXPECT_NEAR(node->scale().x, 0.15f + (ring.r - 0.15f) * (1.0f - w * w), 1e-4f) << "frame " << frame;
      EXPECT_NEAR(fx->ring_material(i).albedo().a, 0.75f * w * w, 1e-4f) << "frame " << frame;
    }
  }
  EXPECT_EQ(fx->active_rings(), 0);
  // Foam is white, open water pale blue.
  fx->splash(0.0f, 0.0f, 0.0f, 0);
  // The first splash used slots 0 and 1, so this one has 2 and 3. No time has passed, so the alpha
  // is still the full 0.75.
  EXPECT_EQ(fx->ring_material(2).albedo(), qv::render::Color(1.0f, 1.0f, 1.0f, 0.75f));
  EXPECT_EQ(fx->ring_material(3).albedo(), qv::render::Color(0.75f, 0.91f, 1.0f, 0.75f));
}

TEST(Fx, TheRingMeshIsAFlatAnnulusSharedByEveryRing) {
  Fx fx;
  const auto& mesh = fx.ring_mesh();
  ASSERT_NE(mesh, nullptr);
  // Two triangles for each of the 28 segments, 56 in all.
  EXPECT_EQ(mesh->triangle_count(), 2 * Fx::RING_SEGMENTS);
  for (const glm::vec3& p : mesh->data().positions) {
    EXPECT_FLOAT_EQ(p.y, 0.0f);
    const float r = std::hypot(p.x, p.z);
    // Every vertex lies on one of the two edges, with none in between.
    EXPECT_TRUE(std::abs(r - Fx::RING_INNER) < 1e-5f || std::abs(r - 1.0f) < 1e-5f) << r;
  }
  for (int i = 0; i < Fx::RINGS; ++i) {
    EXPECT_EQ(fx.ring_node(i)->mesh(), mesh);
    EXPECT_EQ(fx.ring_node(i)->cast_shadows(), qv::scene3d::CastShadows::Off);
    EXPECT_EQ(fx.ring_material(i).shading(), qv::render::Shading::Unshaded);
    EXPECT_EQ(fx.ring_material(i).blend_mode(), qv::render::BlendMode::Alpha);
    EXPECT_EQ(fx.ring_material(i).cull_mode(), qv::render::CullMode::Disabled);
    EXPECT_FALSE(fx.ring_node(i)->is_visible());
  }
}

TEST(Fx, WithoutAWaterHeightRingsLieJustOverZero) {
  Fx fx;
  fx.ripple(0.0f, 0.0f);
  fx.update(0.1);
  EXPECT_FLOAT_EQ(fx.ring_node(0)->position().y, 0.04f);
}

TEST(Fx, ANewEffectTakesOverTheOldestSlot) {
  Fx fx;
  // Thirteen ripples on twelve slots: the last one, with x = 12, lands in slot 0.
  for (int i = 0; i < Fx::RINGS + 1; ++i)
    fx.ripple(static_cast<float>(i), 0.0f);
  EXPECT_EQ(fx.active_rings(), Fx::RINGS);
  EXPECT_FLOAT_EQ(fx.ring(0).x, static_cast<float>(Fx::RINGS))
      << "the thirteenth took the first, still showing";
  // The taken slot starts its age afresh.
  EXPECT_FLOAT_EQ(fx.ring(0).t, 0.0f);
  EXPECT_EQ(fx.next_ring(), 1);
  for (int i = 0; i < Fx::BURSTS + 1; ++i)
    fx.puff({static_cast<float>(i), 0.0f, 0.0f}, 4, qv::render::colors::WHITE);
  // Seven puffs on six bursts: the last, at x = 6, reuses burst 0.
  EXPECT_FLOAT_EQ(fx.burst(0)->position().x, static_cast<float>(Fx::BURSTS));
  EXPECT_EQ(fx.next_burst(), 1);
  EXPECT_EQ(fx.child_count(), Fx::RINGS + Fx::BURSTS) << "nothing made after start-up";
}

TEST(Fx, ABurstFliesOnceAndIsPutAwayWhenItsGrainsAreGone) {
  qv::SceneTree tree;
  auto* fx = tree.root()->add_child(std::make_unique<Fx>());
  fx->puff({0.0f, 1.0f, 0.0f}, 5, qv::render::colors::WHITE, 1.0f);
  tree.step(0.05);
  // All five grains are out after the first step.
  EXPECT_EQ(fx->burst(0)->alive_count(), 5);
  for (glm::vec3 p : fx->burst(0)->world_positions())
    EXPECT_GT(p.y, 1.0f) << "thrown upwards";
  for (int i = 0; i < 14; ++i)
    tree.step(0.05);
  // Fifteen steps of 0.05 s make 0.75 s, just past the 0.7 s that a puff's grains live.
  EXPECT_EQ(fx->burst(0)->alive_count(), 0);
  EXPECT_FALSE(fx->burst(0)->is_visible());
}

}  // namespace
}  // namespace qavrin
