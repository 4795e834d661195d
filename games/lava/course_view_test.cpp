/*
 * Checks the built scene by reading transforms, colours and node properties, with no picture
 * taken. Two small hand-made levels, one with a crater and one without, feed a Scene, which builds
 * a CourseView under its own tree. The first tests cover what build() lays out and how it follows
 * the lava. The dressing tests add a LiveHost to the same tree, start one attach method and run
 * the tree until its result shows or a time limit ends. Time passes just when a test steps the
 * tree, and the crater's lava rises just when a test calls update_hazard().
 */
#include "games/lava/course_view.h"

#include <gtest/gtest.h>

#include <glm/geometric.hpp>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "engine/core/scene_tree.h"
#include "engine/io/files.h"
#include "engine/render/srgb.h"
#include "games/lava/crater/crater_build.h"
#include "games/lava/test_live_host.h"
#include "kit/lava_view.h"
#include "kit/live.h"

namespace qavrin::lava {
namespace {

namespace fs = std::filesystem;
using qv::Json;
using qv::scene3d::MeshInstance3D;
using qv::scene3d::Node3D;
using test_live::LiveHost;

// The resting lava height that every scene here is built with; the expected column heights and the
// halfway point of the covering are worked out from it.
constexpr float LAVA = -0.45f;

CourseStone stone(float x, float y, float z, float r, std::string kind = {}, std::string seg = {}) {
  CourseStone s;
  s.x = x, s.y = y, s.z = z, s.r = r;
  s.kind = std::move(kind), s.seg = std::move(seg);
  return s;
}

// A road run of three stones, two plain stones (one tall), the crater's entry, two ledges and an exit.
CourseLevel crater_level() {
  // The tests name stones by index: 0 to 2 are the road, 3 and 4 plain, 5 the entry, 6 and 7 the
  // ledges, 8 the exit. Inserting a stone shifts the ones after it.
  CourseLevel level;
  level.stones = {stone(0, 0, 0, 1.2f, "path", "start"),
                  stone(0, 0, 3, 1.2f, "path", "start"),
                  stone(0, 0.2f, 6, 1.2f, "path", "start"),
                  stone(0, 0.5f, 9, 1),
                  stone(0, 2.55f, 12, 1),
                  stone(0, 0.1f, 20, 1.4f, "checkpoint"),
                  stone(0, 1.0f, 25, 1, "ledge"),
                  stone(0, 1.9f, 27, 1, "ledge"),
                  stone(0, 19.54f, 30, 0.7f, "exit")};
  // The crater's origin is at height 0, so heights above it and world heights are the same numbers
  // in these tests.
  level.stones[5].place = CraterPlace{0, 0, 30, 0.3f};
  level.goal = 8;
  level.hazard = HazardRule{0.5f, 1.0f, false};
  level.crater_entry = 5;
  return level;
}

// Has neither path stones nor a crater, so it gets no road strip and no pool, but does get the
// portal behind its goal.
CourseLevel plain_level() {
  CourseLevel level;
  level.stones = {stone(0, 0, 0, 1.5f), stone(0, 0.3f, 3, 1), stone(0, 0.6f, 6, 1), stone(0, 0.5f, 9, 1.5f)};
  level.goal = 3;
  return level;
}

// `view` is initialised from `tree`, so `tree` must stay declared before it. The constructor
// checks the build with EXPECT, since ASSERT contains a return that a constructor does not allow.
struct Scene {
  qv::SceneTree tree;
  CourseView* view = tree.root()->add_child(std::make_unique<CourseView>());
  explicit Scene(const CourseLevel& level) { EXPECT_TRUE(view->build(level, LAVA)); }
  // Null both when no child has the name and when the child is not a 3D node.
  Node3D* node(std::string_view name) const { return dynamic_cast<Node3D*>(view->find_child(name)); }
};

// glm stores matrices by column, and the fourth column holds the position.
glm::vec3 translation(const glm::mat4& m) {
  return glm::vec3(m[3]);
}

TEST(CourseView, DrawsAColumnForEveryVisibleStoneReachingUnderTheLava) {
  Scene s(crater_level());
  CourseView& v = *s.view;
  ASSERT_TRUE(v.stone_mmi);
  // Road bodies 0 and 1 lie under the strip; the ledges and the exit are the crater model's.
  std::set<int> drawn;
  for (int i = 0; i < v.stone_count(); ++i) {
    if (v.inst_map[i].set) drawn.insert(i);
  }
  // Stone 2 ends the road run and still has its column, unlike the two road stones before it.
  EXPECT_EQ(drawn, (std::set<int>{2, 3, 4, 5}));
  EXPECT_EQ(v.stone_mmi->count(), 4u);
  ASSERT_TRUE(v.road_node);
  struct Case {
    int stone;
    float height;  // of the column
  };
  const Case cases[] = {
      {3, 1.7f},                 // 0.95 above the lava: the plain column
      {4, 2.55f - LAVA + 0.4f},  // 3.0 above: stretched to reach 0.4 under the lava
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "stone " << k.stone);
    const CourseView::InstRef& ref = v.inst_map[k.stone];
    const glm::mat4& m = ref.set->transform(ref.index);
    // The length of the second column is the vertical scale. Stone 3 needs 0.95 + 0.4 = 1.35 m and
    // keeps the full 1.7 at scale 1; stone 4 needs 3.4 m, a scale of 2.
    const float fy = glm::length(glm::vec3(m[1]));
    EXPECT_NEAR(fy * CourseView::COLUMN_H, k.height, 1e-4f);
    // A column's origin is at its middle, so its top lies half its stretched height above the
    // position.
    EXPECT_NEAR(translation(m).y + 0.5f * fy * CourseView::COLUMN_H, v.sy[k.stone], 1e-4f) << "its top";
    EXPECT_NEAR(glm::length(glm::vec3(m[0])), v.sr[k.stone], 1e-5f);
  }
}

TEST(CourseView, TheStartIsGreenAndTheGoalPaleAndTheStartWinsWhenTheyAreOne) {
  auto col = [](const char* hex) {
    // Hex colours are sRGB while the instance colours are linear, so the expected value is
    // converted before the comparison.
    const qv::render::Color c = qv::render::srgb_to_linear(qv::render::Color::from_hex(hex));
    return glm::vec4(c.r, c.g, c.b, 1);
  };
  // With goal 0 the first stone is both start and goal, and it must keep the start's green.
  for (int goal : {3, 0}) {
    SCOPED_TRACE(testing::Message() << "goal " << goal);
    CourseLevel level = plain_level();
    level.goal = goal;
    Scene s(level);
    const auto& map = s.view->inst_map;
    auto color_of = [&](int i) { return map[i].set->color(map[i].index); };
    EXPECT_EQ(color_of(0), col("8ec28a"));
    if (goal == 3) {
      EXPECT_EQ(color_of(3), col("e9d9b0"));
    }
    EXPECT_NE(color_of(1), color_of(2)) << "plain stones vary in tone";
  }
}

TEST(CourseView, APortalStandsBehindTheGoalOnlyWithoutACrater) {
  Scene plain(plain_level());
  Node3D* exit = plain.node("Exit");
  ASSERT_NE(exit, nullptr);
  // The goal stone lies at z 9 with radius 1.5, so the portal stands 0.12 m beyond its far edge,
  // at the height of its top.
  EXPECT_NEAR(exit->position().z, 9 + 1.5f + 0.12f, 1e-5f);
  EXPECT_FLOAT_EQ(exit->position().y, 0.5f);
  EXPECT_FALSE(plain.view->pool) << "no crater, no pool disc";
  Scene crater(crater_level());
  EXPECT_EQ(crater.node("Exit"), nullptr);
  ASSERT_TRUE(crater.view->pool);
  // The disc exists from the build on but stays hidden while the lava has not risen.
  EXPECT_FALSE(crater.view->pool->is_visible());
  // The pulse runs without a portal too.
  crater.tree.step(0.1);
  plain.tree.step(0.1);
  EXPECT_GT(plain.view->exit_lamp->energy(), 2.0f);
}

TEST(CourseView, TheFallbackPoolShowsTheRisingLavaAndTheStonesGlowWhereItReaches) {
  Scene s(crater_level());
  CourseView& v = *s.view;
  ASSERT_TRUE(v.hazard);
  // Someone on the first ledge wakes the lava; it rises at 0.5 m/s up to a metre under them.
  std::vector<HazardPlayer> on_ledge = {{0, 1.0f, 25, true, 6, std::nullopt}};
  struct Case {
    float seconds;
    bool shown;
  };
  float risen = 0;
  // The two cases run on one scene, so their times add up. At 0.5 m/s the lava has risen 0.02 m
  // after the first, under the 0.03 m limit, and 0.12 m after the second.
  for (const Case& k : {Case{0.04f, false}, Case{0.2f, true}}) {
    SCOPED_TRACE(testing::Message() << k.seconds << " s");
    // The small margin keeps rounding in the summed float from adding one step too many.
    for (float t = 0; t < k.seconds - 1e-6f; t += 0.01f)
      v.update_hazard(0.01f, on_ledge);
    risen = v.hazard->level;
    EXPECT_EQ(v.pool->is_visible(), k.shown) << "shown once 0.03 m over the course's lava";
    const glm::vec4* glow = v.stone_mat->param_as<glm::vec4>("crater_lava");
    ASSERT_NE(glow, nullptr);
    EXPECT_FLOAT_EQ(glow->w, risen) << "the glow follows the crater's lava";
    EXPECT_FLOAT_EQ(v.drawn_crater_lava(), risen);
    // The course model's own answer at the ledge must match the drawn surface, or a player would
    // fall through visible lava or burn above it.
    EXPECT_FLOAT_EQ(v.drop_at(0, 25), risen);
  }
  // The disc is drawn 0.02 m above the lava's level, and its radius stays 0.1 m inside the
  // crater's wall.
  EXPECT_NEAR(v.pool->position().y, risen + 0.02f, 1e-5f);
  EXPECT_FLOAT_EQ(v.pool->scale().x, CraterBuild::surface_r(risen) - 0.1f);
  // Up near the cone's top the inner radius narrows, but the disc never goes under 0.5 m.
  v.hazard->rate = 1000;
  // A climber at 30 m would let the lava rise to 29 m, and the rate of 1000 covers that in one
  // step, so the upper limit is what stops it.
  std::vector<HazardPlayer> high = {{0, 30, 30, true, 8, std::nullopt}};
  v.update_hazard(1, high);
  EXPECT_GE(v.pool->scale().x, 0.5f);
  EXPECT_FLOAT_EQ(v.hazard->level, LAVA_MAX) << "the kill height stops where the drawn lava does";
}

TEST(CourseView, CoveringRaisesThePlaneAndTheGlowAndAFallSplashesAtTheRisenSurface) {
  Scene s(plain_level());
  CourseView& v = *s.view;
  // cover_behind() returns the height the lava will rise to, not the height it has now; the plane
  // gets there over the following frames.
  EXPECT_FLOAT_EQ(v.cover_behind(2), 0.2f) << "the top ahead (0.5) less the margin";
  // The plane moves from -0.45 to 0.2, whose middle is -0.125. The condition is never true, so the
  // full 1.25 s run in steps of 0.05 s.
  s.tree.run_until([] { return false; }, 1.25, 0.05);
  EXPECT_NEAR(v.lava->position().y, -0.125f, 1e-4f) << "halfway up";
  EXPECT_NEAR(v.glow_lava_y(), -0.125f, 1e-4f) << "and the stones' glow with it";
  // Together with the first run this makes 3.25 s, past the end of the rise, so the exact final
  // height can be expected.
  s.tree.run_until([] { return false; }, 2.0, 0.05);
  EXPECT_FLOAT_EQ(v.base_y, 0.2f);
  EXPECT_FLOAT_EQ(v.lava->position().y, 0.2f);
  EXPECT_FLOAT_EQ(v.glow_lava_y(), 0.2f);
  v.follow(4, 7);
  // follow() moves the plane in x and z alone; the height must stay at the risen lava.
  EXPECT_LT(glm::distance(v.lava->position(), glm::vec3(4, 0.2f, 7)), 1e-5f);
  v.splash_at(1, 2);
  ASSERT_TRUE(v.splash);
  // The splash takes its height from the covered surface, not from the height the level was built
  // with.
  EXPECT_FLOAT_EQ(v.splash->position().y, 0.2f);
  EXPECT_TRUE(v.splash->is_visible());
  s.tree.step(0.02);
  EXPECT_EQ(v.splash->alive_count(), 24);
}

TEST(CourseView, SunkStonesMoveTheirColumnsOnceAndTheRoadIsLaidAgain) {
  CourseLevel level = crater_level();
  level.stones.insert(level.stones.begin() + 5, stone(0, -0.2f, 15, 1));  // too low to raise the lava over
  level.stones[6].place = CraterPlace{0, 0, 30, 0.3f};
  // Entry and goal are indices, so both go up by one after the insertion: 5 becomes 6 and 8
  // becomes 9.
  level.crater_entry = 6;
  level.goal = 9;
  Scene s(level);
  CourseView& v = *s.view;
  // Kept for its address, which is compared with the new strip's below; the old node is not used
  // again.
  MeshInstance3D* road = v.road_node.get();
  ASSERT_NE(road, nullptr);
  v.cover_behind(4);
  // The second call reaches past stone 3 again. A stone sunk twice would lie at 0.5 - 2 * SINK_M
  // and fail the check below.
  v.cover_behind(5);
  const CourseView::InstRef& ref = v.inst_map[3];
  const glm::mat4& m = ref.set->transform(ref.index);
  const float fy = glm::length(glm::vec3(m[1]));
  EXPECT_FLOAT_EQ(v.sy[3], 0.5f - Course::SINK_M);
  // The model's height and the drawn column have to move together, so the top is worked out again
  // from the instance's transform.
  EXPECT_NEAR(translation(m).y + 0.5f * fy * CourseView::COLUMN_H, v.sy[3], 1e-4f);
  ASSERT_TRUE(v.road_node);
  EXPECT_NE(v.road_node.get(), road) << "a new strip from the sunk tops";
  EXPECT_EQ(v.find_child("Road")->name(), "Road");
}

TEST(CourseViewDressing, TheStudiosCraterTakesTheCraterStonesAndItsPoolJoinsTheLavaQuality) {
  Scene s(crater_level());
  LiveHost host;
  Live* live = host.start(*s.tree.root());
  CourseView& v = *s.view;
  // Read before the crater is attached, so the test can see that its lava adds exactly one
  // material.
  const std::size_t lava_materials = v.lava_view->material_count();
  v.attach_crater(live);
  ASSERT_TRUE(s.tree.run_until([&] { return v.crater_loaded(); }, 5));
  // One request for each entry of CRATER_PIECES.
  EXPECT_EQ(host.fetched.size(), 13u);
  Node3D* crater = s.node("Crater");
  ASSERT_NE(crater, nullptr);
  EXPECT_EQ(crater->position(), glm::vec3(0, 0, 30));
  EXPECT_EQ(s.node("CraterStones"), nullptr);
  EXPECT_EQ(s.node("Exit"), nullptr);
  EXPECT_EQ(v.lava_view->material_count(), lava_materials + 1);
  // The drawn lava and the lava that kills agree all the way up.
  std::vector<HazardPlayer> climbing = {{0, 30, 30, true, 8, std::nullopt}};
  // At 4 m/s each pass of 0.5 s raises the lava by up to 2 m, so the comparison is made at many
  // heights on the way up.
  v.hazard->rate = 4;
  for (int i = 0; i < 12; ++i) {
    v.update_hazard(0.5f, climbing);
    EXPECT_NEAR(v.drawn_crater_lava(), v.drop_at(0, 30), 1e-4f) << "at " << v.hazard->level;
  }
  // The model now draws the lava, so the fallback disc must stay hidden even though the lava has
  // risen.
  EXPECT_FALSE(v.pool->is_visible());
}

TEST(CourseViewDressing, AMissingOrBrokenCraterPieceFallsBackToColumnsAndAPortal) {
  // `unlisted` is an asset left out of the manifest, `broken` one whose file is replaced by
  // `broken_bytes`; empty bytes stand for a file the host does not have. `fetched` is the number
  // of requests expected before the attempt ends.
  struct Case {
    const char* what;
    bool offline;
    std::string unlisted, broken, broken_bytes;
    std::size_t fetched;
  };
  // The counts follow the order of CRATER_PIECES. The cone is fourth and has no address, so three
  // requests were made; ledge-m is seventh and its own request counts; a piece that does not parse
  // is noticed after all 13 have arrived.
  const Case cases[] = {
      {"offline", true, "", "", "", 0},
      {"a piece not in the manifest", false, "prop/lava-crater-cone", "", "", 3},
      {"a piece the host does not have", false, "", "prop/lava-ledge-m", "", 7},
      {"a piece that does not parse", false, "", "prop/lava-vent-rim", "glTF but not really", 13},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Scene s(crater_level());
    LiveHost host;
    if (!k.unlisted.empty()) host.unlisted.insert(k.unlisted);
    if (!k.broken.empty()) host.broken[k.broken] = k.broken_bytes;
    Live* live = host.start(*s.tree.root());
    // Has to come before the attach call, which reads the client's state as it starts.
    live->set_offline(k.offline);
    CourseView& v = *s.view;
    v.attach_crater(live);
    s.tree.run_until([&] { return v.find_child("CraterStones") != nullptr; }, 5);
    EXPECT_FALSE(v.crater_loaded());
    EXPECT_EQ(host.fetched.size(), k.fetched) << "no piece after the one that failed";
    Node3D* columns = s.node("CraterStones");
    ASSERT_NE(columns, nullptr);
    // The two ledges and the exit have no instance while the crater model is expected; the
    // fallback must give each of them one.
    for (int i : {6, 7, 8}) {
      EXPECT_TRUE(v.inst_map[i].set) << "crater stone " << i << " is drawn";
    }
    Node3D* exit = s.node("Exit");
    ASSERT_NE(exit, nullptr);
    EXPECT_EQ(exit->position(), glm::vec3(0, EXIT_TOP_Y, 30 - 3.5f));
  }
}

TEST(CourseViewDressing, RocksTakeTheColumnsPlacesByVariantOrNotAtAll) {
  {
    Scene s(crater_level());
    LiveHost host;
    Live* live = host.start(*s.tree.root());
    CourseView& v = *s.view;
    v.attach_rock_stones(live);
    ASSERT_TRUE(s.tree.run_until([&] { return !v.rock_nodes.empty(); }, 5));
    EXPECT_FALSE(v.stone_node->is_visible());
    struct Case {
      int stone;
      std::string node;  // the rock set it is drawn by
    };
    // Stone 2 is the start run's drawn end; (5 i + i / 3) mod 3 picks the variant.
    const Case cases[] = {{2, "Rocks_lava-stone-start_1"},
                          {3, "Rocks_lava-stone_1"},
                          {4, "Rocks_lava-stone_0"},
                          {5, "Rocks_lava-stone_2"}};
    for (const Case& k : cases) {
      SCOPED_TRACE(testing::Message() << "stone " << k.stone);
      const CourseView::InstRef& ref = v.inst_map[k.stone];
      // The flag shows that the map points at a rock copy and not at the hidden column.
      ASSERT_TRUE(ref.rock);
      auto* node = dynamic_cast<MeshInstance3D*>(v.find_child(k.node));
      ASSERT_NE(node, nullptr);
      EXPECT_EQ(node->instances(), ref.set);
      // A rock's origin is at its top, so its position equals the stone's height with no half
      // height to add, unlike a column's.
      EXPECT_NEAR(translation(ref.set->transform(ref.index)).y, v.sy[k.stone], 1e-5f) << "origin at the top";
    }
    EXPECT_EQ((5 * 6 + 6 / 3) % 3, 2) << "stone 6 would take c";
  }
  {
    Scene s(crater_level());
    LiveHost host;
    // The start rock is fetched second, so the common rock has already loaded when this one fails;
    // even so, no rock may appear.
    host.broken["prop/lava-stone-start"] = "";
    Live* live = host.start(*s.tree.root());
    s.view->attach_rock_stones(live);
    // Nothing appears that could be waited for, so the tree runs a fixed time before the absence
    // is checked.
    s.tree.run_until([] { return false; }, 0.5);
    EXPECT_TRUE(s.view->rock_nodes.empty());
    EXPECT_TRUE(s.view->stone_node->is_visible()) << "the columns stay";
    EXPECT_FALSE(s.view->inst_map[3].rock);
  }
}

TEST(CourseViewDressing, TheRoadTakesItsTextureCurbsAndPillarsOnlyWhereThereIsARoad) {
  Scene s(crater_level());
  LiveHost host;
  Live* live = host.start(*s.tree.root());
  CourseView& v = *s.view;
  v.attach_road_assets(live);
  ASSERT_TRUE(s.tree.run_until([&] { return !v.road_extras.empty(); }, 5));
  auto* top = v.road_node->surface_override_material(0);
  ASSERT_NE(top, nullptr);
  EXPECT_TRUE(top->has_param("u_albedo_tex"));
  EXPECT_EQ(v.road_node->surface_override_material(1), nullptr) << "the walls keep their plain material";
  std::size_t curbs = 0, pillars = 0;
  for (const auto& extra : v.road_extras) {
    // A node whose name begins with "Curbs_" counts as curbs, any other as pillars; the instances
    // are summed because each variant has a node of its own.
    const std::string& name = extra->name();
    (name.rfind("Curbs_", 0) == 0 ? curbs : pillars) += extra->instances()->count();
  }
  // The run from z 0 to 6 (and 0.2 up) is 6.003 m long: 7 samples a metre apart, 2 five metres apart.
  EXPECT_EQ(curbs, 14u);
  EXPECT_EQ(pillars, 2u);

  Scene bare(plain_level());
  LiveHost host2;
  Live* live2 = host2.start(*bare.tree.root());
  bare.view->attach_road_assets(live2);
  bare.tree.run_until([] { return false; }, 0.5);
  EXPECT_TRUE(bare.view->road_extras.empty());
  // Without a road strip the method returns before its first request, so the host sees none.
  EXPECT_TRUE(host2.fetched.empty());
}

}  // namespace
}  // namespace qavrin::lava
