/*
 * Drives particle emitters with fixed time steps and checks counts, positions, sizes and colours
 * against values worked out by hand. Most tests start from fountain(), whose straight, steady
 * flight makes height equal to age, and change one setting at a time. The first update() starts an
 * emitter, so settings such as the seed, preprocess time and one-shot mode are made before it.
 */
#include "engine/scene3d/particles3d.h"

#include "engine/scene3d/deep_copy.h"

#include <gtest/gtest.h>

#include <glm/geometric.hpp>

#include <memory>

namespace qv::scene3d {
namespace {

// A fountain straight up with nothing random in its path, so positions can be worked out by hand.
std::unique_ptr<Particles3D> fountain(int amount, float lifetime) {
  auto p = std::make_unique<Particles3D>("fountain");
  p->set_amount(amount);
  p->set_lifetime(lifetime);
  // Zero spread leaves only the axis, and equal speeds leave nothing to draw between; random
  // numbers are still consumed but change nothing.
  p->set_spread(0.0f);
  p->set_speed(1.0f, 1.0f);
  p->set_gravity({0, 0, 0});
  return p;
}

void run(Particles3D& p, float seconds, float dt = 1.0f / 60.0f) {
  // The small slack keeps rounding in the summed time from adding one more step: 0.5 s at 1/60 is
  // meant to be 30 updates.
  for (float t = 0; t < seconds - 1e-4f; t += dt)
    p.update(dt);
}

TEST(Particles3D, ContinuousEmitterFillsUpEvenlyAndHoldsItsAmount) {
  // At 20 a second, 0.25 s gives 5 particles and 0.5 s gives 10, with one either way for rounding
  // of the emission debt. Once full, the count may dip to 19, because a step emits before it
  // retires the old: a freed slot waits for the next step.
  struct Case {
    float seconds;
    int low, high;
  };
  // 20 over a 1 s life: 20 a second, never more than 20 alive.
  for (Case c : {Case{0.25f, 4, 6}, Case{0.5f, 9, 11}, Case{3.0f, 19, 20}}) {
    auto p_owner = fountain(20, 1.0f);
    Particles3D& p = *p_owner;
    run(p, c.seconds);
    EXPECT_GE(p.alive_count(), c.low) << c.seconds;
    EXPECT_LE(p.alive_count(), c.high) << c.seconds;
    EXPECT_TRUE(p.is_emitting());
    EXPECT_EQ(p.instances()->count(), static_cast<std::size_t>(p.alive_count()));
  }
}

TEST(Particles3D, OneShotLetsAllGoAtOnceThenEnds) {
  auto p_owner = fountain(30, 0.5f);
  Particles3D& p = *p_owner;
  p.set_one_shot(true);
  p.update(1.0f / 60.0f);
  EXPECT_EQ(p.alive_count(), 30);
  EXPECT_FALSE(p.is_emitting());
  // Brings the age to about 0.42 s of the 0.5 s life; the following 0.2 s run carries it past the
  // end.
  run(p, 0.4f);
  EXPECT_EQ(p.alive_count(), 30);
  run(p, 0.2f);
  EXPECT_EQ(p.alive_count(), 0);
  EXPECT_TRUE(p.is_finished());
  EXPECT_EQ(p.instances()->count(), 0u);
  run(p, 1.0f);  // and stays ended
  EXPECT_EQ(p.alive_count(), 0);
  p.restart();
  // restart() alone lets nothing go without a preprocess time; the burst comes with the first step
  // after it.
  p.update(1.0f / 60.0f);
  EXPECT_EQ(p.alive_count(), 30);
}

TEST(Particles3D, AnEmissionBoxSpreadsTheStartsThroughTheBoxAroundTheEmitter) {
  auto p_owner = fountain(400, 10.0f);
  Particles3D& p = *p_owner;
  p.set_one_shot(true);
  // With no speed and no gravity the particles stay where they started, so their positions are the
  // start points.
  p.set_speed(0, 0);
  p.set_emission_radius(0.5f);  // the box wins over the sphere
  p.set_emission_box({20, 0.05f, 3});
  p.set_position({1, 2, 3});
  p.update(1.0f / 60.0f);
  // Bounds begin inside out, so the first particle sets both.
  glm::vec3 lo(1e9f), hi(-1e9f);
  for (glm::vec3 at : p.world_positions()) {
    lo = glm::min(lo, at - glm::vec3(1, 2, 3));
    hi = glm::max(hi, at - glm::vec3(1, 2, 3));
  }
  // Along x the box runs from -20 to 20, so one start in eight falls below -15; among 400 some do.
  EXPECT_LT(lo.x, -15);
  EXPECT_GT(hi.x, 15);
  EXPECT_GE(lo.y, -0.05f);
  EXPECT_LE(hi.y, 0.05f);
  EXPECT_GE(lo.z, -3);
  EXPECT_LE(hi.z, 3);
  // A sphere of radius 0.5 could span at most 1 m here.
  EXPECT_GT(hi.z - lo.z, 4);
}

TEST(Particles3D, PreprocessStartsAsIfItHadRunThatLong) {
  auto warm_owner = fountain(20, 1.0f);
  Particles3D& warm = *warm_owner;
  warm.set_preprocess(2.0f);
  // A step of zero still starts the emitter and runs its preprocess time, but adds no time of its
  // own.
  warm.update(0.0f);
  EXPECT_GE(warm.alive_count(), 19);
  // The oldest particle has flown nearly its whole life at 1 m/s.
  float highest = 0;
  for (glm::vec3 at : warm.world_positions())
    highest = std::max(highest, at.y);
  EXPECT_GT(highest, 0.9f);
  auto cold_owner = fountain(20, 1.0f);
  Particles3D& cold = *cold_owner;
  cold.update(0.0f);
  EXPECT_EQ(cold.alive_count(), 0);
}

TEST(Particles3D, GravityBendsThePathAndLargeStepsAreSplit) {
  auto p_owner = fountain(1, 10.0f);
  Particles3D& p = *p_owner;
  p.set_one_shot(true);
  p.set_gravity({0, -2.0f, 0});
  // Starts the emitter only; the particle is let go in the first short step of the next update.
  p.update(0.0f);
  p.update(1.0f);  // one slow frame, simulated in short steps: y = t - t² near 0
  ASSERT_EQ(p.alive_count(), 1);
  // Speed is updated before position, so thirty steps of 1/30 s end near -0.033 and not at 0. One
  // undivided step would end at -1, far outside the tolerance.
  EXPECT_NEAR(p.world_positions()[0].y, 0.0f, 0.05f);
}

TEST(Particles3D, WorldSpaceParticlesStayBehindAMovingEmitterLocalOnesFollowIt) {
  for (ParticleSpace space : {ParticleSpace::Local, ParticleSpace::World}) {
    Node3D root("root");
    auto& p = *root.add_child(std::make_unique<Particles3D>("p"));
    p.set_amount(1);
    p.set_one_shot(true);
    p.set_lifetime(10.0f);
    p.set_spread(0.0f);
    p.set_speed(0.0f, 0.0f);
    p.set_gravity({0, 0, 0});
    p.set_space(space);
    p.update(0.1f);
    // Moves the parent and not the emitter, so the second update must pick up the change through
    // the global transform.
    root.set_position({5, 0, 0});
    p.update(0.1f);
    ASSERT_EQ(p.alive_count(), 1);
    const float expected_x = space == ParticleSpace::Local ? 5.0f : 0.0f;
    EXPECT_NEAR(p.world_positions()[0].x, expected_x, 1e-4f);
    // The copy drawn relative to the node lands at the same place.
    glm::vec3 drawn = glm::vec3(p.global_transform() * p.instances()->transform(0)[3]);
    EXPECT_NEAR(drawn.x, expected_x, 1e-4f);
  }
}

TEST(Particles3D, RampAndSizeFollowTheLife) {
  auto p_owner = fountain(1, 1.0f);
  Particles3D& p = *p_owner;
  p.set_one_shot(true);
  p.set_color_ramp(render::Gradient({{0, render::colors::WHITE}, {1, render::colors::TRANSPARENT}}));
  p.set_size(1.0f, 3.0f);
  p.update(0.0f);
  p.update(0.5f);
  ASSERT_EQ(p.instances()->count(), 1u);
  // Half-way through the life the size is 1 + (3 - 1) * 0.5 = 2, read as the length of the
  // matrix's first column; the alpha is likewise half-way from 1 to 0.
  EXPECT_NEAR(glm::length(glm::vec3(p.instances()->transform(0)[0])), 2.0f, 0.05f);
  EXPECT_NEAR(p.instances()->color(0).a, 0.5f, 0.05f);
}

TEST(Particles3D, SameSeedSameParticlesOtherSeedOthers) {
  auto shot = [](uint64_t seed) {
    Particles3D p("p");  // lives on the stack: nothing is copied
    p.set_amount(8);
    p.set_one_shot(true);
    p.set_seed(seed);
    // Together with the default cone and speed range, this lets the seed reach both the start
    // points and the paths.
    p.set_emission_radius(0.5f);
    p.update(0.0f);
    run(p, 0.3f);
    return p.world_positions();
  };
  // Exact equality is fair: both runs do the same arithmetic in the same order.
  EXPECT_EQ(shot(7), shot(7));
  EXPECT_NE(shot(7), shot(8));
}

TEST(Particles3D, ADeepCopyEmitsTheSameOnItsOwnCopies) {
  auto original = fountain(5, 1.0f);
  original->set_one_shot(true);
  original->set_layers(4);
  original->update(0.1f);
  auto copied = deep_copy(*original);
  ASSERT_TRUE(copied.has_value()) << copied.error().message;
  auto* copy = dynamic_cast<Particles3D*>(copied->get());
  ASSERT_NE(copy, nullptr);
  // A shared instance set would let one emitter overwrite what the other draws.
  EXPECT_NE(copy->instances(), original->instances());
  EXPECT_EQ(copy->alive_count(), 0);
  EXPECT_EQ(copy->layers(), 4u);
  copy->update(0.1f);
  // The copy's first update starts from the same seed with the same step as the original's, so the
  // positions match exactly.
  EXPECT_EQ(copy->world_positions(), original->world_positions());
  EXPECT_EQ(original->instances()->count(), 5u);
}

}  // namespace
}  // namespace qv::scene3d
