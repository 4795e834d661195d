// Level of detail on the studio's doll, side by side in one run: eight dolls in a row at 10 m and at 30 m
// from the camera, drawn offscreen at 1280x720 with MeshLod attached ("on", after its reductions finished)
// and without ("off"). Counters: the triangles drawn a frame ("triangles"), the dolls' triangles shown
// ("shown") against full detail ("full"), and the level the dolls took.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/frame_bench.h"
#include "bench/studio_doll.h"
#include "engine/scene3d/camera3d.h"
#include "engine/scene3d/directional_light3d.h"
#include "engine/scene3d/world_view3d.h"
#include "kit/mesh_lod.h"

namespace {

constexpr int DOLLS = 8;

void BM_DollsFrame(benchmark::State& state) {
  const float distance_m = static_cast<float>(state.range(0));
  const bool lod_on = state.range(1) != 0;
  auto gl = qavrin::bench::open_offscreen_view(state);
  if (!gl) return;
  qv::SceneTree& tree = qavrin::bench::host().tree;
  {
    auto* world = tree.root()->add_child(std::make_unique<qv::scene3d::WorldView3D>());
    auto* sun = world->add_child(std::make_unique<qv::scene3d::DirectionalLight3D>("Sun"));
    (void)sun->set_direction({0.45f, -0.62f, 0.64f});
    auto* camera = world->add_child(std::make_unique<qv::scene3d::Camera3D>());
    camera->set_position({0, 1.0f, 0});
    (void)camera->look_at({0, 0.7f, -distance_m});
    gl->view->set_camera(camera);
    std::vector<qavrin::MeshLod*> lods;
    int64_t full = 0;
    for (int i = 0; i < DOLLS; ++i) {
      auto doll = qavrin::bench::build_doll();
      if (!doll) return state.SkipWithError("the doll did not build");
      doll->set_position({(i - (DOLLS - 1) / 2.0f) * 0.7f, 0, -distance_m});
      qavrin::doll::Doll::play(doll.get(), "walk", 0.0f);
      auto* placed = world->add_child(std::move(doll));
      full += qavrin::MeshLod::tris_of(*placed);
      if (lod_on) lods.push_back(qavrin::MeshLod::attach(*placed));
    }
    if (lod_on) {
      const bool done = tree.run_until_realtime(
          [&] {
            for (auto* lod : lods) {
              if (qavrin::MeshLod::tris_of(*lod->parent()) == lod->base_tris() && lod->level() > 0)
                return false;
            }
            return true;
          },
          60.0);
      if (!done) return state.SkipWithError("the reductions did not finish");
    }
    for (auto _ : state) {
      tree.step(1.0 / 60);
      (void)gl->view->render(*world);
      qavrin::bench::finish_frame(*gl->view);
    }
    int64_t shown = 0;
    for (const auto& child : world->children())
      if (dynamic_cast<qv::scene3d::Node3D*>(child.get()) && child.get() != camera)
        shown += qavrin::MeshLod::tris_of(*child);
    state.counters["triangles"] = static_cast<double>(gl->view->stats().triangles);
    state.counters["shown"] = static_cast<double>(shown);
    state.counters["full"] = static_cast<double>(full);
    state.counters["level"] = lods.empty() ? 0 : lods.front()->level();
    world->queue_free();
    tree.step(0);
  }
}
BENCHMARK(BM_DollsFrame)
    ->ArgNames({"m", "lod"})
    ->Args({10, 0})
    ->Args({10, 1})
    ->Args({30, 0})
    ->Args({30, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
