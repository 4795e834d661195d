/*
 * Checks how a skeleton composes, names, parents and modifies its bones, and how an attachment
 * follows one of them. Most cases pose a small arm and read the result back, which triggers the
 * lazy modifier pass. Positions are taken from the fourth column of a global matrix, and the
 * expected values can be worked out by hand.
 */
#include "engine/scene3d/skeleton3d.h"

#include <gtest/gtest.h>
#include <glm/gtc/constants.hpp>

#include <memory>

#include "engine/scene3d/bone_attachment3d.h"
#include "engine/scene3d/skeleton_modifier3d.h"

namespace qv::scene3d {
namespace {

void expect_near(glm::vec3 a, glm::vec3 b, float eps = 1e-5f) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

glm::quat about_z(float angle) {
  return glm::angleAxis(angle, glm::vec3(0, 0, 1));
}

// A two-bone arm along +x: the upper arm at the origin, the forearm one metre out.
std::unique_ptr<Skeleton3D> arm() {
  auto s = std::make_unique<Skeleton3D>("Skeleton");
  int upper = s->add_bone("Upper");
  int lower = s->add_bone("Lower", Trs{{1, 0, 0}});
  EXPECT_TRUE(s->set_bone_parent(lower, upper).has_value());
  return s;
}

TEST(Skeleton3D, GlobalPoseComposesTheParentsPose) {
  auto s = arm();
  // A quarter turn of the upper arm about z swings the forearm's origin from (1, 0, 0) to (0, 1,
  // 0).
  s->set_bone_pose_rotation(0, about_z(glm::half_pi<float>()));
  expect_near(glm::vec3(s->global_pose(1)[3]), {0, 1, 0});
  // The rest is untouched by posing.
  expect_near(glm::vec3(s->global_rest(1)[3]), {1, 0, 0});
  s->reset_pose();
  expect_near(glm::vec3(s->global_pose(1)[3]), {1, 0, 0});
}

TEST(Skeleton3D, BonesMayBeAddedChildFirst) {
  Skeleton3D s;
  int hand = s.add_bone("Hand", Trs{{0, 1, 0}});
  int root = s.add_bone("Root", Trs{{0, 2, 0}});
  ASSERT_TRUE(s.set_bone_parent(hand, root).has_value());
  // The hand has index 0 and its parent index 1, so composing in index order would use a parent
  // that is not ready. The heights add up: 2 + 1 = 3.
  expect_near(glm::vec3(s.global_pose(hand)[3]), {0, 3, 0});
}

TEST(Skeleton3D, FindBoneGivesTheFirstOfAName) {
  Skeleton3D s;
  s.add_bone("Head");
  int second = s.add_bone("Neck");
  s.add_bone("Neck");
  EXPECT_EQ(s.find_bone("Neck"), second);
  EXPECT_EQ(s.find_bone("Tail"), -1);
}

TEST(Skeleton3D, SetBoneParentRefusesWhatBreaksTheTree) {
  // In turn: a bone under itself, a root under its own child, a bone that does not exist, a parent
  // that does not exist, and a parent below -1.
  struct Case {
    int bone, parent;
  } cases[] = {{1, 1}, {0, 1}, {2, 0}, {0, 5}, {1, -2}};
  for (const Case& c : cases) {
    auto s = arm();
    EXPECT_FALSE(s->set_bone_parent(c.bone, c.parent).has_value()) << c.bone << " under " << c.parent;
    // A refused call must leave the old link in place.
    EXPECT_EQ(s->bone_parent(1), 0);
  }
}

// Shrinks one bone while active, as a head hidden for a camera inside it.
class Shrink : public SkeletonModifier3D {
 public:
  int bone = 0;
  int runs = 0;

 protected:
  void modify(Skeleton3D& skeleton) override {
    ++runs;
    // Read inside the pass, so it gives the pose as left by earlier modifiers, and the position
    // survives the change of scale.
    Trs pose = skeleton.final_pose(bone);
    pose.scale = glm::vec3(0.001f);
    skeleton.set_final_pose(bone, pose);
  }
};

TEST(Skeleton3D, ModifiersChangeTheFinalPoseOnlyWhileActive) {
  auto s = arm();
  auto* shrink = s->add_child(std::make_unique<Shrink>());
  shrink->bone = 1;
  s->set_bone_pose_position(1, {2, 0, 0});
  // This first read runs the pass; the reads after it use the cached result, so the count stays at
  // 1.
  EXPECT_FLOAT_EQ(s->final_pose(1).scale.x, 0.001f);
  EXPECT_FLOAT_EQ(s->final_pose(1).position.x, 2.0f);
  EXPECT_FLOAT_EQ(s->bone_pose(1).scale.x, 1.0f);
  // A pass runs once per change, not once per read.
  (void)s->global_pose(0);
  EXPECT_EQ(shrink->runs, 1);
  shrink->set_active(false);
  // Switching the modifier off must lead to a new pass, which skips it: the scale is back to 1
  // while its run count stands still.
  EXPECT_FLOAT_EQ(s->final_pose(1).scale.x, 1.0f);
  EXPECT_EQ(shrink->runs, 1);
}

TEST(BoneAttachment3D, FollowsTheBonesFinalPoseInTheWorld) {
  Node3D world;
  world.set_position({0, 0, 5});
  auto* s = world.add_child(arm());
  auto* shrink = s->add_child(std::make_unique<Shrink>());
  shrink->bone = 0;
  shrink->set_active(false);
  auto* hair = s->add_child(std::make_unique<BoneAttachment3D>("Hair"));
  hair->set_bone_name("Lower");
  auto* tip = hair->add_child(std::make_unique<Node3D>("Tip"));
  tip->set_position({0.5f, 0, 0});
  s->set_bone_pose_rotation(0, about_z(glm::half_pi<float>()));
  // The turned forearm starts at (0, 1, 0), the tip adds 0.5 along the same direction, and the
  // world node moves it all to z = 5.
  expect_near(tip->global_position(), {0, 1.5f, 5});
  shrink->set_active(true);  // the whole arm shrinks into its root
  // Scaling the root bone scales everything along the arm: 1.5 * 0.001 = 0.0015.
  expect_near(tip->global_position(), {0, 0.0015f, 5});
  hair->set_bone_name("Missing");
  // With no such bone the attachment sits at the skeleton's origin, so only the tip's own offset
  // remains.
  expect_near(tip->global_position(), {0.5f, 0, 5});
}

}  // namespace
}  // namespace qv::scene3d
