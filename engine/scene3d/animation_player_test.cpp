/*
 * Checks track sampling, clip playback, cross-fades and library sharing against poses that can be
 * worked out by hand. The player tests build an Arm, a player in Manual mode beside a two-bone
 * skeleton, then call play() and move time with advance() or seek() before reading bone angles
 * back. The two stock clips, swing and bend, share no animated part, so a blend between them shows
 * how a part falls back to its rest. Changing a clip's length or keys, or the arm's rest poses,
 * shifts the expected numbers throughout.
 */
#include "engine/scene3d/animation_player.h"

#include <gtest/gtest.h>
#include <glm/gtc/constants.hpp>

#include <memory>
#include <vector>

#include "engine/core/scene_tree.h"
#include "engine/scene3d/skeleton3d.h"
#include "engine/scene3d/skeleton_modifier3d.h"

namespace qv::scene3d {
namespace {

constexpr float HALF_PI = glm::half_pi<float>();

glm::quat about_z(float angle) {
  return glm::angleAxis(angle, glm::vec3(0, 0, 1));
}

// Reads the whole rotation only because the tests turn about z alone; glm::roll reports the angle
// between -pi and pi.
float angle_z(glm::quat q) {
  return glm::roll(q);
}

// Turns the upper arm about z from 0 to 90 degrees over one second.
Animation swing() {
  Animation a;
  a.set_length_s(1.0f);
  Track& t = a.add_track(TrackKind::Rotation, "Skeleton:Upper");
  t.add_key(0.0f, about_z(0.0f));
  t.add_key(1.0f, about_z(HALF_PI));
  return a;
}

// Bends the forearm to -90 degrees and lifts the shoulder 2 m over two seconds.
Animation bend() {
  Animation a;
  a.set_length_s(2.0f);
  // The keys of r are all added before the next add_track(), so nothing relies on r still being
  // valid after it.
  Track& r = a.add_track(TrackKind::Rotation, "Skeleton:Lower");
  r.add_key(0.0f, about_z(0.0f));
  r.add_key(2.0f, about_z(-HALF_PI));
  // The rates are easy to trace: the shoulder rises 1 m per second and the forearm turns -45
  // degrees per second.
  Track& p = a.add_track(TrackKind::Position, "Skeleton:Upper");
  p.add_key(0.0f, glm::vec3(0.0f));
  p.add_key(2.0f, glm::vec3(0, 2, 0));
  return a;
}

AnimationLibrary arm_clips() {
  AnimationLibrary lib;
  EXPECT_TRUE(lib.add_animation("swing", swing()).has_value());
  EXPECT_TRUE(lib.add_animation("bend", bend()).has_value());
  return lib;
}

// A two-bone arm along +x under a root, with a player beside its skeleton.
struct Arm {
  // Owns the player and the skeleton; the raw pointers below stay valid while root, or a tree it
  // is moved into, keeps these nodes.
  std::unique_ptr<Node3D> root = std::make_unique<Node3D>("Arm");
  Skeleton3D* skeleton;
  AnimationPlayer* player;

  explicit Arm(AnimationLibrary lib = arm_clips()) {
    // The player goes in before the skeleton, and ModifiersRunAfterTheAnimation counts on that
    // order.
    player = root->add_child(std::make_unique<AnimationPlayer>("Player"));
    skeleton = root->add_child(std::make_unique<Skeleton3D>("Skeleton"));
    // Upper must be added first: upper(), lower() and Straighten use the fixed indices 0 for it
    // and 1 for Lower.
    int upper = skeleton->add_bone("Upper");
    int lower = skeleton->add_bone("Lower", Trs{{1, 0, 0}});
    EXPECT_TRUE(skeleton->set_bone_parent(lower, upper).has_value());
    // Manual keeps the clock in the test's hands, so a position is exactly the sum of the steps
    // given to advance() times the speed.
    player->set_update_mode(UpdateMode::Manual);
    // Registered under the empty name, so the tests play "swing" and "bend" without a library
    // prefix.
    EXPECT_TRUE(player->add_clip_set("", std::move(lib)).has_value());
  }
  float upper() const { return angle_z(skeleton->bone_pose(0).rotation); }
  float lower() const { return angle_z(skeleton->bone_pose(1).rotation); }
  glm::vec3 tip() const { return glm::vec3(skeleton->global_pose(1)[3]); }
};

// The keys are 0 at 0 s, 2 at 1 s and 4 at 2 s. Linear at 1.5 s is halfway from 2 to 4, so 3. Step
// holds the last key reached: still 2 at 1.99 s, and already 2 at exactly 1 s. Times outside the
// keys take the nearest end value.
TEST(Track, SamplesStepAndLinearBetweenAndBeyondTheKeys) {
  struct Case {
    Interpolation mode;
    float t, want;
  } cases[] = {
      {Interpolation::Linear, -1.0f, 0.0f}, {Interpolation::Linear, 0.5f, 1.0f},
      {Interpolation::Linear, 1.5f, 3.0f},  {Interpolation::Linear, 9.0f, 4.0f},
      {Interpolation::Step, 0.5f, 0.0f},    {Interpolation::Step, 1.0f, 2.0f},
      {Interpolation::Step, 1.99f, 2.0f},   {Interpolation::Step, 9.0f, 4.0f},
  };
  for (const Case& c : cases) {
    Track t(TrackKind::Position, "Node");
    t.set_interpolation(c.mode);
    t.add_key(2.0f, glm::vec3(4.0f));  // out of order: kept sorted
    t.add_key(0.0f, glm::vec3(0.0f));
    t.add_key(1.0f, glm::vec3(2.0f));
    EXPECT_FLOAT_EQ(t.sample_vec3(c.t).x, c.want) << "t=" << c.t;
  }
}

TEST(Track, RotationsTakeTheShorterArc) {
  Track t(TrackKind::Rotation, "Node");
  t.add_key(0.0f, about_z(0.0f));
  // Interpolating straight to the negated quaternion would go the long way round and give -135
  // degrees at the middle; flipping its sign first gives 45.
  t.add_key(1.0f, -about_z(HALF_PI));  // the same turn, written with the opposite sign
  EXPECT_NEAR(angle_z(t.sample_rotation(0.5f)), HALF_PI / 2, 1e-5f);
}

// Halfway through the two-second clip the forearm is at -45 degrees and the shoulder 1 m up. The
// upper arm has a position track but no rotation track, so one bone can be animated in part.
// Seeking to 5 s clamps to the length, 2 s.
TEST(AnimationPlayer, SeekPosesBothBonesAtOnce) {
  Arm arm;
  ASSERT_TRUE(arm.player->play("bend").has_value());
  arm.player->seek(1.0f);
  EXPECT_NEAR(arm.lower(), -HALF_PI / 2, 1e-5f);
  EXPECT_NEAR(arm.skeleton->bone_pose(0).position.y, 1.0f, 1e-5f);
  EXPECT_FLOAT_EQ(arm.player->current_position_s(), 1.0f);
  // Bones the clip leaves alone keep their pose.
  EXPECT_NEAR(arm.upper(), 0.0f, 1e-6f);
  arm.player->seek(5.0f);
  EXPECT_FLOAT_EQ(arm.player->current_position_s(), 2.0f);
  EXPECT_NEAR(arm.lower(), -HALF_PI, 1e-5f);
}

TEST(AnimationPlayer, PlayRefusesAMissingClipAndKeepsARunningOne) {
  Arm arm;
  EXPECT_FALSE(arm.player->play("wave").has_value());
  ASSERT_TRUE(arm.player->play("bend").has_value());
  arm.player->advance(0.5);
  // Playing the clip that already runs neither restarts it nor starts a fade, so the position is
  // still 0.5 s, not 0.
  ASSERT_TRUE(arm.player->play("bend", 0.3f).has_value());
  EXPECT_FLOAT_EQ(arm.player->current_position_s(), 0.5f);
}

TEST(AnimationPlayer, CrossFadeHalfwayMixesBothClips) {
  Arm arm;
  ASSERT_TRUE(arm.player->play("swing").has_value());
  arm.player->advance(0.2);
  ASSERT_TRUE(arm.player->play("bend", 0.4f).has_value());
  // One fifth of swing's 90 degrees, 18, shows unchanged because bend has just entered at weight
  // 0.
  EXPECT_NEAR(arm.upper(), 0.2f * HALF_PI, 1e-5f);  // starts at weight 0
  arm.player->advance(0.2);
  // Halfway through the blend: swing at 0.4 s against bend at 0.2 s, half each. Bend leaves the upper arm's
  // rotation alone, so that part blends toward the rest; swing leaves the forearm alone likewise.
  EXPECT_NEAR(arm.upper(), 0.5f * (0.4f * HALF_PI), 1e-5f);
  // Bend at 0.2 s of 2 s has turned the forearm a tenth of -90 degrees, -9, and half weight leaves
  // -4.5. The upper arm likewise shows half of swing's 36 degrees.
  EXPECT_NEAR(arm.lower(), 0.5f * (-0.1f * HALF_PI), 1e-5f);
  EXPECT_NEAR(arm.skeleton->bone_pose(0).position.y, 0.5f * 0.2f, 1e-5f);
  // The fade now reaches its full 0.4 s, so swing no longer counts: the upper arm is back at its
  // rest and the forearm shows bend at 0.4 s alone, -18 degrees.
  arm.player->advance(0.2);
  EXPECT_NEAR(arm.upper(), 0.0f, 1e-5f);
  EXPECT_NEAR(arm.lower(), -0.2f * HALF_PI, 1e-5f);
  EXPECT_EQ(arm.player->current_animation(), "bend");
}

TEST(AnimationPlayer, AFadeRunsOnWhileTheClipIsHeldStillAndSought) {
  Arm arm;
  ASSERT_TRUE(arm.player->play("swing").has_value());
  arm.player->advance(0.5);
  ASSERT_TRUE(arm.player->play("bend", 0.1f).has_value());
  // At speed 0 no clip time passes, yet the 0.1 s step below still completes the 0.1 s fade,
  // because fades count unscaled seconds.
  arm.player->set_speed_scale(0.0f);  // posed by hand from here, as a jump is
  arm.player->seek(1.0f);
  arm.player->advance(0.1);
  EXPECT_NEAR(arm.lower(), -HALF_PI / 2, 1e-5f);
  // Swing was at 45 degrees when bend came in; reading 0 here shows the fade finished and the
  // upper arm returned to rest.
  EXPECT_NEAR(arm.upper(), 0.0f, 1e-5f);
  EXPECT_FLOAT_EQ(arm.player->current_position_s(), 1.0f);
  // A clip held still has not reached its end, so the player still counts as playing.
  EXPECT_TRUE(arm.player->is_playing());
}

// Swing is 1 s long, so a ping-pong repeats every 2 s: 1.25 s maps to 2 - 1.25 = 0.75, and 3.5 s
// to 1.5 within the period, then 0.5. Loop keeps the fraction, 3.5 giving 0.5, and None holds at
// 1.
TEST(AnimationPlayer, LoopModesMapTimeOntoTheClip) {
  struct Case {
    LoopMode mode;
    double advance_s;
    float want_s;
  } cases[] = {
      {LoopMode::Loop, 1.25, 0.25f},     {LoopMode::Loop, 3.5, 0.5f},       {LoopMode::PingPong, 0.75, 0.75f},
      {LoopMode::PingPong, 1.25, 0.75f}, {LoopMode::PingPong, 2.25, 0.25f}, {LoopMode::PingPong, 3.5, 0.5f},
      {LoopMode::None, 0.75, 0.75f},     {LoopMode::None, 1.25, 1.0f},
  };
  for (const Case& c : cases) {
    Arm arm;
    // The loop mode belongs to the clip, not the player, so it is changed in this arm's own
    // library; each case builds a new Arm and starts from zero.
    arm.player->clip_set_for_edit("")->animation_for_edit("swing")->set_loop_mode(c.mode);
    ASSERT_TRUE(arm.player->play("swing").has_value());
    // In steps, as frames do: a ping-pong turns at each end however the time falls.
    for (double t = 0; t < c.advance_s - 1e-9; t += 0.25)
      arm.player->advance(0.25);
    EXPECT_NEAR(arm.player->current_position_s(), c.want_s, 1e-5f)
        << static_cast<int>(c.mode) << " " << c.advance_s;
    // Swing turns evenly, so the angle is the position times 90 degrees; this checks that the pose
    // follows the mapped time and not the raw one.
    EXPECT_NEAR(arm.upper(), c.want_s * HALF_PI, 1e-4f);
  }
}

TEST(AnimationPlayer, AClipThatDoesNotLoopFinishesOnceAndStops) {
  Arm arm;
  std::vector<std::string> finished;
  arm.player->finished.connect([&](const std::string& name) { finished.push_back(name); });
  ASSERT_TRUE(arm.player->play("swing").has_value());
  arm.player->advance(0.6);
  EXPECT_TRUE(finished.empty());
  // The two steps add up to 1.2 s, past the 1 s end, so `finished` fires and the overshoot is cut
  // off at the last pose.
  arm.player->advance(0.6);
  EXPECT_EQ(finished, std::vector<std::string>{"swing"});
  EXPECT_FALSE(arm.player->is_playing());
  EXPECT_EQ(arm.player->current_animation(), "swing");
  EXPECT_NEAR(arm.upper(), HALF_PI, 1e-5f);
  // Time given to a stopped player must not report the same end again.
  arm.player->advance(1.0);
  EXPECT_EQ(finished.size(), 1u);
  // Played again once stopped, it starts over.
  ASSERT_TRUE(arm.player->play("swing").has_value());
  EXPECT_NEAR(arm.upper(), 0.0f, 1e-6f);
}

TEST(AnimationPlayer, SpeedScalesTimeAndBackwardsEndsAtTheStart) {
  Arm arm;
  ASSERT_TRUE(arm.player->play("bend").has_value());
  arm.player->set_speed_scale(2.0f);
  // 0.5 s at speed 2 moves the clip 1 s, halfway through bend.
  arm.player->advance(0.5);
  EXPECT_FLOAT_EQ(arm.player->current_position_s(), 1.0f);
  arm.player->set_speed_scale(-1.0f);
  int finished = 0;
  arm.player->finished.connect([&](const std::string&) { ++finished; });
  // From 1 s, going back 1.5 s would land at -0.5 s; the clip stops at 0 and counts that as its
  // end.
  arm.player->advance(1.5);
  EXPECT_FLOAT_EQ(arm.player->current_position_s(), 0.0f);
  EXPECT_EQ(finished, 1);
}

TEST(AnimationPlayer, ManualModeMovesOnlyByAdvance) {
  SceneTree tree;
  Arm arm;
  // The tree takes over the nodes and arm.root becomes null, but arm.player still points at the
  // same live player.
  tree.root()->add_child(std::move(arm.root));
  ASSERT_TRUE(arm.player->play("swing").has_value());
  tree.step(0.5);
  EXPECT_FLOAT_EQ(arm.player->current_position_s(), 0.0f);
  arm.player->advance(0.25);
  EXPECT_FLOAT_EQ(arm.player->current_position_s(), 0.25f);
  arm.player->set_update_mode(UpdateMode::Frame);
  // The same step that moved nothing in Manual now adds its 0.5 s to the 0.25 s reached, giving
  // 0.75 s, short of the clip's end.
  tree.step(0.5);
  EXPECT_FLOAT_EQ(arm.player->current_position_s(), 0.75f);
}

// Holds the forearm straight whatever the animation says, as a fix laid over a clip.
class Straighten : public SkeletonModifier3D {
 protected:
  // Changes only the rotation of the final pose, to identity (w comes first in glm::quat), and
  // writes the rest back. The pose set by the animation, bone_pose(), is left as it was.
  void modify(Skeleton3D& skeleton) override {
    Trs pose = skeleton.final_pose(1);
    pose.rotation = glm::quat(1, 0, 0, 0);
    skeleton.set_final_pose(1, pose);
  }
};

TEST(AnimationPlayer, TracksWithoutABoneMoveTheNodeItselfAndMissingTargetsAreSkipped) {
  Arm arm;
  Animation carry;
  carry.set_length_s(1.0f);
  Track& slide = carry.add_track(TrackKind::Position, "Skeleton");
  slide.add_key(0.0f, glm::vec3(0.0f));
  slide.add_key(1.0f, glm::vec3(4, 0, 0));
  // With Step the node stays at 0 up to the second key, so it has not moved at 0.9 s and jumps to
  // 4 at 1 s.
  slide.set_interpolation(Interpolation::Step);
  // No bone is called Tail and, below, no node is called Nowhere; play() must still succeed and
  // the slide track still work.
  carry.add_track(TrackKind::Rotation, "Skeleton:Tail").add_key(0.0f, about_z(1.0f));
  carry.add_track(TrackKind::Scale, "Nowhere").add_key(0.0f, glm::vec3(2.0f));
  ASSERT_TRUE(arm.player->clip_set_for_edit("")->add_animation("carry", std::move(carry)).has_value());
  ASSERT_TRUE(arm.player->play("carry").has_value());
  arm.player->advance(0.9);
  EXPECT_FLOAT_EQ(arm.skeleton->position().x, 0.0f);
  arm.player->advance(0.1);
  EXPECT_FLOAT_EQ(arm.skeleton->position().x, 4.0f);
  EXPECT_NEAR(arm.upper(), 0.0f, 1e-6f);
}

TEST(AnimationPlayer, ModifiersRunAfterTheAnimation) {
  Arm arm;  // the player comes before the skeleton in the tree
  auto* fix = arm.skeleton->add_child(std::make_unique<Straighten>());
  ASSERT_TRUE(arm.player->play("bend").has_value());
  arm.player->advance(1.0);
  // bone_pose() reads the animation's value and final_pose() the value after modifiers, so the two
  // differ while the fix is active.
  EXPECT_NEAR(arm.lower(), -HALF_PI / 2, 1e-5f);  // the animation's pose is kept as set
  EXPECT_NEAR(angle_z(arm.skeleton->final_pose(1).rotation), 0.0f, 1e-6f);
  arm.player->advance(0.5);
  EXPECT_NEAR(angle_z(arm.skeleton->final_pose(1).rotation), 0.0f, 1e-6f);
  EXPECT_NEAR(arm.skeleton->final_pose(0).position.y, 1.5f, 1e-5f);
  // Switching the modifier off shows in the final pose without another advance(): bend at 1.5 s
  // puts the forearm at three quarters of -90 degrees.
  fix->set_active(false);
  EXPECT_NEAR(angle_z(arm.skeleton->final_pose(1).rotation), -0.75f * HALF_PI, 1e-5f);
}

TEST(AnimationPlayer, ASharedLibraryIsCopiedOnWrite) {
  AnimationLibrary shared = arm_clips();
  Arm a(shared), b(shared);
  EXPECT_TRUE(a.player->clip_set("")->shares_animation(*b.player->clip_set(""), "swing"));
  // Asking for the clip to edit is what separates it; key 1 is the one at 1 s, which the seeks
  // below land on.
  Track& key = a.player->clip_set_for_edit("")->animation_for_edit("swing")->track(0);
  key.set_key_value(1, about_z(-HALF_PI));
  // Only the edited clip is copied, and only for the player that changed it.
  EXPECT_FALSE(a.player->clip_set("")->shares_animation(*b.player->clip_set(""), "swing"));
  EXPECT_TRUE(a.player->clip_set("")->shares_animation(*b.player->clip_set(""), "bend"));
  EXPECT_TRUE(shared.shares_animation(*b.player->clip_set(""), "swing"));
  for (Arm* arm : {&a, &b}) {
    ASSERT_TRUE(arm->player->play("swing").has_value());
    arm->player->seek(1.0f);
  }
  EXPECT_NEAR(a.upper(), -HALF_PI, 1e-5f);
  EXPECT_NEAR(b.upper(), HALF_PI, 1e-5f);
  EXPECT_NEAR(angle_z(shared.animation("swing")->track(0).key_rotation(1)), HALF_PI, 1e-5f);
}

// A library's name is part of its clips' names, so "lift" alone is not found. A name with '/' is
// refused because the slash separates library from clip.
TEST(AnimationPlayer, LibrariesComeAndGoByName) {
  Arm arm;
  AnimationLibrary extra;
  Animation lift = bend();
  ASSERT_TRUE(extra.add_animation("lift", std::move(lift)).has_value());
  ASSERT_TRUE(arm.player->add_clip_set("extra", extra).has_value());
  EXPECT_FALSE(arm.player->add_clip_set("extra", extra).has_value());
  EXPECT_FALSE(arm.player->add_clip_set("a/b", extra).has_value());
  EXPECT_TRUE(arm.player->has_animation("extra/lift"));
  EXPECT_FALSE(arm.player->has_animation("lift"));
  ASSERT_TRUE(arm.player->play("extra/lift").has_value());
  arm.player->advance(1.0);
  // Removing the library of the playing clip also stops the player, while the bones keep the pose
  // reached at 1 s, -45 degrees for the forearm.
  EXPECT_TRUE(arm.player->remove_clip_set("extra"));
  EXPECT_FALSE(arm.player->is_playing());
  EXPECT_FALSE(arm.player->has_animation("extra/lift"));
  arm.player->advance(1.0);  // nothing left to move
  EXPECT_NEAR(arm.lower(), -HALF_PI / 2, 1e-5f);
  EXPECT_FALSE(arm.player->remove_clip_set("extra"));
}

TEST(AnimationLibrary, RefusesNamesThatCannotBeAddressed) {
  AnimationLibrary lib;
  EXPECT_FALSE(lib.add_animation("", swing()).has_value());
  EXPECT_FALSE(lib.add_animation("a/b", swing()).has_value());
  // A refused clip must leave nothing behind in the library.
  EXPECT_EQ(lib.animation_count(), 0);
}

}  // namespace
}  // namespace qv::scene3d
