// The island frame against the terrain-and-sea frame, side by side in one run, offscreen at 1280x720:
// - "terrain_and_sea": the ground and the sea of a generated 129 x 129 island with one sun and no shadows,
//   seen from a follow camera's place over the beach (the same frame as bench_island's
//   BM_GroundAndSeaFrame);
// - "island": the assembled World on the same island: the studio's doll on its rig walking along the beach
//   from the controls' stick, the follow camera behind it, the sun's shadows, footprints, sand puffs and a
//   splash each second, the sky and the underwater check; one frame is the world's whole update (hero, rig,
//   camera, effects) and its drawing. The shadow map draws the doll's coarser copies;
// - "island_full_doll_shadow": the same with the full doll in the shadow map too, what the copies save.
// Counters: frames a second ("fps"), draw calls and triangles of the last frame; the island's also the
// shadow map's draw calls and triangles. The report's figure is the ratio of the two times (goal: 1.5 or
// less).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "bench/frame_bench.h"
#include "bench/studio_doll.h"
#include "bench/terrain_sea.h"
#include "engine/core/scene_tree.h"
#include "engine/scene3d/camera3d.h"
#include "kit/doll/doll_rig.h"
#include "kit/ground_view.h"
#include "kit/mesh_lod.h"
#include "kit/sea_view.h"
#include "kit/test_island.h"
#include "kit/world.h"

namespace {

using namespace qavrin;

void count(benchmark::State& state, const qv::scene3d::Viewport3D& view) {
  state.counters["draw_calls"] = view.stats().draw_calls;
  state.counters["triangles"] = static_cast<double>(view.stats().triangles);
  state.counters["shadow_draws"] = view.stats().shadow_draws;
  state.counters["shadow_tris"] = static_cast<double>(view.stats().shadow_triangles);
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_TerrainAndSeaFrame(benchmark::State& state) {
  auto gl = bench::open_offscreen_view(state);
  if (!gl) return;
  {
    bench::TerrainAndSea scene;
    if (!scene.build(bench::island_field(129, 128))) return state.SkipWithError("shaders missing");
    qv::Node& world = scene.world;
    qv::scene3d::Camera3D* camera = scene.camera;
    gl->view->set_camera(camera);
    // Untimed first frames: the GL compiles each shader variant on its first draw.
    for (int i = 0; i < 5; ++i)
      (void)gl->view->render(world);
    double t = 0;
    for (auto _ : state) {
      t += 1.0 / 60;
      scene.sea.update(t, camera->global_position());
      scene.ground.flush_imprints({30, -20}, t);
      (void)gl->view->render(world);
      bench::finish_frame(*gl->view);
    }
    count(state, *gl->view);
  }
  gl->view.reset();
}
BENCHMARK(BM_TerrainAndSeaFrame)->Name("terrain_and_sea")->Unit(benchmark::kMillisecond)->UseRealTime();

bool shadow_copies_made(const qv::Node& node) {
  if (const auto* m = dynamic_cast<const qv::scene3d::MeshInstance3D*>(&node)) {
    if (m->mesh() && MeshLod::tris_of_mesh(*m->mesh()) >= MeshLod::MIN_TRIS && !m->shadow_mesh())
      return false;
  }
  for (const auto& child : node.children())
    if (!shadow_copies_made(*child)) return false;
  return true;
}

void drop_shadow_copies(qv::Node& node) {
  if (auto* lod = dynamic_cast<MeshLod*>(&node)) lod->set_enabled(false);
  if (auto* m = dynamic_cast<qv::scene3d::MeshInstance3D*>(&node)) m->set_shadow_mesh(nullptr);
  for (const auto& child : node.children())
    drop_shadow_copies(*child);
}

void BM_IslandFrame(benchmark::State& state, bool shadow_copies) {
  auto gl = bench::open_offscreen_view(state);
  if (!gl) return;
  qv::SceneTree& tree = bench::host().tree;
  {
    WorldDef def;
    def.field = bench::island_field(129, 128);
    // On the beach at +x, walking along it (heading pi: toward -z) with the sea on the right.
    float x = 20;
    while (x < 64 && def.field->height_at(x, 14.0f) > 0.6f)
      x += 0.25f;
    def.spawn = {x - 2.0f, 14.0f, 3.14159265f};
    def.doll.live = qv::Weak<Live>(bench::host().live);
    def.doll.look = bench::LOOK;
    auto* world = tree.root()->add_child(std::make_unique<World>("StartWorld"));
    if (!world->setup(std::move(def))) return state.SkipWithError("the world did not build");
    qv::Task<void> rig = world->wait_rig();
    for (int i = 0; i < 600 && !rig.is_done(); ++i)
      tree.step(1.0 / 60);
    if (!world->doll_rig() || !world->doll_rig()->ok()) return state.SkipWithError("the doll did not build");
    // The doll's coarser shadow copies are made on the worker pool: waited for, then dropped for the
    // variant that draws the full doll into the shadow map too.
    qv::Node& doll = *world->doll_rig()->doll();
    for (int i = 0; i < 600 && !shadow_copies_made(doll); ++i)
      tree.step(1.0 / 60);
    if (!shadow_copies) drop_shadow_copies(doll);
    world->auto_stick = {0.0f, 0.75f};
    gl->view->set_render_settings(world->render_settings());
    gl->view->set_camera(world->camera());
    for (int i = 0; i < 5; ++i) {
      tree.step(1.0 / 60);
      (void)gl->view->render(*world, world->time());
    }
    int frame = 0;
    for (auto _ : state) {
      tree.step(1.0 / 60);
      // Back and forth along the beach, and a splash in the shallows each second.
      if (++frame % 240 == 0) world->cam()->set_yaw(world->cam()->yaw() + 3.14159265f);
      if (frame % 60 == 0) {
        const Hero& hero = *world->hero();
        world->fx()->splash(hero.x() + 2.0f, hero.z(), world->field()->sea(), 2);
      }
      (void)gl->view->render(*world, world->time());
      bench::finish_frame(*gl->view);
    }
    count(state, *gl->view);
    world->queue_free();
    tree.step(0);
  }
  gl->view.reset();
}
BENCHMARK_CAPTURE(BM_IslandFrame, shadow_copies, true)
    ->Name("island")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_IslandFrame, full_shadow, false)
    ->Name("island_full_doll_shadow")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
