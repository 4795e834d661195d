/*
 * Drives actors in fixed steps of 1/120 s over a small course and checks position, phase and clip
 * after chosen moments. The models are bare nodes whose players hold empty clips, which is enough
 * because the actor selects by clip name. Actors borrow their course, so each test that uses one
 * declares it before the actor. No actor enters a scene tree, so a swapped model is removed at
 * once, and many expected values follow from the default gravity of 12 * 0.7 = 8.4 m/s².
 */
#include "games/lava/actor.h"

#include <gtest/gtest.h>

#include <glm/geometric.hpp>

#include <cmath>
#include <initializer_list>
#include <memory>
#include <string>

#include "engine/scene3d/animation_player.h"
#include "games/lava/course.h"
#include "kit/mesh_lod.h"

namespace qavrin::lava {
namespace {

using Phase = Actor::Phase;
using qv::scene3d::AnimationPlayer;

constexpr float DT = 1.0f / 120;

// A model whose animation player holds empty clips of these names, each 3 s long.
std::unique_ptr<qv::Node> model_with(std::initializer_list<const char*> clips) {
  auto model = std::make_unique<qv::scene3d::Node3D>("Model");
  auto* anim = model->add_child(std::make_unique<AnimationPlayer>("AnimationPlayer"));
  qv::scene3d::AnimationLibrary lib;
  for (const char* name : clips) {
    qv::scene3d::Animation clip;
    // As long as JC_END, so the times _pose_jump() seeks to lie inside the clip.
    clip.set_length_s(3.0f);
    EXPECT_TRUE(lib.add_animation(name, clip));
  }
  EXPECT_TRUE(anim->add_clip_set("", std::move(lib)));
  return model;
}

CourseStone stone(float x, float y, float z, float r) {
  CourseStone s;
  s.x = x, s.y = y, s.z = z, s.r = r;
  return s;
}

// A ledge of top 1.0 and radius 2 at the origin over a wide floor of top 0.
Course ledge_course(float floor_y = 0) {
  CourseLevel level;
  // Both stones share a centre, so walking out past x = 2 leaves the ledge for the floor at
  // floor_y.
  level.stones = {stone(0, floor_y, 0, 30), stone(0, 1.0f, 0, 2)};
  Course c;
  c.build(level, -0.45f);
  return c;
}

void run(Actor& a, float seconds, glm::vec2 stick = {0, 0}) {
  // Rounded, since a quotient a hair under a whole number would lose a step if truncated: 0.05 s
  // must give 6 steps.
  const int steps = static_cast<int>(std::lround(seconds / DT));
  for (int i = 0; i < steps; ++i)
    a.step(DT, stick, 0);
}

// At yaw 0 the stick's right (x) walks toward +x.
constexpr glm::vec2 EAST{0.5f, 0};

TEST(Actor, SpeedRisesThroughAWalkingBandAndJumpsToARunningOne) {
  const struct {
    float stick, speed;
  } cases[] = {
      {0, 0},       {0.12f, 1.0f}, {0.119f, 0}, {0.41f, 1.5f}, {0.69f, 1.98276f},
      {0.7f, 3.6f}, {1, 5.2f},     {3, 5.2f},
  };
  for (const auto& k : cases) {
    EXPECT_NEAR(Actor::speed_for(k.stick), k.speed, 1e-4f) << "stick " << k.stick;
  }
  Course c = ledge_course();
  Actor a;
  a.course = &c;
  a.speed_k = 0.5f;
  a.teleport({0, 1, 0});
  // speed_for(0.12) is 1.0, but step() wants a magnitude strictly above the dead zone, so nothing
  // moves.
  a.step(0.1f, {0.12f, 0}, 0);
  EXPECT_FLOAT_EQ(a.position().x, 0) << "the dead zone's edge does not move the actor";
  a.step(0.1f, {0, 0.7f}, 0);
  EXPECT_NEAR(a.position().z, -0.18f, 1e-5f) << "forward at yaw 0 is -z, at 3.6 m/s times the level's 0.5";
  EXPECT_FLOAT_EQ(a.speed, 1.8f);
}

// Walks off the ledge eastward, lets the stick go, waits, presses jump and lets the actor come down.
TEST(Actor, CoyoteTimeAndTheJumpBufferAfterWalkingOffAnEdge) {
  struct Case {
    const char* what;
    bool clip;
    float wait_s;      // after leaving the ground, before the jump
    bool coyote;       // the jump takes off in the air
    Phase phase;       // just after the jump request
    bool jumps_again;  // touching the floor jumps at once from the buffer
  };
  // The fall from 1.0 m takes about 0.49 s. A press at 0.1 s is inside the 0.16 s of coyote time;
  // at 0.2 s it is past that, with 0.29 s still to fall, more than the buffer's 0.14 s; at 0.4 s
  // only 0.09 s remain, so the buffer lasts to the floor.
  const Case cases[] = {
      {"within coyote time", true, 0.1f, true, Phase::Flight, false},
      {"within coyote time, no jump clip", false, 0.1f, true, Phase::None, false},
      {"too late for coyote, too early for the buffer", true, 0.2f, false, Phase::None, false},
      {"buffered before the floor", true, 0.4f, false, Phase::None, true},
      {"buffered before the floor, no jump clip", false, 0.4f, false, Phase::None, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Course c = ledge_course();
    Actor a;
    a.course = &c;
    a.setup_node(k.clip ? model_with({"stand", "walk", "jumpFlat", "jump", "fall"})
                        : model_with({"stand", "walk", "jump", "fall"}),
                 1.3f);
    ASSERT_EQ(a.has_jump_clip, k.clip);
    a.teleport({1.9f, 1.0f, 0});
    // At 1.66 m/s the 0.1 m to the edge takes well under 0.1 s; the limit of 120 steps just keeps
    // a failure from looping forever.
    for (int i = 0; i < 120 && !a.air; ++i)
      a.step(DT, EAST, 0);
    ASSERT_TRUE(a.air);
    EXPECT_FLOAT_EQ(a.coyote_left, a.coyote_s);
    EXPECT_EQ(a.phase, Phase::None) << "walking off is no jump";
    run(a, k.wait_s);
    const float vy_before = a.vy;
    a.jump();
    // An exact comparison works because jump() assigns JUMP_V * 1 and no step has run since; a
    // falling actor has a negative vy.
    EXPECT_EQ(a.vy == Actor::JUMP_V, k.coyote) << "vy was " << vy_before;
    EXPECT_EQ(a.phase, k.phase) << "a coyote jump has no crouch";
    EXPECT_FLOAT_EQ(a.buffer_left, k.coyote ? 0.0f : a.buffer_s);
    EXPECT_FLOAT_EQ(a.coyote_left, 0);
    // Down to the floor, and on for a moment.
    bool floored = false, rose_again = false;
    // 2 s is enough for the longest case, the coyote jump, which needs about 1.36 s to reach the
    // floor.
    for (int i = 0; i < 240; ++i) {
      a.step(DT, {0, 0}, 0);
      if (a.position().y < 0.01f) floored = true;
      if (floored && a.position().y > 0.2f) rose_again = true;
    }
    EXPECT_TRUE(floored);
    EXPECT_EQ(rose_again, k.jumps_again);
  }
}

TEST(Actor, AJumpCrouchesTakesOffFliesLandsAndEnds) {
  Course c = ledge_course();
  Actor a;
  a.course = &c;
  a.setup_node(model_with({"stand", "jumpFlat"}), 1.3f);
  a.teleport({0, 1, 0});
  a.jump();
  EXPECT_EQ(a.phase, Phase::Crouch);
  EXPECT_FALSE(a.air);
  run(a, 0.05f);
  a.jump();  // a second request in the crouch changes nothing
  EXPECT_EQ(a.phase, Phase::Crouch);
  EXPECT_NEAR(a.phase_t, 0.05f, 1e-4f);
  // Nine more steps make fifteen, or 0.125 s, the first step at or past CROUCH_S.
  run(a, 0.075f);
  EXPECT_EQ(a.phase, Phase::Flight) << "0.12 s after the request";
  EXPECT_TRUE(a.air);
  // The take-off step already applies gravity once: 5 - 8.4 / 120 = 4.93.
  EXPECT_GT(a.vy, 4.9f);
  EXPECT_EQ(a.anim()->current_animation(), "jumpFlat");
  EXPECT_FLOAT_EQ(a.anim()->speed_scale(), 0) << "the clip is posed by the phase, not played";
  // Flight lasts 2 JUMP_V / (GRAVITY gravity_k) = 1.19 s at the default 0.7.
  for (int i = 0; i < 240 && a.air; ++i)
    a.step(DT, {0, 0}, 0);
  EXPECT_FALSE(a.air);
  EXPECT_EQ(a.phase, Phase::Landing);
  // The step that touches down sets Landing with phase_t at 0, which poses the clip at JC_TOUCH.
  EXPECT_NEAR(a.anim()->current_position_s(), Actor::JC_TOUCH, 0.05f);
  run(a, 0.31f);
  EXPECT_EQ(a.phase, Phase::None);
  EXPECT_FLOAT_EQ(a.position().y, 1.0f);
}

TEST(Actor, ACrouchBegunOnTheEdgeStillTakesOffAfterWalkingOff) {
  Course c = ledge_course();
  Actor a;
  a.course = &c;
  a.setup_node(model_with({"stand", "walk", "jumpFlat"}), 1.3f);
  a.teleport({1.95f, 1.0f, 0});
  a.jump();
  // Six steps at 1.66 m/s cover 0.083 m, from 1.95 to 2.03, past the edge while the crouch still
  // has 0.07 s to go.
  run(a, 0.05f, EAST);
  EXPECT_TRUE(a.air) << "off the edge during the crouch";
  EXPECT_EQ(a.phase, Phase::Crouch);
  run(a, 0.075f, EAST);
  EXPECT_EQ(a.phase, Phase::Flight);
  // The take-off replaces the downward speed gathered since the edge instead of adding to it.
  EXPECT_GT(a.vy, 4.5f);
}

TEST(Actor, FollowsADropOfAStepAndFallsOffADeeperOne) {
  // The drops are 0.45 and 0.46 m, on either side of STEP_DOWN; the limit itself is still
  // followed.
  for (const auto& [floor_y, falls] : {std::pair{0.55f, false}, std::pair{0.54f, true}}) {
    SCOPED_TRACE(testing::Message() << "floor at " << floor_y);
    Course c = ledge_course(floor_y);
    Actor a;
    a.course = &c;
    // One step of 0.014 m carries the actor from 1.99 past the edge at 2.
    a.teleport({1.99f, 1.0f, 0});
    a.step(DT, EAST, 0);
    EXPECT_EQ(a.air, falls);
    EXPECT_FLOAT_EQ(a.coyote_left, falls ? a.coyote_s : 0.0f);
    if (!falls) {
      EXPECT_FLOAT_EQ(a.position().y, floor_y);
    }
  }
}

TEST(Actor, WithoutAJumpClipItTakesOffAtOnceAndShowsJumpThenFall) {
  Course c = ledge_course();
  Actor a;
  a.course = &c;
  a.setup_node(model_with({"stand", "jump", "fall"}), 1.1f);
  a.teleport({0, 1, 0});
  a.step(DT, {0, 0}, 0);
  EXPECT_EQ(a.clip(), "stand") << "the first clip starts at once";
  // Waits out the 0.18 s hold on "stand", so that "jump" can start in the first step after the
  // request.
  run(a, 0.2f);
  a.jump();
  EXPECT_TRUE(a.air);
  EXPECT_EQ(a.phase, Phase::None);
  a.step(DT, {0, 0}, 0);
  EXPECT_EQ(a.clip(), "jump");
  // vy falls below -3.2 once 8.2 / 8.4 s have passed since the take-off, and the flight lasts 1.19 s.
  run(a, 1.0f);
  EXPECT_TRUE(a.air);
  // 1.008 s after the request vy is 5 - 8.47 = -3.47, and the landing is still about 0.18 s away.
  EXPECT_LT(a.vy, Actor::FALL_VY);
  EXPECT_EQ(a.clip(), "fall");
}

TEST(Actor, ChoosesWalkAndRunWithHysteresisAndHoldsAClipForAMoment) {
  Course c = ledge_course();
  Actor a;
  a.course = &c;
  a.setup_node(model_with({"stand", "walk", "run"}), 1.1f);
  a.teleport({10, 0, 0});  // on the wide floor
  // The sticks for 3.0 m/s (between 2.9 and 3.3) and for 3.6 m/s, at speed_k 1 and 1 / 1.2.
  a.speed_k = 3.0f / 3.6f;
  run(a, 0.5f, {0, 0.7f});
  EXPECT_EQ(a.clip(), "walk") << "3.0 m/s keeps the walk";
  a.speed_k = 1;
  // One step is enough, because the walk has long outlasted the hold time.
  a.step(DT, {0, 0.7f}, 0);
  EXPECT_EQ(a.clip(), "run");
  EXPECT_NEAR(a.anim()->speed_scale(), 3.6f / 4.4f, 1e-4f);
  a.speed_k = 3.0f / 3.6f;
  run(a, 0.5f, {0, 0.7f});
  EXPECT_EQ(a.clip(), "run") << "and 3.0 m/s keeps the run";
  a.step(DT, {0, 0}, 0);
  EXPECT_EQ(a.clip(), "stand") << "the run was older than 0.18 s";
  a.step(DT, {0, 0.7f}, 0);
  EXPECT_EQ(a.clip(), "stand") << "no new clip within 0.18 s of the last change";
  run(a, 0.2f, {0, 0.7f});
  // Coming from "stand", 3.0 m/s is judged by the upper limit of 3.3 and gives a walk, though the
  // same speed kept the run going before.
  EXPECT_EQ(a.clip(), "walk");
}

TEST(Actor, ALiveDollClimbsAndStepsDownTheSpeedLadder) {
  Course c = ledge_course();
  Actor a;
  a.course = &c;
  a.setup_node(model_with({"stand", "walk", "walkD", "runD", "run"}), 1.3f, true);
  a.teleport({10, 0, 0});
  // Rungs count the ladder entries this model has: walk 0, walkD 1, runD 2, run 3. The cases share
  // one actor and depend on their order, as each starts from the rung the last one left.
  const struct {
    float speed;
    int rung;
    const char* clip;
  } cases[] = {
      {1.5f, 2, "runD"},                        // past walk's 0.8 and walkD's 1.45
      {1.35f, 2, "runD"},                       // not yet 0.15 under walkD's 1.45
      {1.25f, 1, "walkD"},                      // now it is
      {5.2f, 3, "run"},    {1.0f, 1, "walkD"},  // steps down rung by rung, as far as the speed says
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << k.speed << " m/s");
    // Full stick gives 5.2 m/s, so this scale yields exactly the speed wanted.
    a.speed_k = k.speed / 5.2f;
    // 0.25 s outlasts the clip hold, so the clip has caught up with the rung.
    run(a, 0.25f, {0, 1});
    EXPECT_EQ(a.rung(), k.rung);
    EXPECT_EQ(a.clip(), k.clip);
  }
  EXPECT_NEAR(a.anim()->speed_scale(), 1.0f / 1.0f, 1e-4f) << "walkD's own pace is 1.0 m/s";
}

TEST(Actor, RemotePlayersSnapFromAfarAndGlideFromNear) {
  const struct {
    float dist;
    // The distances lie on either side of REMOTE_SNAP, 4.5 m.
    bool snaps;
  } cases[] = {{4.6f, true}, {4.4f, false}};
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << k.dist << " m");
    Actor a;
    a.setup_node(model_with({"stand", "walk", "jump"}), 1.1f);
    a.remote_step(DT);
    EXPECT_FALSE(a._rhas);
    a.remote_target({1, 2, 3}, 0.5f, Actor::RemoteState::Idle);
    EXPECT_EQ(a.position(), glm::vec3(1, 2, 3)) << "the first target always snaps";
    EXPECT_FLOAT_EQ(a.heading, 0.5f);
    a.remote_target({1 + k.dist, 2, 3}, 0.5f, Actor::RemoteState::Moving);
    a.remote_step(DT);
    if (k.snaps) {
      EXPECT_FLOAT_EQ(a.position().x, 1 + k.dist);
      EXPECT_FLOAT_EQ(a.speed, 0);
    } else {
      // A step covers 9 / 120 = 0.075 of the distance: 4.4 m gives 0.33 m.
      EXPECT_NEAR(a.position().x, 1 + k.dist * 9 * DT, 1e-4f);
      EXPECT_GT(a.speed, 0);
    }
  }
  Actor a;
  a.setup_node(model_with({"stand", "jump"}), 1.1f);
  a.remote_target({0, 0, 0}, 3.0f, Actor::RemoteState::Air);
  // The second target only sets the goal; the first one already placed the heading at 3.0.
  a.remote_target({0, 0, 0}, -3.0f, Actor::RemoteState::Air);
  a.remote_step(0.05f);
  // The short turn is 0.28, and 10 * 0.05 takes half of it, so the heading reaches about 3.14; the
  // long way would have lowered it.
  EXPECT_GT(a.heading, 3.0f) << "from 3.0 to -3.0 the short way, through pi";
  EXPECT_TRUE(a.air);
  EXPECT_EQ(a.clip(), "jump");
}

TEST(Actor, AModelWithoutAHeadHasNoFirstPersonAndNoEyes) {
  Actor a;
  a.setup_node(model_with({"stand"}), 1.3f);
  // Without a head hider the call returns at once.
  a.set_first_person(true, 1);
  EXPECT_EQ(a.head_hide(), nullptr);
  EXPECT_TRUE(std::isnan(a.eye_global().y));
  a.enable_lod();
  ASSERT_NE(a.lod(), nullptr);
  a.swap_model(model_with({"stand", "jumpFlat"}), true);
  EXPECT_NE(a.lod(), nullptr) << "a later model gets its own level of detail";
  EXPECT_TRUE(a.has_jump_clip);
  EXPECT_TRUE(a.use_ladder);
  // Outside a tree the old model is removed during the swap, not queued, so the count is right
  // without a tree step.
  EXPECT_EQ(a.child_count(), 1) << "the old model is gone";
  // The swap clears the clip name, and no step has chosen a new one yet.
  EXPECT_EQ(a.clip(), "");
}

// The player's character: its meshes by distance, its animation never thinned, on this model and the next.
TEST(Actor, ALevelOfDetailWithoutThinningKeepsItOnALaterModel) {
  Actor a;
  a.setup_node(model_with({"stand"}), 1.3f);
  a.enable_lod(false);
  ASSERT_NE(a.lod(), nullptr);
  EXPECT_FALSE(a.lod()->thins_animation());
  // The swap drops the old level of detail, so the new one must take its thinning from the setting
  // the actor remembers.
  a.swap_model(model_with({"stand"}), true);
  ASSERT_NE(a.lod(), nullptr);
  EXPECT_FALSE(a.lod()->thins_animation());
}

}  // namespace
}  // namespace qavrin::lava
