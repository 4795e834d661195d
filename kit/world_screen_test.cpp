// The assembled world drawn offscreen at 1280x720 from its own camera: the sky, the sun's light and shadow,
// the ground and the sea as the world lights them with the placeholder doll (world_spawn.png); and with the
// studio's doll on its rig, walking the beach with prints and puffs of sand behind it (world_walk.png) and
// swimming beside a splash after it walked into the sea (world_swim.png). All land in the build folder for a
// look by eye.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <vector>

#include "engine/core/scene_tree.h"
#include "engine/os/test_home.h"
#include "engine/render/window.h"
#include "engine/scene3d/viewport3d.h"
#include "kit/doll/doll_rig.h"
#include "kit/doll/test_studio_host.h"
#include "kit/mesh_lod.h"
#include "kit/test_island.h"
#include "kit/test_view3d.h"
#include "kit/world.h"

namespace qavrin {
namespace {

class WorldScreenTest : public View3DScreenTest {
 protected:
  void SetUp() override {
    auto field = Qtrn::from_bytes(test_island::make_island(129, 128).bytes());
    ASSERT_TRUE(field.has_value());
    WorldDef def;
    def.field = *field;
    // On the beach at -x, facing out to sea.
    float x = -60;
    while (x < 0 && def.field->height_at(x, 8) < 0.5f)
      x += 0.25f;
    def.spawn = {x, 8.0f, -1.5707963f};
    world_ = tree_.root()->add_child(std::make_unique<World>("StartWorld"));
    auto built = world_->setup(std::move(def));
    ASSERT_TRUE(built.has_value()) << built.error().message;
    world_->fixed_time = 100;
  }

  qv::render::Image draw() {
    view_->set_render_settings(world_->render_settings());
    view_->set_camera(world_->camera());
    auto r = view_->render(*world_, world_->clock());
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message);
    auto image = view_->read_pixels();
    EXPECT_TRUE(image.has_value());
    return image ? std::move(*image) : qv::render::Image{};
  }

  qv::SceneTree tree_;
  World* world_ = nullptr;
};

std::vector<qv::scene3d::MeshInstance3D*> mesh_instances(qv::Node& node) {
  std::vector<qv::scene3d::MeshInstance3D*> out;
  if (auto* mesh = dynamic_cast<qv::scene3d::MeshInstance3D*>(&node)) out.push_back(mesh);
  for (const auto& child : node.children())
    std::ranges::move(mesh_instances(*child), std::back_inserter(out));
  return out;
}

float mean_luminance(const qv::render::Image& image, int top, int bottom) {
  double sum = 0;
  int count = 0;
  for (int y = top; y < bottom; ++y) {
    for (int x = 0; x < image.width; x += 8) {
      const uint8_t* px = image.row(y) + x * 4;
      sum += 0.2126 * px[0] + 0.7152 * px[1] + 0.0722 * px[2];
      ++count;
    }
  }
  return count ? static_cast<float>(sum / count) : 0.0f;
}

TEST_F(WorldScreenTest, DrawsTheWorldFromItsCamera) {
  tree_.step(1.0 / 60);
  qv::render::Image image = draw();
  ASSERT_TRUE(view_->save_png(qv::os::test_output_path("world_spawn.png")).has_value());
  // Neither black nor washed out: the sky at the top, the lit beach at the bottom.
  const float sky = mean_luminance(image, 0, 80), ground = mean_luminance(image, 600, 720);
  EXPECT_GT(sky, 90.0f);
  EXPECT_LT(sky, 250.0f);
  EXPECT_GT(ground, 50.0f);
  EXPECT_LT(ground, 245.0f);
  EXPECT_GT(view_->stats().shadow_draws, 0);
}

// The studio's doll in the world: the rig walks it down the beach into the sea.
TEST_F(WorldScreenTest, TheDollWalksTheBeachAndSwims) {
  doll::testing::StudioHost host("ng9ze", {"tee", "pants", "shoes"}, false, doll::testing::WorldClips::Yes);
  auto field = Qtrn::from_bytes(test_island::make_island(129, 128).bytes());
  ASSERT_TRUE(field.has_value());
  WorldDef def;
  def.field = *field;
  // Above the beach at -x, facing the sea (-x), a few metres from the water line.
  float x = -30;
  while (x > -64 && def.field->height_at(x, 8) > 1.2f)
    x -= 0.25f;
  def.spawn = {x, 8.0f, -1.5707963f};
  def.doll.live = qv::Weak<Live>(host.live);
  def.doll.look = {{"items", {"tee", "pants", "shoes"}}, {"hair", "bob"}, {"hair_c", 3}};
  World* world = host.tree.root()->add_child(std::make_unique<World>("StartWorld"));
  ASSERT_TRUE(world->setup(std::move(def)).has_value());
  qv::Task<void> rig = world->wait_rig();
  ASSERT_TRUE(host.tree.run_until([&] { return rig.is_done(); }, 10.0));
  ASSERT_TRUE(world->doll_rig()->ok())
      << (world->doll_rig()->failed().empty() ? "" : world->doll_rig()->failed()[0]);
  EXPECT_GT(world->hero()->h(), 1.0f);

  auto draw_world = [&](const char* file) {
    view_->set_render_settings(world->render_settings());
    view_->set_camera(world->camera());
    auto r = view_->render(*world, world->clock());
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message);
    EXPECT_TRUE(view_->save_png(qv::os::test_output_path(file)).has_value());
  };

  // Walking along the beach (the stick to the right: the hero walks across the camera's view).
  world->auto_stick = {0.6f, 0.25f};
  for (int i = 0; i < 90; ++i)
    host.tree.step(1.0 / 60);
  const Hero& hero = *world->hero();
  EXPECT_FALSE(hero.swimming());
  EXPECT_GT(world->fx()->next_burst() + world->fx()->active_rings(), 0) << "steps puffed sand";
  EXPECT_EQ(
      world->doll_rig()->current_clip().rfind("walk", 0) == 0 || world->doll_rig()->current_clip() == "runD",
      true)
      << world->doll_rig()->current_clip();
  // The doll in the picture at full detail, and in the shadow map a coarser copy once it is made.
  qv::scene3d::Node3D* doll = world->doll_rig()->doll();
  ASSERT_NE(doll, nullptr);
  const int64_t doll_tris = MeshLod::tris_of(*doll);
  // Every mesh big enough to reduce gets its copy.
  auto copied = [&] {
    return std::ranges::all_of(mesh_instances(*doll), [](auto* m) {
      return !m->mesh() || MeshLod::tris_of_mesh(*m->mesh()) < MeshLod::MIN_TRIS || m->shadow_mesh();
    });
  };
  // The copies are made on the worker pool: wait in real time, which a busy machine may need.
  ASSERT_TRUE(host.tree.run_until_realtime(copied, 60.0));
  EXPECT_EQ(MeshLod::tris_of(*doll), doll_tris);
  draw_world("world_walk.png");
  EXPECT_GT(view_->stats().skinned_draws, 0);
  EXPECT_GT(view_->stats().shadow_draws, 0);
  // Without the copies the same frame's shadow map draws much more of the doll.
  const int64_t shadow_tris = view_->stats().shadow_triangles;
  int64_t saved = 0;
  for (qv::scene3d::MeshInstance3D* m : mesh_instances(*doll)) {
    if (!m->shadow_mesh()) continue;
    saved += MeshLod::tris_of_mesh(*m->mesh()) - MeshLod::tris_of_mesh(*m->shadow_mesh());
    m->set_shadow_mesh(nullptr);
  }
  EXPECT_GT(saved, doll_tris / 3);
  ASSERT_TRUE(view_->render(*world, world->clock()).has_value());
  EXPECT_GT(view_->stats().shadow_triangles, shadow_tris + doll_tris / 4);

  // Straight out to sea until the hero swims, and a splash beside it.
  world->auto_stick = {0.0f, 1.0f};
  for (int i = 0; i < 60 * 20 && !hero.swimming(); ++i)
    host.tree.step(1.0 / 60);
  ASSERT_TRUE(hero.swimming());
  for (int i = 0; i < 45; ++i)
    host.tree.step(1.0 / 60);
  world->fx()->splash(hero.x() - 1.2f, hero.z() + 0.6f, world->field()->sea(), 2);
  for (int i = 0; i < 12; ++i)
    host.tree.step(1.0 / 60);
  EXPECT_TRUE(world->controls()->show_dive());
  draw_world("world_swim.png");
}
}  // namespace
}  // namespace qavrin
