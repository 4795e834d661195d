#include "kit/world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "engine/core/scene_tree.h"
#include "engine/render/srgb.h"
#include "kit/test_island.h"

namespace qavrin {
namespace {

std::shared_ptr<const Qtrn> island() {
  static const std::shared_ptr<const Qtrn> field = [] {
    auto q = Qtrn::from_bytes(test_island::make_island(65, 64).bytes());
    EXPECT_TRUE(q.has_value());
    return q ? *q : nullptr;
  }();
  return field;
}

class WorldTest : public testing::Test {
 protected:
  World* make(WorldDef def) {
    world = tree.root()->add_child(std::make_unique<World>("StartWorld"));
    auto built = world->setup(std::move(def));
    EXPECT_TRUE(built.has_value()) << (built ? "" : built.error().message);
    return world;
  }
  static WorldDef plain() {
    WorldDef def;
    def.field = island();
    def.spawn = {-20.0f, 0.0f, -1.5707963f};
    return def;
  }

  qv::SceneTree tree;
  World* world = nullptr;
};

TEST_F(WorldTest, SetupBuildsEveryPartInOrder) {
  make(plain());
  std::vector<std::string> names;
  for (const auto& child : world->children())
    names.push_back(child->name());
  const std::vector<std::string> expected = {"Sun", "Fill", "Env", "Ground", "Sea"};
  ASSERT_GE(names.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 5), expected);
  ASSERT_NE(world->camera(), nullptr);
  EXPECT_EQ(world->camera()->name(), "Camera");
  EXPECT_NEAR(world->camera()->fov_y(), 58.0f * 3.14159265f / 180.0f, 1e-5);
  EXPECT_FLOAT_EQ(world->camera()->near(), 0.08f);
  EXPECT_FLOAT_EQ(world->camera()->far(), 700.0f);
  // No live client: neither sounds nor a display pass on this renderer.
  EXPECT_EQ(world->find_child("Sfx"), nullptr);
  EXPECT_EQ(world->post_rect(), nullptr);
  EXPECT_EQ(world->overlay_alpha(), 0.0f);
}

TEST_F(WorldTest, RefusesASecondSetupAndADefinitionWithoutTerrain) {
  World* bare = tree.root()->add_child(std::make_unique<World>());
  EXPECT_FALSE(bare->setup(WorldDef{}).has_value());
  make(plain());
  EXPECT_FALSE(world->setup(plain()).has_value());
}

TEST_F(WorldTest, EnvironmentTakesTheWorldPalette) {
  WorldDef def = plain();
  def.shadow_size = 2048;
  def.fog_density = 0.01f;
  make(std::move(def));
  WorldEnv& env = world->env();
  ASSERT_NE(env.sun(), nullptr);
  ASSERT_NE(env.fill(), nullptr);
  ASSERT_NE(env.environment(), nullptr);
  EXPECT_EQ(env.sun()->shadows(), qv::scene3d::Shadows::On);
  EXPECT_EQ(env.fill()->shadows(), qv::scene3d::Shadows::Off);
  // The sun shines from SUN_DIR toward the ground.
  const glm::vec3 toward = glm::normalize(WorldEnv::SUN_DIR);
  EXPECT_NEAR(glm::dot(env.sun()->forward(), -toward), 1.0f, 1e-4);
  EXPECT_NEAR(glm::dot(env.fill()->forward(), glm::normalize(WorldEnv::FILL_DIR)), 1.0f, 1e-4);
  EXPECT_EQ(world->render_settings().shadow_map_size, 2048);
  EXPECT_FLOAT_EQ(world->render_settings().shadow_distance, 30.0f);
  EXPECT_FLOAT_EQ(env.fog_density, 0.01f);
  EXPECT_EQ(env.fog_ground, qv::render::linear_rgb(qv::render::Color::from_hex("c4e4f6")));

  const qv::render::Environment& e = *env.environment();
  EXPECT_EQ(e.background, qv::render::Background::Sky);
  EXPECT_EQ(e.fog, qv::render::Fog::Off);
  EXPECT_EQ(e.tone_mapping, qv::render::ToneMapping::Aces);
  EXPECT_FLOAT_EQ(e.exposure, 0.93f);
  EXPECT_FLOAT_EQ(e.white, 16.0f);
  // bfe0ff blended 45 % toward d8c39a, as written.
  EXPECT_NEAR(e.ambient_color.r, (0xbf + 0.45f * (0xd8 - 0xbf)) / 255.0f, 1e-5);
  EXPECT_NEAR(e.ambient_color.b, (0xff + 0.45f * (0x9a - 0xff)) / 255.0f, 1e-5);

  // The compatibility renderer's environment: linear at the display exposure.
  const qv::render::Environment compat = WorldEnv::make_environment(env.sky(), true);
  EXPECT_EQ(compat.tone_mapping, qv::render::ToneMapping::Linear);
  EXPECT_FLOAT_EQ(compat.exposure, 0.5f);
}

TEST_F(WorldTest, FixedTimeHoldsTheClock) {
  make(plain());
  world->fixed_time = 100.0;
  for (int i = 0; i < 5; ++i) {
    tree.step(1.0 / 30);
    EXPECT_EQ(world->clock(), 100.0);
  }
  world->fixed_time = -1.0;
  tree.step(0.5);
  EXPECT_DOUBLE_EQ(world->clock(), 100.5);
}

// The camera is under water below the wave surface less 0.05 m; the overlay eases toward 0.5 by 8 dt a
// frame, and snaps there while paused.
TEST_F(WorldTest, UnderwaterThresholdAndOverlay) {
  make(plain());
  world->cam_locked = true;
  world->fixed_time = 50.0;
  const float x = 0.0f, z = -40.0f;  // open water off the island
  ASSERT_LT(island()->height_at(x, z), -2.0f);
  const double surface = island()->sea() + world->waves().height(x, z, 50.0);
  struct Case {
    double below_m;
    bool under;
  };
  for (const Case& c : {Case{0.06, true}, Case{0.04, false}, Case{-1.0, false}, Case{2.0, true}}) {
    world->paused = true;
    world->camera()->set_position({x, static_cast<float>(surface - c.below_m), z});
    tree.step(1.0 / 60);
    EXPECT_EQ(world->is_camera_under_water(), c.under) << c.below_m;
    EXPECT_FLOAT_EQ(world->overlay_alpha(), c.under ? 0.5f : 0.0f) << "paused snaps";
  }
  // Surfacing again while running: one frame of 1/16 s covers half the way down.
  world->paused = false;
  world->camera()->set_position({x, static_cast<float>(surface + 1.0), z});
  tree.step(1.0 / 16);
  EXPECT_FALSE(world->is_camera_under_water());
  EXPECT_NEAR(world->overlay_alpha(), 0.25f, 1e-5);
}

TEST_F(WorldTest, LockedCameraStaysWhileTheSeaFollowsIt) {
  make(plain());
  world->cam_locked = true;
  const glm::vec3 put{30.0f, 12.0f, -30.0f};
  world->camera()->set_position(put);
  tree.step(1.0 / 60);
  EXPECT_EQ(world->camera()->position(), put);
  const auto* sea = world->sea().node();
  ASSERT_NE(sea, nullptr);
  EXPECT_NEAR(sea->position().x, put.x, world->sea().cell_w());
  EXPECT_NEAR(sea->position().z, put.z, world->sea().cell_w());
}

TEST_F(WorldTest, PerfNamesTheFiguresOfTheFrame) {
  make(plain());
  const qv::Json perf = world->perf();
  for (const char* key : {"fps", "prims", "draws", "ground_tris", "ground_chunks", "sea_tris"})
    EXPECT_TRUE(perf.contains(key)) << key;
  EXPECT_EQ(perf["ground_tris"], world->ground().tri_count());
  EXPECT_GT(perf["ground_chunks"].get<int>(), 0);
  EXPECT_EQ(perf["sea_tris"], world->sea().tri_count());
}

}  // namespace
}  // namespace qavrin
