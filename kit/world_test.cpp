/*
 * Puts a World into a real SceneTree over a small generated island and checks what its setup
 * builds and what single frames do to it. make() adds the world to the tree and runs setup. A test
 * then sets public switches such as fixed_time, paused, cam_locked or auto_stick, and tree.step()
 * lets a frame act on them. The terrain is shared between tests and constant, while tree and world
 * are new for each test. Signals such as foot and jump_pressed are emitted by hand, and their
 * effects are read at once, without a step in between.
 */
#include "kit/world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "engine/core/scene_tree.h"
#include "engine/render/srgb.h"
#include "engine/ui/canvas_layer.h"
#include "kit/display_pass.h"
#include "kit/doll/doll_rig.h"
#include "kit/doll/doll_stub.h"
#include "kit/live.h"
#include "kit/test_island.h"

namespace qavrin {
namespace {

// The static is filled on the first call, so the island is generated and parsed once per run. If
// parsing fails, the test that got there first records the failure, and later calls return the
// same null without trying again.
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
  // The tree owns the world; the fixture keeps only a plain pointer to it. A failed setup is
  // recorded but does not stop the test. Call it once per test: a second call would add another
  // world and point `world` at that one.
  World* make(WorldDef def) {
    world = tree.root()->add_child(std::make_unique<World>("StartWorld"));
    auto built = world->setup(std::move(def));
    EXPECT_TRUE(built.has_value()) << (built ? "" : built.error().message);
    return world;
  }
  static WorldDef plain() {
    WorldDef def;
    def.field = island();
    // The last value is the heading in radians: -pi/2 faces -x. The stick test relies on it for
    // the walking direction and the camera's yaw.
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
  // Guards the begin() + 5 below, which would run past the end of a shorter list. Children after
  // the fifth are not checked.
  ASSERT_GE(names.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 5), expected);
  ASSERT_NE(world->camera(), nullptr);
  EXPECT_EQ(world->camera()->name(), "Camera");
  // fov_y() is in radians: 58 degrees are about 1.0123.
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
  // The definition is a valid one, so the refusal can only come from the setup that already ran.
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
  // FILL_DIR is the way the light travels and is compared without a sign change, whereas SUN_DIR
  // points to the sun and is negated above. The dot product of two unit vectors reaches 1 only
  // when they point the same way.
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
  // Blue goes from 255 toward 154: 255 - 0.45 * 101 = 209.55, or about 0.822 after the division.
  // The blend works on the hex values themselves, while fog_ground above is converted to linear.
  EXPECT_NEAR(e.ambient_color.b, (0xff + 0.45f * (0x9a - 0xff)) / 255.0f, 1e-5);

  // The compatibility renderer's environment: linear at the display exposure.
  const qv::render::Environment compat = WorldEnv::make_environment(env.sky(), true);
  // The flag is passed by hand with the same sky, so this half does not depend on the renderer in
  // use. The last test checks the same values through a whole world.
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
  // A negative value releases the clock. It runs on from the held 100, so one step of 0.5 s gives
  // 100.5, and the five held frames are not made up for.
  world->fixed_time = -1.0;
  tree.step(0.5);
  EXPECT_DOUBLE_EQ(world->clock(), 100.5);
}

// The camera is under water below the wave surface less 0.05 m; the overlay eases toward 0.5 by 8 dt a
// frame, and snaps there while paused.
TEST_F(WorldTest, UnderwaterThresholdAndOverlay) {
  make(plain());
  // Without the lock the step would move the camera off the height set for each case. The fixed
  // time likewise keeps the surface computed below valid for every step.
  world->cam_locked = true;
  world->fixed_time = 50.0;
  const float x = 0.0f, z = -40.0f;  // open water off the island
  ASSERT_LT(island()->height_at(x, z), -2.0f);
  const double surface = island()->sea() + world->waves().height(x, z, 50.0);
  struct Case {
    double below_m;
    bool under;
  };
  // 0.06 and 0.04 lie on either side of the 0.05 m threshold, and -1.0 is above the water. The
  // case of 2 m under must stay last: it leaves the overlay at 0.5, where the surfacing check
  // starts.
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
  // The step covers 8 * 1/16 = 0.5 of the way from 0.5 to 0, which leaves 0.25.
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
  // The sea need not sit exactly under the camera: it may be off by up to one of its cells on each
  // axis. The camera itself is compared exactly above, since a lock must not let it drift at all.
  EXPECT_NEAR(sea->position().x, put.x, world->sea().cell_w());
  EXPECT_NEAR(sea->position().z, put.z, world->sea().cell_w());
}

TEST_F(WorldTest, PerfNamesTheFiguresOfTheFrame) {
  make(plain());
  // Read straight after setup, with no step, so the ground must already have its chunks and
  // triangle counts by then.
  const qv::Json perf = world->perf();
  for (const char* key : {"fps", "prims", "draws", "ground_tris", "ground_chunks", "sea_tris"})
    EXPECT_TRUE(perf.contains(key)) << key;
  EXPECT_EQ(perf["ground_tris"], world->ground().tri_count());
  EXPECT_GT(perf["ground_chunks"].get<int>(), 0);
  EXPECT_EQ(perf["sea_tris"], world->sea().tri_count());
}

// A manifest with nothing in it: the doll build fails and the rig falls back to its placeholder.
Live* empty_live(qv::SceneTree& tree) {
  auto* live = tree.root()->add_child(std::make_unique<Live>());
  live->inject({{"v", 1}, {"n", 1}, {"assets", qv::Json::object()}, {"releases", qv::Json::object()}});
  // Every fetch is answered with an empty string, so no asset can arrive.
  live->mock_fetch = [](const std::string&) { return std::string(); };
  return live;
}

TEST_F(WorldTest, WithoutADollClientThePlaceholderStandsAtOnce) {
  make(plain());
  EXPECT_NE(dynamic_cast<doll::DollStub*>(world->rig()), nullptr);
  EXPECT_EQ(world->doll_rig(), nullptr);
  qv::Task<void> wait = world->wait_rig();
  // The task is done as soon as it is made, with no step of the tree, so waiting for a placeholder
  // costs no frame.
  EXPECT_TRUE(wait.is_done());
  EXPECT_FLOAT_EQ(world->hero()->h(), 1.3f);
}

TEST_F(WorldTest, ADollClientMakesARigThatWaitRigWaitsFor) {
  WorldDef def = plain();
  // The client must be in the tree before setup, which picks the kind of rig. This is doll.live;
  // the sounds take their client from def.live.
  def.doll.live = qv::Weak<Live>(empty_live(tree));
  make(std::move(def));
  ASSERT_NE(world->doll_rig(), nullptr);
  EXPECT_EQ(world->rig(), world->doll_rig());
  qv::Task<void> wait = world->wait_rig();
  EXPECT_TRUE(tree.run_until([&] { return wait.is_done(); }, 5.0));
  // wait_rig ends when the build has settled, not only when it succeeded. Code that waits must
  // still ask ok().
  EXPECT_FALSE(world->doll_rig()->ok());
  EXPECT_FLOAT_EQ(world->hero()->h(), world->doll_rig()->height());
}

// Sounds need both a client and the ids; effects and prints never need them.
TEST_F(WorldTest, SoundsOnlyWithAClientAndIds) {
  struct Case {
    bool live, ids, sfx;
  };
  for (const Case& c : {Case{false, false, false}, Case{true, false, false}, Case{false, true, false},
                        Case{true, true, true}}) {
    // Each case has its own tree, so neither a client nor a world is left over from the case
    // before.
    qv::SceneTree t;
    WorldDef def = plain();
    if (c.live) def.live = qv::Weak<Live>(empty_live(t));
    if (c.ids) def.sfx_ids = {"sfx/step-sand"};
    World* w = t.root()->add_child(std::make_unique<World>());
    ASSERT_TRUE(w->setup(std::move(def)).has_value());
    EXPECT_EQ(w->find_child("Sfx") != nullptr, c.sfx) << c.live << c.ids;
    EXPECT_EQ(w->sfx() != nullptr, c.sfx);
  }
}

// The foot handler: a print at depth 0.75 on sand and 1.0 on wet sand, 0.085 m to the foot's side, with a
// puff; a wading step leaves only a ripple.
TEST_F(WorldTest, FootprintsPuffsAndRipples) {
  make(plain());
  Hero& hero = *world->hero();
  Fx& fx = *world->fx();
  struct Case {
    std::string_view surface;
    float depth;  // 0: no print
    bool puff, ripple;
  };
  const Case cases[] = {{"sand", 0.75f, true, false},
                        {"wetsand", 1.0f, true, false},
                        {"wadeknee", 0.0f, false, true},
                        {"grass", 0.0f, false, false}};
  float x = -30.0f;
  for (const Case& c : cases) {
    // Each case steps on a fresh spot, from x = -29 to -26, so that the prints do not fall on one
    // another.
    x += 1.0f;
    const float z = 3.0f, heading = 0.0f;
    // Side 1 lies to the right of the facing direction: with heading 0 (facing +z) that is +x.
    qv::Node parent("Reference");
    // A second ground over the same island, stamped directly with the expected place and depth. It
    // is new for each case and so holds that one print only.
    GroundView reference;
    ASSERT_TRUE(reference.build(parent, island()).has_value());
    if (c.depth > 0) reference.stamp_foot(x + 0.085f, z, heading, c.depth, world->clock());
    const int bursts = fx.next_burst(), rings = fx.active_rings();
    hero.foot.emit(x, z, heading, 1, c.surface, 0.5f);
    const auto& got = world->ground().imprint_image();
    const auto& want = reference.imprint_image();
    int differing = 0;
    // The world's image can also hold prints of earlier cases that the reference lacks, so only
    // texels where the reference is not 128 are compared. With depth 0 nothing is compared, and
    // the dirty flag below decides.
    for (int j = 0; j < got.height(); ++j)
      for (int i = 0; i < got.width(); ++i)
        differing +=
            c.depth > 0 && got.byte_at(i, j, 0) != want.byte_at(i, j, 0) && want.byte_at(i, j, 0) != 128;
    EXPECT_EQ(differing, 0) << c.surface;
    // This relies on the step that ends each pass: without it the flag raised by "wetsand" would
    // still be up at "wadeknee", where it must be down.
    EXPECT_EQ(world->ground().is_imprint_dirty(), c.depth > 0) << c.surface;
    EXPECT_EQ(fx.next_burst() != bursts, c.puff) << c.surface;
    EXPECT_EQ(fx.active_rings() > rings, c.ripple) << c.surface;
    tree.step(1.0 / 60);  // flushes the prints
  }
}

TEST_F(WorldTest, StickWalksTheHeroAwayFromTheCameraWhileFixedTimeHoldsTheWaves) {
  make(plain());
  world->fixed_time = 100.0;
  Hero& hero = *world->hero();
  // Holds x and z, so from.y below is the hero's z.
  const glm::vec2 from{hero.x(), hero.z()};
  world->auto_stick = {0.0f, 1.0f};
  // One second in all. The hero moves by the step's time, not by the held clock, and must get more
  // than 1 m.
  for (int i = 0; i < 30; ++i)
    tree.step(1.0 / 30);
  EXPECT_EQ(world->clock(), 100.0);
  // Behind the hero at the spawn heading -pi/2 (facing -x): pushing away from the camera walks -x.
  EXPECT_LT(hero.x(), from.x - 1.0f);
  EXPECT_NEAR(hero.z(), from.y, 0.05f);
  // The yaw is the heading plus pi, here pi/2, which puts the camera on the +x side of a hero that
  // faces -x.
  EXPECT_NEAR(world->cam()->yaw(), -1.5707963f + 3.14159265f, 1e-4);
  // The avatar stands where the hero is, turned to its heading.
  EXPECT_NEAR(world->rig()->position().x, hero.x(), 1e-5);
  EXPECT_NEAR(world->rig()->position().y, hero.y(), 1e-5);
}

TEST_F(WorldTest, PausedTheHeroStays) {
  make(plain());
  world->auto_stick = {0.0f, 1.0f};
  world->paused = true;
  const float x = world->hero()->x();
  for (int i = 0; i < 10; ++i)
    tree.step(1.0 / 30);
  EXPECT_EQ(world->hero()->x(), x);
}

TEST_F(WorldTest, ControlsJumpTheHero) {
  make(plain());
  tree.step(1.0 / 60);
  ASSERT_FALSE(world->hero()->air());
  // The handler runs inside emit, so the hero is in the air before the next step.
  world->controls()->jump_pressed.emit();
  EXPECT_TRUE(world->hero()->air());
  EXPECT_FALSE(world->controls()->show_dive()) << "only while swimming";
}

TEST_F(WorldTest, TheCompatibilityRendererGetsALinearPictureAndADisplayPass) {
  DisplayPass::set_compat_for_testing(true);
  make(plain());
  // Setup has read the override by now. It is cleared before the first ASSERT, because a failing
  // one leaves the test at once and would pass the override on to later tests.
  DisplayPass::set_compat_for_testing(std::nullopt);
  auto* rect = dynamic_cast<DisplayRect*>(world->post_rect());
  ASSERT_NE(rect, nullptr);
  EXPECT_FLOAT_EQ(rect->gain(), 1.35f);
  auto* layer = dynamic_cast<qv::ui::CanvasLayer*>(rect->parent());
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(layer->layer(), 1);
  // The rect must let the mouse through, or it would keep input from what lies beneath it.
  EXPECT_EQ(rect->mouse_filter(), qv::ui::MouseFilter::Ignore);
  EXPECT_EQ(world->env().environment()->tone_mapping, qv::render::ToneMapping::Linear);
  EXPECT_FLOAT_EQ(world->env().environment()->exposure, 0.5f);
}
}  // namespace
}  // namespace qavrin
