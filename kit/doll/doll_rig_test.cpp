// The world's avatar rig on the studio's own figures, served from memory: its build, its pose choice from
// the hero state, its head anchor and dive pitch, speech and talk gestures.
#include "kit/doll/doll_rig.h"

#include <gtest/gtest.h>

#include <glm/geometric.hpp>

#include <cmath>
#include <limits>
#include <set>

#include "engine/scene3d/directional_light3d.h"
#include "engine/scene3d/mesh_instance3d.h"
#include "kit/doll/test_studio_host.h"

namespace qavrin::doll {
namespace {

using qv::Json;
using qv::scene3d::Animation;
using qv::scene3d::LoopMode;
using qv::scene3d::Node3D;
using qv::scene3d::Skeleton3D;
using qv::scene3d::TrackKind;
using testing::StudioHost;
using testing::WorldClips;

// Marks a row whose pace is not checked. NaN is unequal even to itself, so it has to be tested
// with isnan and not with ==.
constexpr float NONE = std::numeric_limits<float>::quiet_NaN();

// A rig built on the girl's figures with every clip file a world fetches.
struct Stage {
  // Must stay declared before `rig`, whose initialiser adds the rig to this host's tree. The tree
  // owns the rig, so the pointer is valid as long as the host.
  StudioHost host{"ng9ze", {"tee", "pants", "shoes"}, false, WorldClips::Yes};
  DollRig* rig = host.tree.root()->add_child(std::make_unique<DollRig>());
  int built_count = 0;
  bool built_ok = false;

  explicit Stage(Json look = Json::object()) {
    // Connected before start(), because the files come from memory and the whole build, with its
    // one emission, ends inside that call. The handler holds `this`, so a stage must not be moved.
    rig->built.connect(*rig, [this](bool ok) {
      ++built_count;
      built_ok = ok;
    });
    qv::Task<void> start = rig->start(host.live, std::move(look));
    // A fatal assertion cannot be used in a constructor, so each test asserts ok() itself before
    // it touches the doll.
    EXPECT_TRUE(start.is_done());
  }
  // Puts the rig back at height 0 on every frame, which also undoes the anchor offset the last
  // pose() added. Tests that need another height call the rig directly.
  void pose(const HeroMotion& hero, double dt) {
    // As the world does it: placed at the hero first, then posed.
    rig->set_position({0.0f, 0.0f, 0.0f});
    rig->pose(hero, dt);
  }
};

HeroMotion standing() {
  return {};
}
HeroMotion walking(float speed) {
  HeroMotion h;
  h.speed = speed;
  h.walking = true;
  return h;
}
// A positive `vy` rises. From the ground, 5 m/s counts as a jump and 0 as walking off a ledge;
// both cases are used below.
HeroMotion in_air(float vy) {
  HeroMotion h;
  h.air = true;
  h.vy = vy;
  h.speed = 1.4f;
  return h;
}
// `sunk` is the depth in metres below the floating position, while `water` and `ground` are world
// heights. The default ground is far enough down not to affect the head.
HeroMotion swimming(float speed, float sunk, float water = 0.0f, float ground = -3.0f) {
  HeroMotion h;
  h.swim = true;
  h.speed = speed;
  h.sunk = sunk;
  h.water = water;
  h.ground = ground;
  return h;
}

// World height of the head joint, taken from the translation column. It needs a rig that was
// built, since only then are there a skeleton and a head bone.
float head_y(const DollRig& rig) {
  return rig.skeleton()->bone_world_transform(rig.head_bone())[3].y;
}

TEST(DollRig, BuildsTheDollWithTheWorldsClipsAndLights) {
  Stage s;
  DollRig& rig = *s.rig;
  ASSERT_TRUE(rig.ok()) << (rig.failed().empty() ? "" : rig.failed().front());
  EXPECT_EQ(s.built_count, 1);
  EXPECT_TRUE(s.built_ok);
  EXPECT_TRUE(rig.failed().empty());
  ASSERT_NE(rig.doll(), nullptr);
  EXPECT_EQ(rig.doll()->parent(), &rig);
  EXPECT_TRUE(rig.doll()->is_visible());
  EXPECT_EQ(rig.stub(), nullptr);
  // The studio's head_end stands 130 units up under an armature of centimetres.
  EXPECT_NEAR(rig.height(), 1.30f, 0.01f);
  EXPECT_NE(rig.face(), nullptr);
  EXPECT_GE(rig.head_bone(), 0);
  ASSERT_NE(rig.player(), nullptr);
  EXPECT_EQ(rig.player()->update_mode(), qv::scene3d::UpdateMode::Manual);
  for (const char* clip : {"stand", "walk", "walkD", "runD", "run", "jumpFlat", "fall", "swimFwd", "swimIdle",
                           "swimBreast", "swimTread"})
    EXPECT_TRUE(rig.player()->has_animation(clip)) << clip;
  EXPECT_TRUE(rig.has_breast_stroke());
  EXPECT_FALSE(rig.player()->has_animation("talkA")) << "talk clips only for a look with a talk set";
  EXPECT_EQ(rig.player()->animation("swimFwd")->loop_mode(), LoopMode::Loop);
  EXPECT_TRUE(rig.clip_info().contains("base_k"));
  // Every clip the world added is fitted to the body too.
  EXPECT_TRUE(rig.player()->animation("swimBreast")->meta().contains(DollClips::MARK));
  EXPECT_TRUE(rig.player()->animation("walkD")->meta().contains(DollClips::MARK));

  // The lights hang directly under the rig and not under the doll, so looking at its own children
  // is enough.
  int fills = 0;
  for (const auto& child : rig.children())
    fills += child->name().starts_with("DollFill") ? 1 : 0;
  EXPECT_EQ(fills, 4);
  // A std::function, because the walk calls itself by name to reach meshes at any depth.
  std::function<void(const qv::Node&)> layers = [&](const qv::Node& n) {
    if (auto* mesh = dynamic_cast<const qv::scene3d::MeshInstance3D*>(&n)) {
      // Layers are bits: layer 1 is 1 and layer 2 is 2, together 3. Without the second bit the
      // fill lights would not reach the mesh.
      EXPECT_EQ(mesh->layers(), 3u) << n.name();
    }
    for (const auto& c : n.children())
      layers(*c);
  };
  layers(*rig.doll());

  auto wait = rig.wait_built();
  ASSERT_TRUE(wait.is_done()) << "returns at once once built";
  EXPECT_TRUE(wait.result());
}

TEST(DollRig, TalkClipsComeWithATalkSetAndPlayOnce) {
  Stage s({{"items", {"tee", "pants", "shoes"}}, {"hair", "bob"}, {"talk", "explain"}});
  ASSERT_TRUE(s.rig->ok());
  // "talkA" belongs to the "lively" set, yet it is here for "explain" too: the talk clips are
  // added together, whichever set the look names.
  for (const char* clip : {"explainA", "explainNod", "talkA"}) {
    ASSERT_TRUE(s.rig->player()->has_animation(clip)) << clip;
    // A gesture has to end by itself, since the choice of the next one waits for the player to
    // stop.
    EXPECT_EQ(s.rig->player()->animation(clip)->loop_mode(), LoopMode::None) << clip;
  }
}

TEST(DollRig, AFailedBuildShowsThePlaceholder) {
  testing::Host host;  // a manifest without any figure
  host.start();
  auto* rig = host.tree.root()->add_child(std::make_unique<DollRig>());
  std::vector<bool> built;
  rig->built.connect(*rig, [&](bool ok) { built.push_back(ok); });
  qv::Task<void> start = rig->start(host.live);
  ASSERT_TRUE(start.is_done());
  // A failed build emits as well, once and with false, so whoever waits for the end is released.
  EXPECT_EQ(built, std::vector<bool>{false});
  EXPECT_FALSE(rig->ok());
  ASSERT_NE(rig->stub(), nullptr);
  EXPECT_EQ(rig->doll(), nullptr);
  EXPECT_FLOAT_EQ(rig->height(), DollStub::HEIGHT);
  ASSERT_FALSE(rig->failed().empty());
  EXPECT_EQ(rig->failed(), rig->loader()->failed);
  // The placeholder is posed in the live doll's place.
  rig->pose(walking(1.0f), 0.1);
  EXPECT_GT(rig->stub()->phase(), 0.0);
}

TEST(DollRig, ASecondStartIsRefused) {
  Stage s;
  ASSERT_TRUE(s.rig->ok());
  Doll* first = s.rig->loader();
  const int children = s.rig->child_count();
  // The look names another body, so a start that went through would show up as a new loader, more
  // children or a second emission.
  qv::Task<void> again = s.rig->start(s.host.live, {{"body", "nb9z"}});
  EXPECT_TRUE(again.is_done());
  EXPECT_EQ(s.rig->loader(), first);
  EXPECT_EQ(s.rig->child_count(), children);
  EXPECT_EQ(s.built_count, 1);
}

TEST(DollRig, HeightIsTakenOnlyWhenFiniteAndPlausible) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* description;
    float head_end_y;  // rest height in the skeleton
    float armature_y;  // the armature's vertical scale
    bool armature = true;
    float height;
  };
  // The measured height is the rest height times the armature's vertical scale: 40 * 0.01 = 0.4
  // and 310 * 0.01 = 3.1 lie outside the range, and 50 * 0.01 = 0.5 fails because the bounds are
  // strict. The "metres" row gives 1.62, which differs from the fallback of 1.3 and so shows that
  // the measurement is used.
  const Case cases[] = {
      {"centimetres", 130.0f, 0.01f, true, 1.3f},
      {"metres", 1.62f, 1.0f, true, 1.62f},
      {"too short", 40.0f, 0.01f, true, 1.3f},
      {"just 0.5", 50.0f, 0.01f, true, 1.3f},
      {"too tall", 310.0f, 0.01f, true, 1.3f},
      {"infinite scale", 130.0f, inf, true, 1.3f},
      {"not a number", std::numeric_limits<float>::quiet_NaN(), 1.0f, true, 1.3f},
      {"infinite rest", inf, 0.01f, true, 1.3f},
      {"no armature", 130.0f, 0.01f, false, 1.3f},
  };
  for (const Case& c : cases) {
    Node3D doll("Doll");
    Node3D* parent = &doll;
    if (c.armature) {
      parent = doll.add_child(std::make_unique<Node3D>("Armature"));
      // Only the vertical scale varies; the other two stay at 0.01, so a height taken from the
      // wrong axis would fail the "metres" row.
      parent->set_scale({0.01f, c.armature_y, 0.01f});
    }
    auto* skel = parent->add_child(std::make_unique<Skeleton3D>("Skeleton"));
    const int hips = skel->add_bone("Hips");
    const int end = skel->add_bone("head_end", {.position = {0.0f, c.head_end_y, 0.0f}});
    ASSERT_TRUE(skel->set_bone_parent(end, hips));
    EXPECT_FLOAT_EQ(DollRig::height_of(doll, 1.3f), c.height) << c.description;
  }
}

TEST(DollRig, ATrackOfAnUnknownBoneIsDroppedAlone) {
  Skeleton3D skel("Skeleton");
  skel.add_bone("Hips");
  skel.add_bone("Head");
  Animation src;
  src.set_length_s(1.5f);
  // Source paths come in two forms, with the bone after a slash or after "Skeleton:". The lookups
  // below expect the second form for both.
  src.add_track(TrackKind::Position, "Armature/Hips").add_key(0.0f, glm::vec3(0, 1, 0));
  // The skeleton has no such bone, so of the four source tracks this one goes and three remain.
  auto& tail = src.add_track(TrackKind::Rotation, "Armature/Tail");
  tail.add_key(0.0f, glm::quat(1, 0, 0, 0));
  auto& head = src.add_track(TrackKind::Rotation, "Armature/Skeleton:Head");
  // Set to something other than smooth blending, so that the check below can tell whether the mode
  // is carried over with the keys.
  head.set_interpolation(qv::scene3d::Interpolation::Step);
  head.add_key(0.0f, glm::quat(1, 0, 0, 0));
  head.add_key(0.7f, glm::angleAxis(0.5f, glm::vec3(0, 1, 0)));
  src.add_track(TrackKind::Scale, "Armature/Skeleton:Head").add_key(0.2f, glm::vec3(2.0f));

  const Animation clip = DollRig::convert_clip(src, &skel, LoopMode::Loop);
  EXPECT_FLOAT_EQ(clip.length_s(), 1.5f);
  EXPECT_EQ(clip.loop_mode(), LoopMode::Loop);
  ASSERT_EQ(clip.track_count(), 3);
  EXPECT_EQ(clip.find_track("Armature/Skeleton:Tail", TrackKind::Rotation), -1);
  const int h = clip.find_track("Armature/Skeleton:Head", TrackKind::Rotation);
  ASSERT_GE(h, 0);
  EXPECT_EQ(clip.track(h).interpolation(), qv::scene3d::Interpolation::Step);
  ASSERT_EQ(clip.track(h).key_count(), 2);
  EXPECT_FLOAT_EQ(clip.track(h).key_time(1), 0.7f);
  EXPECT_GE(clip.find_track("Armature/Skeleton:Hips", TrackKind::Position), 0);
  EXPECT_GE(clip.find_track("Armature/Skeleton:Head", TrackKind::Scale), 0);
}

TEST(DollRig, PoseChoiceFollowsTheHeroState) {
  Stage s;
  ASSERT_TRUE(s.rig->ok());
  struct Row {
    const char* description;
    HeroMotion hero;
    double dt;
    const char* clip;
    float scale;  // NONE: not checked
  };
  // The rows run in order on one rig, and each starts from the state the last one left. Pace is
  // speed over the rung's stance speed, held between 0.4 and 2.2: 0.1 / 0.47 = 0.21 becomes 0.4,
  // and 6 / 2.62 = 2.29 becomes 2.2. A rung is left downwards 0.15 below the lower rung's "up", so
  // "run" ends at 2.1 - 0.15 = 1.95. Steps of 0.2 s outlast the 0.18 s hold, so a change is not
  // delayed.
  const Row rows[] = {
      {"the first clip comes at once", standing(), 0.01, "stand", 1.0f},
      {"a change within 0.18 s of the last waits", walking(0.5f), 0.05, "stand", NONE},
      {"then it comes", walking(0.5f), 0.2, "walk", 0.5f / 0.47f},
      {"walk at its own pace", walking(0.47f), 0.2, "walk", 1.0f},
      {"up to walkD", walking(0.81f), 0.2, "walkD", 0.81f},
      {"up to runD", walking(1.46f), 0.2, "runD", 1.46f / 1.18f},
      {"up to run", walking(2.11f), 0.2, "run", 2.11f / 2.62f},
      {"run holds down to 1.95", walking(1.96f), 0.2, "run", NONE},
      {"below it runD", walking(1.94f), 0.2, "runD", NONE},
      {"runD holds down to 1.30", walking(1.31f), 0.2, "runD", NONE},
      {"below it walkD", walking(1.29f), 0.2, "walkD", NONE},
      {"walkD holds down to 0.65", walking(0.66f), 0.2, "walkD", NONE},
      {"below it walk", walking(0.64f), 0.2, "walk", NONE},
      {"slowest pace", walking(0.1f), 0.2, "walk", 0.4f},
      {"fast climbs the whole ladder in a frame", walking(6.0f), 0.2, "run", 2.2f},
      {"stopping", standing(), 0.2, "stand", 1.0f},
      {"the ladder starts again from its foot", walking(2.11f), 0.2, "run", NONE},
      {"swimming forward", swimming(0.8f, 0.0f), 0.2, "swimBreast", NONE},
      {"treading water", swimming(0.0f, 0.0f), 0.2, "swimTread", NONE},
      {"deep under, still", swimming(0.0f, 0.4f), 0.2, "swimBreast", NONE},
      {"out on the sand", standing(), 0.2, "stand", NONE},
  };
  for (const Row& r : rows) {
    s.pose(r.hero, r.dt);
    // The rig's own record and the player are both checked, because the rig could note a clip
    // without having started it; the pace is checked in the same way.
    EXPECT_EQ(s.rig->current_clip(), r.clip) << r.description;
    EXPECT_EQ(s.rig->player()->current_animation(), r.clip) << r.description;
    if (!std::isnan(r.scale)) {
      EXPECT_NEAR(s.rig->time_scale(), r.scale, 1e-4f) << r.description;
      EXPECT_NEAR(s.rig->player()->speed_scale(), r.scale, 1e-4f) << r.description;
    }
  }
}

TEST(DollRig, JumpTakesOffLandsAndFalls) {
  Stage s;
  ASSERT_TRUE(s.rig->ok());
  auto* player = s.rig->player();
  s.pose(standing(), 0.5);

  // Take-off: "jumpFlat" from 1.4 s at once, whatever the hold.
  s.pose(in_air(5.0f), 0.02);
  EXPECT_EQ(s.rig->current_clip(), "jumpFlat");
  // The clip is moved to the take-off and then advanced by the same frame, hence 1.4 + 0.02 = 1.42
  // s.
  EXPECT_NEAR(player->current_position_s(), DollRig::JC_LAUNCH + 0.02f, 1e-4f);
  s.pose(in_air(1.0f), 0.2);
  s.pose(in_air(-2.0f), 0.2);
  EXPECT_EQ(s.rig->current_clip(), "jumpFlat") << "falls no faster than 3.2 m/s";
  // Touch-down: on to 2.25 s, the rest at 2.5 times its pace.
  const float before = player->current_position_s();
  // The landing skips ahead to 2.25 s unless the clip is already past it. The pace fits the rest
  // of the clip into the landing phase: (3.0 - 2.25) / 0.3 = 2.5, so this step ends at 2.25 +
  // 0.125 * 2.5 = 2.5625 s.
  s.pose(standing(), 0.125);
  EXPECT_NEAR(player->current_position_s(), std::max(before, DollRig::JC_TOUCH) + 0.125f * 2.5f, 1e-3f);
  EXPECT_NEAR(s.rig->time_scale(), 2.5f, 1e-5f);
  // The time left goes 0.3, 0.175, 0.05 over the three landing frames and is used up on the
  // fourth, which stands.
  s.pose(standing(), 0.125);
  s.pose(standing(), 0.125);
  EXPECT_EQ(s.rig->current_clip(), "jumpFlat") << "the landing lasts 0.3 s";
  s.pose(standing(), 0.125);
  EXPECT_EQ(s.rig->current_clip(), "stand");

  // Walking off a ledge falls.
  s.pose(walking(1.0f), 0.5);
  // Leaving the ground without upward speed is no jump, so the landing phase is not armed either.
  s.pose(in_air(0.0f), 0.2);
  EXPECT_EQ(s.rig->current_clip(), "fall");
  s.pose(standing(), 0.5);
  EXPECT_EQ(s.rig->current_clip(), "stand") << "no landing after a plain fall";

  // A jump that falls fast turns to "fall" once the clip has run 0.1 s.
  s.pose(in_air(5.0f), 0.02);
  ASSERT_EQ(s.rig->current_clip(), "jumpFlat");
  // Falling at 4 m/s is past the 3.2 m/s limit from the first step on. The short steps show that
  // the jump clip still keeps its first 0.1 s and does not give way at once.
  const char* expected[] = {"jumpFlat", "jumpFlat", "fall"};
  for (const char* clip : expected) {
    s.pose(in_air(-4.0f), 0.04);
    EXPECT_EQ(s.rig->current_clip(), clip);
  }
}

TEST(DollRig, TheAnchorReadsTheHeadAfterThisFramesPlacementAndAnimation) {
  Stage s;
  ASSERT_TRUE(s.rig->ok());
  DollRig& rig = *s.rig;
  // A large step makes the anchor reach its target at once (k = 1).
  struct Frame {
    float rig_y;  // where the world puts the rig before posing
    HeroMotion hero;
    float head;  // where the head bone must be afterwards
  };
  // The head's target is the water height plus CHIN_OFF, 0.4 + 0.07 = 0.47 in the third row,
  // unless the clearance over the ground is higher, as with 0.53 in the fourth. The first two rows
  // differ only in placement and expect the same head height, so an offset kept from the frame
  // before would fail.
  const Frame frames[] = {
      {-0.8f, swimming(0.8f, 0.0f), 0.07f},
      {-0.5f, swimming(0.8f, 0.0f), 0.07f},
      {-2.0f, swimming(0.8f, 0.0f, 0.4f), 0.47f},
      // Over shallow ground the head keeps 0.53 m above it while moving, 0.99 m while still.
      {-0.2f, swimming(0.8f, 0.0f, 0.0f, 0.0f), 0.53f},
      {-0.2f, swimming(0.0f, 0.0f, 0.0f, 0.0f), 0.99f},
  };
  for (const Frame& f : frames) {
    rig.set_position({0.0f, f.rig_y, 0.0f});
    rig.pose(f.hero, 0.25);
    EXPECT_NEAR(head_y(rig), f.head, 1e-3f) << "placed at " << f.rig_y;
    // The offset is added to the rig's own position, not to the doll's, so the world has to place
    // the rig again before the next frame.
    EXPECT_NEAR(rig.position().y, f.rig_y + rig.anchor_offset(), 1e-5f);
  }
  // Out of the water the offset eases back to 0.
  rig.set_position({0.0f, 0.0f, 0.0f});
  rig.pose(standing(), 0.25);
  EXPECT_FLOAT_EQ(rig.anchor_offset(), 0.0f);
  EXPECT_FLOAT_EQ(rig.position().y, 0.0f);
}

TEST(DollRig, TheDivePitchFollowsTheSinkingAndForgetsTheLastDepthOutOfTheWater) {
  Stage s;
  ASSERT_TRUE(s.rig->ok());
  DollRig& rig = *s.rig;
  struct Row {
    const char* description;
    HeroMotion hero;
    float pitch;
  };
  // The pitch is atan2 of the sinking speed over the forward speed, with 0.6 standing in at rest,
  // and stops at 1.2. From 0 to 0.2 m in 0.1 s is 2 m/s, and atan2(2, 0.6) = 1.28 is cut to 1.2.
  // In the last row a remembered depth of 2 m would read as rising at 18 m/s and tip the doll up.
  const Row rows[] = {
      {"floating", swimming(0.0f, 0.0f), 0.0f},
      {"sinking at 2 m/s tips the front down", swimming(0.0f, 0.2f), 1.2f},
      {"sinking at 1 m/s", swimming(0.0f, 0.3f), std::atan2(1.0f, 0.6f)},
      {"rising while swimming fast", swimming(1.5f, 0.25f), std::atan2(-0.5f, 1.5f)},
      {"held deep", swimming(0.0f, 2.0f), 1.2f},
      {"held there", swimming(0.0f, 2.0f), 0.0f},
      {"out of the water", walking(1.0f), 0.0f},
      {"standing", standing(), 0.0f},
      {"back in, shallower: no sinking speed from the last swim", swimming(0.0f, 0.2f), 0.0f},
  };
  for (const Row& r : rows) {
    rig.set_position({0.0f, 0.0f, 0.0f});
    rig.pose(r.hero, 0.1);  // k = 1
    EXPECT_NEAR(rig.dive_pitch(), r.pitch, 1e-4f) << r.description;
    // The pitch is on the doll inside the rig, so the heading that the world gives the rig is left
    // alone. The doll faces +Z, and a pitch of 1.2 takes its front to a height of -0.93.
    const glm::vec3 front = rig.doll()->rotation() * glm::vec3(0, 0, 1);
    EXPECT_NEAR(front.y, -std::sin(r.pitch), 1e-4f) << r.description;
  }
}

TEST(DollRig, SpeakingCyclesTheMouthWithRests) {
  Stage s;
  ASSERT_TRUE(s.rig->ok());
  Face* face = s.rig->face();
  ASSERT_NE(face, nullptr);
  s.rig->speak(true);
  std::vector<int> shown;
  std::vector<double> at;
  // No viseme has this number, so the shape on the very first frame is logged as a change.
  int last = -100;
  // Two groups of five shapes and a rest take 2 * (5 * 0.11 + 0.12) = 1.34 s, so 1.6 s covers all
  // twelve entries.
  for (int frame = 0; frame < 160; ++frame) {
    s.pose(standing(), 0.01);
    if (face->viseme() != last) {
      last = face->viseme();
      shown.push_back(last);
      at.push_back(frame * 0.01);
    }
  }
  // A, O, E, M, A, rest, U, E, M, A, O, rest: five shapes of 0.11 s, then 0.12 s of rest.
  const std::vector<int> want = {MOUTH_A, MOUTH_O, MOUTH_E,    MOUTH_FLAT, MOUTH_A, NO_VISEME,
                                 MOUTH_O, MOUTH_E, MOUTH_FLAT, MOUTH_A,    MOUTH_O, NO_VISEME};
  // Fatal, because the next line steps twelve entries into the list. A rest uses up no viseme: the
  // second group goes on with "U", shown as MOUTH_O, and wraps round to "A" after the eighth.
  ASSERT_GE(shown.size(), want.size());
  EXPECT_EQ(std::vector<int>(shown.begin(), shown.begin() + 12), want);
  EXPECT_DOUBLE_EQ(at[0], 0.0) << "the first shape on the first frame";
  // A change can only be seen on a frame, so the tolerance is slightly more than one 0.01 s step.
  EXPECT_NEAR(at[1] - at[0], 0.11, 0.011);
  EXPECT_NEAR(at[6] - at[5], 0.12, 0.011);
  s.rig->speak(false);
  // Read without a pose() in between: turning speech off resets the mouth itself.
  EXPECT_EQ(face->viseme(), NO_VISEME);
}

// Plays the current clip to its end and one frame more, standing.
void finish_clip(Stage& s) {
  // The limit of 400 steps, 20 s, ends the loop when a looping clip such as "stand" is playing.
  // The extra frame after it is the one in which the rig picks what follows.
  for (int i = 0; i < 400 && s.rig->player()->is_playing(); ++i)
    s.pose(standing(), 0.05);
  s.pose(standing(), 0.05);
}

TEST(DollRig, LivelyTalkFollowsAtOnceAndNeverRepeats) {
  Stage s({{"items", {"tee", "pants", "shoes"}}, {"hair", "bob"}, {"talk", "lively"}});
  ASSERT_TRUE(s.rig->ok());
  // A fixed seed makes the draws the same on every run.
  s.rig->set_seed(7);
  s.rig->speak(true);
  s.pose(standing(), 0.05);
  const std::set<std::string> lively = {"talkA", "talkB", "talkC", "talkD", "talkE", "talkF"};
  std::string previous = s.rig->current_clip();
  ASSERT_TRUE(lively.contains(previous)) << previous;
  for (int n = 0; n < 6; ++n) {
    finish_clip(s);
    // A copy is needed: current_clip() returns a reference to the rig's own string, which would
    // change along with the clip and make the comparison with `previous` meaningless.
    const std::string now = s.rig->current_clip();
    EXPECT_TRUE(lively.contains(now)) << now;
    EXPECT_NE(now, previous);
    previous = now;
  }
  // Walking interrupts talking; stopping speech ends it.
  s.pose(walking(1.0f), 0.2);
  EXPECT_EQ(s.rig->current_clip(), "walkD");
  s.rig->speak(false);
  s.pose(standing(), 0.2);
  EXPECT_EQ(s.rig->current_clip(), "stand");
}

TEST(DollRig, ExplainingPausesBetweenClipsAndPointsOnce) {
  Stage s({{"items", {"tee", "pants", "shoes"}}, {"hair", "bob"}, {"talk", "explain"}});
  ASSERT_TRUE(s.rig->ok());
  s.rig->speak(true);
  s.pose(standing(), 0.05);
  ASSERT_FALSE(s.rig->talk_clip().empty());
  finish_clip(s);
  EXPECT_TRUE(s.rig->talk_clip().empty()) << "a pause follows the clip";
  // Starts at 1 because the extra frame in finish_clip already belongs to the pause.
  int paused_frames = 1;
  while (s.rig->talk_clip().empty() && paused_frames < 100) {
    s.pose(standing(), 0.05);
    ++paused_frames;
  }
  // The pause is drawn between 0.4 and 1.4 s but counted in whole frames, so the upper bound
  // allows two frames more and the lower one only rounding.
  EXPECT_GE(paused_frames * 0.05, 0.4 - 1e-6);
  EXPECT_LE(paused_frames * 0.05, 1.4 + 0.1);
  s.rig->speak(false);

  EXPECT_FALSE(s.rig->point("up"));
  // Only queues the gesture; the pose() below starts it. Speech is off by now, so pointing does
  // not depend on the doll talking.
  ASSERT_TRUE(s.rig->point("right"));
  s.pose(standing(), 0.2);
  EXPECT_EQ(s.rig->current_clip(), "explainC");
  finish_clip(s);
  EXPECT_EQ(s.rig->current_clip(), "stand") << "back to standing without waiting";
}

TEST(DollRig, PointingNeedsATalkSet) {
  Stage s;
  ASSERT_TRUE(s.rig->ok());
  EXPECT_FALSE(s.rig->point("left"));
  // Never started and not in a tree, so it has no player; point() has to refuse before using one.
  DollRig unbuilt;
  EXPECT_FALSE(unbuilt.point("left"));
}

TEST(DollRig, FillLightsShineFromAboveBelowAndBothSides) {
  struct Case {
    float up, down, side;
  };
  // The first row holds the default arguments of add_fill_lights, the second the energies a rig
  // has in its own fields.
  const Case cases[] = {{0.11f, 0.06f, 0.06f}, {0.11f, 0.09f, 0.06f}};
  for (const Case& c : cases) {
    Node3D parent("Parent");
    // The parent is turned so that directions in its frame differ from world directions; otherwise
    // side lights fixed to the world would pass too.
    parent.set_rotation(glm::angleAxis(1.0f, glm::vec3(0, 1, 0)));
    auto* mesh = parent.add_child(std::make_unique<qv::scene3d::MeshInstance3D>("Mesh"));
    DollRig::add_fill_lights(parent, parent, c.up, c.down, c.side);
    EXPECT_EQ(mesh->layers(), 3u);
    std::vector<qv::scene3d::DirectionalLight3D*> lights;
    for (const auto& child : parent.children()) {
      if (auto* l = dynamic_cast<qv::scene3d::DirectionalLight3D*>(child.get())) lights.push_back(l);
    }
    ASSERT_EQ(lights.size(), 4u);
    // The directions in which the light travels, in the order the lights are added: from above,
    // from below, then the two sides, each tilted slightly downwards. The energies below follow
    // the same order.
    const glm::vec3 toward[] = {{0, -1, 0},
                                {0, 1, 0},
                                glm::normalize(glm::vec3(1, -0.2f, 0)),
                                glm::normalize(glm::vec3(-1, -0.2f, 0))};
    const float energy[] = {c.up, c.down, c.side, c.side};
    for (std::size_t i = 0; i < 4; ++i) {
      // The value 2 is the bit of layer 2, so these lights reach only meshes that carry it.
      EXPECT_EQ(lights[i]->cull_mask(), 2u);
      EXPECT_EQ(lights[i]->shadows(), qv::scene3d::Shadows::Off);
      EXPECT_FLOAT_EQ(lights[i]->energy(), energy[i]);
      // In the parent's frame: the side lights turn with it.
      const glm::vec3 local = glm::inverse(parent.rotation()) * lights[i]->forward();
      EXPECT_NEAR(glm::distance(local, toward[i]), 0.0f, 1e-4f) << i;
    }
    EXPECT_EQ(lights[0]->color(), qv::render::Color::from_hex("bfe0ff"));
    EXPECT_EQ(lights[1]->color(), qv::render::Color::from_hex("d8c39a"));
  }
}

}  // namespace
}  // namespace qavrin::doll
