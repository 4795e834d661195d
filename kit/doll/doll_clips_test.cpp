/*
 * Runs DollClips on a toy skeleton and short clips made in memory, with no asset files. build
 * makes the figure from a Shape, clip makes two-key animations whose track paths start with PATH,
 * and the tests put these into an AnimationLibrary, call process and read the clips back. The
 * bones of the figure have identity rest rotations, so local and skeleton-space rotations coincide
 * until process straightens a leg or relaxes an arm.
 */
#include "kit/doll/doll_clips.h"

#include <gtest/gtest.h>

#include <glm/geometric.hpp>

#include <cmath>

namespace qavrin::doll {
namespace {

using qv::scene3d::Animation;
using qv::scene3d::AnimationLibrary;
using qv::scene3d::Skeleton3D;
using qv::scene3d::TrackKind;
using qv::scene3d::Trs;

// The same prefix process builds itself for a skeleton named "Skel".
const std::string PATH = "Armature/Skel:";

// The defaults give the whole figure with straight legs; each case changes only the fields it
// names.
struct Shape {
  bool hips = true;
  bool spread_legs = false;
  bool left_arm = true;
  bool right_arm = true;
  bool coincident_left_arm = false;
};

Trs at(glm::vec3 p) {
  return Trs{p};
}

// A toy figure of unit-free size: hips 0.7 up, arms out sideways (T pose), legs down or spread.
void build(Skeleton3D& s, const Shape& shape) {
  // Without hips the root is merely renamed, so arms and legs still have a parent and are still
  // processed.
  int root = s.add_bone(shape.hips ? "Hips" : "Root", at({0, 0.7f, 0}));
  int spine = s.add_bone("Spine", at({0, 0.2f, 0}));
  (void)s.set_bone_parent(spine, root);
  auto chain = [&](int parent, std::initializer_list<std::pair<const char*, glm::vec3>> bones) {
    for (auto [name, pos] : bones) {
      int b = s.add_bone(name, at(pos));
      (void)s.set_bone_parent(b, parent);
      parent = b;
    }
  };
  // A zero offset puts the forearm joint on the arm joint, which leaves no direction to measure.
  float fore = shape.coincident_left_arm ? 0.0f : 0.25f;
  if (shape.left_arm)
    chain(spine, {{"LeftArm", {0.15f, 0.1f, 0}}, {"LeftForeArm", {fore, 0, 0}}, {"LeftHand", {0.2f, 0, 0}}});
  if (shape.right_arm)
    chain(spine,
          {{"RightArm", {-0.15f, 0.1f, 0}}, {"RightForeArm", {-0.25f, 0, 0}}, {"RightHand", {-0.2f, 0, 0}}});
  // Only the thigh leans, mirrored for the right side: atan(0.08 / 0.3) is 0.26 rad, above the
  // 0.09 at which process straightens a leg.
  float spread = shape.spread_legs ? 0.08f : 0.0f;
  chain(root,
        {{"LeftUpLeg", {0.1f, -0.05f, 0}}, {"LeftLeg", {spread, -0.3f, 0}}, {"LeftFoot", {0, -0.3f, 0}}});
  chain(
      root,
      {{"RightUpLeg", {-0.1f, -0.05f, 0}}, {"RightLeg", {-spread, -0.3f, 0}}, {"RightFoot", {0, -0.3f, 0}}});
}

glm::quat turn(float rad, glm::vec3 axis) {
  return glm::angleAxis(rad, glm::normalize(axis));
}

// A clip with a moving hips track and a rotation track on each listed bone (two keys, turning about z).
Animation clip(std::initializer_list<const char*> bones, glm::vec3 hips0 = {0, 40, 0},
               glm::vec3 hips1 = {4, 42, 0}) {
  Animation a;
  a.set_length_s(2.0f);
  auto& h = a.add_track(TrackKind::Position, PATH + "Hips");
  h.add_key(0.0f, hips0);
  h.add_key(2.0f, hips1);
  for (const char* b : bones) {
    auto& t = a.add_track(TrackKind::Rotation, PATH + b);
    // The keys lie 0.1 rad to either side of a 0.4 rad mean; the 0.2 rad between them is what the
    // damping check measures.
    t.add_key(0.0f, turn(0.3f, {0, 0, 1}));
    t.add_key(2.0f, turn(0.5f, {0, 0, 1}));
  }
  return a;
}

// The absolute value accepts q and -q as equal. The dot product is the cosine of half the angle
// between them, so the default eps allows about 0.028 rad.
bool same(glm::quat a, glm::quat b, float eps = 1e-4f) {
  return std::abs(std::abs(glm::dot(a, b)) - 1.0f) < eps;
}

TEST(DollClips, ArcAndMeanRotationOnDegenerateInput) {
  struct Case {
    glm::vec3 u, v;
  };
  // Opposite along y, opposite along x (where the first choice of axis vanishes), equal, and a
  // plain right angle: one case for each path through arc.
  const Case cases[] = {
      {{0, 1, 0}, {0, -1, 0}}, {{1, 0, 0}, {-1, 0, 0}}, {{0, 0, 1}, {0, 0, 1}}, {{0, 1, 0}, {1, 0, 0}}};
  for (const Case& c : cases) {
    glm::quat r = DollClips::arc(c.u, c.v);
    glm::vec3 got = r * c.u;
    EXPECT_NEAR(glm::length(got - c.v), 0.0f, 1e-5f) << c.u.x << c.u.y << c.u.z;
  }
  // Opposite vectors: always the same axis, so two calls agree exactly.
  EXPECT_EQ(DollClips::arc({0, -1, 0}, {0, 1, 0}), DollClips::arc({0, -1, 0}, {0, 1, 0}));

  glm::quat q = turn(0.4f, {1, 2, 3});
  glm::quat flipped[] = {q, -q, q};
  EXPECT_TRUE(same(DollClips::mean_rotation(flipped, 3), q));
  // Zero quaternions have no direction; the result has to be finite rather than a division by
  // zero.
  glm::quat zeros[] = {glm::quat(0, 0, 0, 0), glm::quat(0, 0, 0, 0)};
  glm::quat m = DollClips::mean_rotation(zeros, 2);
  EXPECT_TRUE(std::isfinite(m.w) && std::isfinite(m.x));
}

TEST(DollClips, HipsScaleAndRestHipsFollowTheSkeleton) {
  const float ref = DollClips::CLIP_HIPS_REF;
  // The spread leg: thigh 0.31 long at 0.26 rad, shin 0.3 straight down, hips 0.65 above the foot's 0.05.
  const float lt = std::sqrt(0.08f * 0.08f + 0.09f);
  // 0.6 is the rest height of the hip joint over the foot, 0.65 - 0.05. The drop comes to about
  // 0.0102, and as both legs lean alike, the average process takes is the same number.
  const float drop = lt * std::cos(0.035f) + 0.3f * std::cos(0.02f) - 0.6f;
  struct Case {
    const char* description;
    Shape shape;
    float hips_y;
    float base_k;
  };
  const Case cases[] = {
      {"straight legs keep their rest", {}, 0.7f, 0.7f / ref * 0.93f},
      {"spread legs raise the hips", {.spread_legs = true}, 0.7f + drop, (0.7f + drop) / ref * 0.93f},
      {"no hips bone", {.hips = false}, 0.0f, 1.0f},
  };
  for (const Case& c : cases) {
    Skeleton3D skel("Skel");
    build(skel, c.shape);
    AnimationLibrary lib;
    ClipInfo info = DollClips::process(lib, skel);
    EXPECT_NEAR(info.rest_hips.y, c.hips_y, 1e-5f) << c.description;
    EXPECT_NEAR(info.base_k, c.base_k, 1e-6f) << c.description;
    EXPECT_TRUE(info.relaxed) << c.description;
  }
}

TEST(DollClips, RecentredClipsStandOnTheRestPoseWithStraightenedLegs) {
  Skeleton3D skel("Skel");
  build(skel, {.spread_legs = true});
  AnimationLibrary lib;
  // Rotations that flip sign between keys still average to one rotation.
  Animation think = clip({"Spine", "LeftUpLeg", "LeftLeg"}, {1, 40, 0}, {1, 40, 0});
  auto& spine = think.track(think.find_track(PATH + "Spine", TrackKind::Rotation));
  glm::quat q = turn(0.3f, {0, 0, 1});
  // The second key is the first with its sign turned, the same rotation. The track therefore has
  // no deviation, and both keys must land on the spine's rest, identity.
  spine.set_key_value(1, glm::quat(-q.w, -q.x, -q.y, -q.z));
  ASSERT_TRUE(lib.add_animation("think", think));
  ClipInfo info = DollClips::process(lib, skel);
  const Animation& got = *lib.animation("think");

  auto hips = got.track(got.find_track(PATH + "Hips", TrackKind::Position));
  for (int k = 0; k < 2; ++k)
    EXPECT_NEAR(glm::length(hips.key_vec3(k) - info.rest_hips), 0.0f, 1e-6f);
  auto sp = got.track(got.find_track(PATH + "Spine", TrackKind::Rotation));
  for (int k = 0; k < 2; ++k)
    EXPECT_TRUE(same(sp.key_rotation(k), glm::quat(1, 0, 0, 0))) << k;

  // The thigh's mean pose now points down 0.035 rad out, whatever the rest spread it had.
  auto up = got.track(got.find_track(PATH + "LeftUpLeg", TrackKind::Rotation));
  auto leg = got.track(got.find_track(PATH + "LeftLeg", TrackKind::Rotation));
  // The damped keys sit evenly around the new rest, so halfway between them is the rest itself.
  glm::quat mid_up = glm::slerp(up.key_rotation(0), up.key_rotation(1), 0.5f);
  // The knee's offset in the thigh's frame, turned by the thigh, gives the thigh's direction;
  // without straightening its x would be about 0.26 instead of 0.035.
  glm::vec3 thigh = glm::normalize(mid_up * skel.bone_rest(skel.find_bone("LeftLeg")).position);
  EXPECT_NEAR(thigh.x, std::sin(0.035f), 2e-3f);
  EXPECT_NEAR(thigh.y, -std::cos(0.035f), 2e-3f);
  // A fifth of the recorded turn (0.2 rad between the keys) remains on leg bones.
  EXPECT_NEAR(glm::angle(glm::inverse(leg.key_rotation(0)) * leg.key_rotation(1)), 0.2f * 0.2f, 1e-3f);
}

TEST(DollClips, WhichTracksEachKindOfClipChanges) {
  Skeleton3D skel("Skel");
  build(skel, {});
  AnimationLibrary lib;
  const auto bones = {"Spine", "LeftArm", "RightForeArm", "LeftUpLeg"};
  // One name from no list, one leg-only and one that is both re-centred and given relaxed arms.
  for (const char* name : {"walk", "wave", "stand"})
    ASSERT_TRUE(lib.add_animation(name, clip(bones)));
  // Copied before process runs, so that the end of the test can show that edits in lib do not
  // reach this library.
  AnimationLibrary original = lib;
  ClipInfo info = DollClips::process(lib, skel);

  auto rotation_kept = [&](const char* clip_name, const char* bone) {
    const Animation& a = *lib.animation(clip_name);
    int t = a.find_track(PATH + bone, TrackKind::Rotation);
    return t >= 0 && same(a.track(t).key_rotation(0), turn(0.3f, {0, 0, 1})) &&
           same(a.track(t).key_rotation(1), turn(0.5f, {0, 0, 1}));
  };
  struct Case {
    const char* clip;
    const char* bone;
    bool kept;
  };
  // The arms of "stand" are absent here because their tracks are replaced, which the count below
  // checks.
  const Case cases[] = {
      {"walk", "Spine", true},      {"walk", "LeftArm", true}, {"walk", "LeftUpLeg", true},
      {"wave", "Spine", true},      {"wave", "LeftArm", true}, {"wave", "RightForeArm", true},
      {"wave", "LeftUpLeg", false}, {"stand", "Spine", false}, {"stand", "LeftUpLeg", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(rotation_kept(c.clip, c.bone), c.kept) << c.clip << " " << c.bone;

  const Animation& walk = *lib.animation("walk");
  auto hips = walk.track(walk.find_track(PATH + "Hips", TrackKind::Position));
  EXPECT_NEAR(glm::length(hips.key_vec3(1) - glm::vec3(4, 42, 0) * info.base_k), 0.0f, 1e-6f);
  const Animation& wave = *lib.animation("wave");
  auto wave_hips = wave.track(wave.find_track(PATH + "Hips", TrackKind::Position));
  // (2, 41, 0) is the mean of the two hips keys; the deviation (2, 1, 0) shrinks to about (0.0065,
  // 0.0032, 0) around the rest position.
  glm::vec3 expect = info.rest_hips + (glm::vec3(4, 42, 0) - glm::vec3(2, 41, 0)) * info.base_k * 0.2f;
  EXPECT_NEAR(glm::length(wave_hips.key_vec3(1) - expect), 0.0f, 1e-6f);

  // "stand": six relaxed arm tracks of two equal keys, arms hanging down and a little out.
  const Animation& stand = *lib.animation("stand");
  int arm_tracks = 0;
  for (int i = 0; i < stand.track_count(); ++i) {
    const auto& t = stand.track(i);
    std::string_view bone = t.bone_name();
    if (bone.find("Arm") == std::string_view::npos && bone.find("Hand") == std::string_view::npos) continue;
    ++arm_tracks;
    ASSERT_EQ(t.key_count(), 2);
    EXPECT_EQ(t.key_rotation(0), t.key_rotation(1));
    EXPECT_FLOAT_EQ(t.key_time(1), stand.length_s());
  }
  EXPECT_EQ(arm_tracks, 6);
  glm::quat arm = stand.track(stand.find_track(PATH + "LeftArm", TrackKind::Rotation)).key_rotation(0);
  // (0.25, 0, 0) is the rest offset of the forearm; turned, it comes to about (0.24, -0.97, 0.07).
  glm::vec3 upper = glm::normalize(arm * glm::vec3(0.25f, 0, 0));
  EXPECT_LT(upper.y, -0.95f);
  EXPECT_GT(upper.x, 0.1f);  // out toward its own side

  // Adapted once: a second pass changes nothing, and the library handed in before stays as it was.
  AnimationLibrary once = lib;
  // The copy shares each clip with lib as long as no edit separates them, so sharing after this
  // pass proves that nothing was touched.
  DollClips::process(lib, skel);
  for (const char* name : {"walk", "wave", "stand"}) {
    EXPECT_TRUE(lib.shares_animation(once, name)) << name;
    EXPECT_FALSE(lib.shares_animation(original, name)) << name;
    EXPECT_FALSE(original.animation(name)->meta().contains(DollClips::MARK)) << name;
  }
}

TEST(DollClips, MissingOrCoincidentArmChainsAreLeftOut) {
  struct Case {
    const char* description;
    Shape shape;
    int arm_tracks;
  };
  // A side that cannot be relaxed still loses its recorded arm tracks when the other side has
  // poses, so the first two cases end with three tracks and not four.
  const Case cases[] = {
      {"only a left arm", {.right_arm = false}, 3},
      {"a left arm whose forearm sits on the shoulder", {.coincident_left_arm = true}, 3},
      {"no arms", {.left_arm = false, .right_arm = false}, 2},  // nothing relaxed: the recorded tracks stay
  };
  for (const Case& c : cases) {
    Skeleton3D skel("Skel");
    build(skel, c.shape);
    AnimationLibrary lib;
    ASSERT_TRUE(lib.add_animation("stand", clip({"LeftArm", "RightForeArm", "Spine"})));
    DollClips::process(lib, skel);
    const Animation& stand = *lib.animation("stand");
    int arms = 0;
    for (int i = 0; i < stand.track_count(); ++i) {
      const auto& t = stand.track(i);
      if (t.bone_name().find("Arm") != std::string_view::npos ||
          t.bone_name().find("Hand") != std::string_view::npos) {
        ++arms;
      }
      for (int k = 0; k < t.key_count(); ++k) {
        glm::quat r = t.key_rotation(k);
        glm::vec3 p = t.key_vec3(k);
        EXPECT_TRUE(std::isfinite(r.w) && std::isfinite(r.x) && std::isfinite(p.y)) << c.description;
      }
    }
    EXPECT_EQ(arms, c.arm_tracks) << c.description;
  }
}

}  // namespace
}  // namespace qavrin::doll
