/*
 * Poses a DollStub with chosen motions and compares its phase, limb angles and body height with
 * worked-out numbers, then runs HeadHide on a small skeleton built by hand. A DollStub carries its
 * phase from one pose call to the next, so the table cases each start from a new one. The HeadHide
 * tests share Figure, whose bone offsets add up to easy heights. They set the modifier and then
 * read the skeleton's poses directly, without a scene tree or a frame step.
 */
#include <gtest/gtest.h>

#include <glm/geometric.hpp>

#include <cmath>
#include <memory>
#include <numbers>

#include "engine/scene3d/skeleton3d.h"
#include "kit/doll/doll_stub.h"
#include "kit/doll/head_hide.h"

namespace qavrin::doll {
namespace {

using qv::scene3d::Skeleton3D;

// A turn by t about x has q.x = sin(t/2) and q.w = cos(t/2), so twice their atan2 gives t back
// with its sign: -2.4 comes from atan2(-0.932, 0.362) = -1.2. A turn about y or z would not be
// measured.
float pivot_angle(const DollStub& stub, DollStub::Limb limb) {
  glm::quat q = stub.pivot(limb)->rotation();
  return 2.0f * std::atan2(q.x, q.w);  // a turn about x alone
}

TEST(DollStub, LimbAnglesFromTheHeroMotion) {
  constexpr float NAN_F = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* description;
    HeroMotion hero;
    // Each of these steps adds 0.49 to the phase, so three bring it to 1.47, which the case in the
    // air expects to find unchanged.
    double start_phase_steps;  // 0.1 s walking steps at 1 m/s before the posed frame
    double dt;
    double phase;  // expected after the frame
    std::array<float, 4> angles;
    float bob;
  };
  const double p1 = 4.9 * 0.5;  // one frame of 0.5 s at 1 m/s
  const float a1 = 0.47f * static_cast<float>(std::sin(p1));
  // The walking rows fit two straight lines in the speed: the phase gains 3.2 + 1.7 × speed rad/s
  // and the limbs swing by 0.35 + 0.12 × speed. At 1 m/s that is 4.9 and 0.47; at 10 m/s it is
  // 20.2 and 1.55, and the cap makes the swing 0.85. Limbs 0 and 3 swing together, against 1 and
  // 2.
  const Case cases[] = {
      {"standing still", {.t = 0.3}, 0, 0.5, 0.0, {0, 0, 0, 0}, static_cast<float>(std::sin(0.6) * 0.006)},
      {"walking at 1 m/s",
       {.speed = 1, .walking = true},
       0,
       0.5,
       p1,
       {-a1, a1, a1, -a1},
       static_cast<float>(std::abs(std::sin(p1)) * 0.035)},
      {"fast walk: amplitude capped at 0.85",
       {.speed = 10, .walking = true},
       0,
       0.05,
       0.05 * 20.2,
       {-0.85f * float(std::sin(1.01)), 0.85f * float(std::sin(1.01)), 0.85f * float(std::sin(1.01)),
        -0.85f * float(std::sin(1.01))},
       float(std::abs(std::sin(1.01)) * 0.035)},
      {"negative speed walks as 0",
       {.speed = -5, .walking = true},
       0,
       0.5,
       1.6,
       {-0.35f * float(std::sin(1.6)), 0.35f * float(std::sin(1.6)), 0.35f * float(std::sin(1.6)),
        -0.35f * float(std::sin(1.6))},
       float(std::abs(std::sin(1.6)) * 0.035)},
      {"NaN speed walks as 0",
       {.speed = NAN_F, .walking = true},
       0,
       0.5,
       1.6,
       {-0.35f * float(std::sin(1.6)), 0.35f * float(std::sin(1.6)), 0.35f * float(std::sin(1.6)),
        -0.35f * float(std::sin(1.6))},
       float(std::abs(std::sin(1.6)) * 0.035)},
      {"in the air: phase kept",
       {.speed = 1, .walking = true, .air = true},
       3,
       0.5,
       3 * 0.49,
       {-2.4f, -2.4f, -0.35f, 0.25f},
       float(std::abs(std::sin(3 * 0.49)) * 0.035)},
      {"swimming overrides walking",
       {.speed = 1, .walking = true, .swim = true},
       0,
       0.5,
       1.3,
       {-1.2f + 0.7f * float(std::sin(1.3)), -1.2f - 0.7f * float(std::sin(1.3)), 0.4f * float(std::sin(1.3)),
        -0.4f * float(std::sin(1.3))},
       0.0f},
      {"floating still",
       {.speed = 0.1f, .swim = true},
       0,
       0.5,
       0.6,
       {-1.2f + 0.7f * float(std::sin(0.6)), -1.2f - 0.7f * float(std::sin(0.6)), 0.4f * float(std::sin(0.6)),
        -0.4f * float(std::sin(0.6))},
       0.0f},
  };
  for (const Case& c : cases) {
    DollStub stub;
    for (int i = 0; i < c.start_phase_steps; ++i)
      stub.pose({.speed = 1, .walking = true}, 0.1);
    stub.pose(c.hero, c.dt);
    // The expected phases all lie below one turn, so wrapping plays no part in this table.
    EXPECT_NEAR(stub.phase(), c.phase, 1e-5) << c.description;
    for (int l = 0; l < 4; ++l) {
      auto limb = static_cast<DollStub::Limb>(l);
      EXPECT_NEAR(stub.limb_angle(limb), c.angles[l], 1e-5f) << c.description << " limb " << l;
      // The same angle read back from the node that is drawn. It has the wider tolerance because
      // it went through a float quaternion and atan2.
      EXPECT_NEAR(pivot_angle(stub, limb), c.angles[l], 1e-4f) << c.description << " limb " << l;
    }
    EXPECT_NEAR(stub.body()->position().y, c.bob, 1e-6f) << c.description;
  }
}

TEST(DollStub, NeverPosedItStandsStraightAndThePhaseWraps) {
  DollStub stub;
  EXPECT_EQ(stub.name(), "DollStub");
  EXPECT_FLOAT_EQ(stub.height(), 1.3f);
  // glm::quat takes w first, so (1, 0, 0, 0) is no turn at all; nothing has been computed yet, so
  // exact equality holds.
  for (int l = 0; l < 4; ++l)
    EXPECT_EQ(stub.pivot(static_cast<DollStub::Limb>(l))->rotation(), glm::quat(1, 0, 0, 0));
  EXPECT_EQ(stub.body()->position(), glm::vec3(0.0f));
  // An hour of walking keeps the phase within one turn, so its precision never wears away.
  for (int i = 0; i < 60 * 60 * 60; ++i)
    stub.pose({.speed = 3, .walking = true}, 1.0 / 60);
  // At 3 m/s the rate from the table above is 8.3 rad/s, so the 216000 frames would add up to
  // about 29880 rad without wrapping.
  EXPECT_GE(stub.phase(), 0.0);
  EXPECT_LT(stub.phase(), 2.0 * std::numbers::pi);
  // The limit itself counts as not moving.
  EXPECT_TRUE(DollStub::speed_moving(0.21f));
  EXPECT_FALSE(DollStub::speed_moving(0.2f));
}

// A figure facing +z with its left arm on +x, arms hanging down.
struct Figure {
  // Owned by root, so it is valid as long as the Figure lives.
  Skeleton3D* skel;
  // Bone indices. Without a head bone, head holds the index of "Neck".
  int head, larm, lfore, rarm, rfore;
  std::unique_ptr<qv::scene3d::Node3D> root = std::make_unique<qv::scene3d::Node3D>("Model");

  explicit Figure(bool both_arms = true, bool head_bone = true) {
    skel = root->add_child(std::make_unique<Skeleton3D>("Skel"));
    // Bone positions are relative to the parent and add up: the chest is at y 1.0, the head at
    // 1.25, an upper arm at 1.2, its forearm at 0.95 and the hand at 0.75. The expected points in
    // the tests below rest on these sums.
    int hips = skel->add_bone("Hips", {{0, 0.7f, 0}});
    int chest = skel->add_bone("Spine", {{0, 0.3f, 0}});
    (void)skel->set_bone_parent(chest, hips);
    head = head_bone ? skel->add_bone("Head", {{0, 0.25f, 0}}) : skel->add_bone("Neck", {{0, 0.25f, 0}});
    (void)skel->set_bone_parent(head, chest);
    auto arm = [&](float x, int& upper, int& fore) {
      upper = skel->add_bone(x > 0 ? "LeftArm" : "RightArm", {{x, 0.2f, 0}});
      (void)skel->set_bone_parent(upper, chest);
      fore = skel->add_bone(x > 0 ? "LeftForeArm" : "RightForeArm", {{0, -0.25f, 0}});
      (void)skel->set_bone_parent(fore, upper);
      // The hand's index is not kept; hand() finds it by name.
      int hand = skel->add_bone(x > 0 ? "LeftHand" : "RightHand", {{0, -0.2f, 0}});
      (void)skel->set_bone_parent(hand, fore);
    };
    arm(0.15f, larm, lfore);
    rarm = rfore = -1;
    if (both_arms) arm(-0.15f, rarm, rfore);
  }
  glm::vec3 pos(int bone) const { return glm::vec3(skel->global_pose(bone)[3]); }
  // Asking for the right hand needs a figure built with both arms.
  glm::vec3 hand(bool left) const { return pos(skel->find_bone(left ? "LeftHand" : "RightHand")); }
};

// A "Neck" in place of the head must leave the skeleton without a new child, and a second attach
// must find the first modifier instead of adding another.
TEST(HeadHide, AttachFindsTheSkeletonOnceAndOnlyWithAHead) {
  Figure none(true, false);
  EXPECT_EQ(HeadHide::attach(*none.root), nullptr);
  EXPECT_EQ(none.skel->child_count(), 0);
  qv::scene3d::Node3D empty("Empty");
  EXPECT_EQ(HeadHide::attach(empty), nullptr);

  Figure f;
  HeadHide* hide = HeadHide::attach(*f.root);
  ASSERT_NE(hide, nullptr);
  EXPECT_EQ(hide->name(), "HeadHide");
  EXPECT_FALSE(hide->is_active());
  EXPECT_EQ(HeadHide::attach(*f.root), hide);
  EXPECT_EQ(f.skel->child_count(), 1);
}

TEST(HeadHide, HidesTheHeadAndRaisesTheArmsByTheBlend) {
  struct Case {
    const char* description;
    bool both_arms;
    float blend;
    float upper_turn;  // expected angle of the upper arm from hanging, radians
    // Includes the upper arm's swing: 0.95 + 0.7 = 1.65 at full blend, and half of that, 0.825, at
    // 0.5.
    float fore_turn;   // of the forearm from hanging
  };
  const Case cases[] = {
      {"blend 0: arms as animated", true, 0.0f, 0.0f, 0.0f},
      {"blend 1", true, 1.0f, 0.95f, 1.65f},
      {"half way", true, 0.5f, 0.475f, 0.825f},
      {"blend above 1 is clamped", true, 7.0f, 0.95f, 1.65f},
      {"one upper arm: arms stay", false, 1.0f, 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    Figure f(c.both_arms);
    HeadHide* hide = HeadHide::attach(*f.root);
    ASSERT_NE(hide, nullptr);
    // set_hidden writes the blend as well, so set_blend has to come after it or the case's value
    // would be lost.
    hide->set_hidden(true, 1.0f);
    hide->set_blend(c.blend);
    EXPECT_TRUE(hide->is_active());
    // Holds in the one-armed case too: the head shrinks before the arms are looked at.
    EXPECT_EQ(f.skel->final_pose(f.head).scale, glm::vec3(0.001f)) << c.description;
    EXPECT_EQ(f.skel->bone_pose(f.head).scale, glm::vec3(1.0f))
        << c.description;  // the set pose is untouched

    // A hanging arm has d = (0, -1, 0) and gives 0; one pointing straight ahead gives pi/2, about
    // 1.57. The full forearm turn of 1.65 therefore ends slightly above level.
    auto angle_from_down = [&](glm::vec3 from, glm::vec3 to) {
      glm::vec3 d = glm::normalize(to - from);
      return std::atan2(d.z, -d.y);  // forward is positive
    };
    EXPECT_NEAR(angle_from_down(f.pos(f.larm), f.pos(f.lfore)), c.upper_turn, 1e-4f) << c.description;
    EXPECT_NEAR(angle_from_down(f.pos(f.lfore), f.hand(true)), c.fore_turn, 1e-4f) << c.description;
    if (c.both_arms) {
      EXPECT_NEAR(angle_from_down(f.pos(f.rfore), f.hand(false)), c.fore_turn, 1e-4f) << c.description;
    }
  }

  Figure f;
  HeadHide* hide = HeadHide::attach(*f.root);
  hide->set_hidden(true, 1.0f);
  (void)f.skel->final_pose(f.head);
  // Switching off drops the blend to 0 whatever ease is passed. The pose was read while hidden
  // just before, so the checks below also show that no shrunken or raised pose lingers.
  hide->set_hidden(false, 1.0f);
  EXPECT_FLOAT_EQ(hide->blend(), 0.0f);
  EXPECT_FALSE(hide->is_active());
  EXPECT_EQ(f.skel->final_pose(f.head).scale, glm::vec3(1.0f));
  // The resting left hand: 0.7 + 0.3 + 0.2 - 0.25 - 0.2 = 0.75 in height.
  EXPECT_NEAR(glm::length(f.hand(true) - glm::vec3(0.15f, 0.75f, 0)), 0.0f, 1e-5f);
}

TEST(HeadHide, EyePointAboveTheHead) {
  Figure f;
  // Moving the root shows that the eye point is in world space. The rise is 0.06 × 1.3 = 0.078,
  // and the modifier need not be hiding for it.
  f.root->set_position({2, 0, 0});
  HeadHide* hide = HeadHide::attach(*f.root);
  auto eye = hide->eye_global(1.3f);
  ASSERT_TRUE(eye);
  EXPECT_NEAR(glm::length(*eye - glm::vec3(2, 1.25f + 0.078f, 0)), 0.0f, 1e-5f);
}

}  // namespace
}  // namespace qavrin::doll
