// The island's ground and sea: building the ground of a 257 x 257 field (the largest the island entry takes:
// mesh chunks and the wetness bake, CPU only), a million terrain height queries, and one frame of ground
// plus sea drawn offscreen at 1280x720 (ms per frame, draw calls, triangles). Runs with
// SDL_VIDEODRIVER=offscreen when no display is set. QV_BENCH_SHOT=<file.png> saves the frame, drawn at a
// fixed time, to compare the pictures of two builds.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "bench/terrain_sea.h"
#include "engine/render/window.h"
#include "engine/scene3d/camera3d.h"
#include "engine/scene3d/viewport3d.h"
#include "kit/ground_view.h"
#include "kit/sea_view.h"
#include "kit/test_island.h"

namespace {

using namespace qavrin;

void BM_GroundBuild257(benchmark::State& state) {
  auto field = bench::island_field(257, 128);
  if (!field) return state.SkipWithError("no field");
  int chunks = 0;
  for (auto _ : state) {
    qv::Node parent("World");
    GroundView ground;
    if (!ground.build(parent, field)) return state.SkipWithError("ground shader missing");
    chunks = ground.chunk_count();
    benchmark::DoNotOptimize(ground.tri_count());
  }
  state.counters["chunks"] = chunks;
}
BENCHMARK(BM_GroundBuild257)->Unit(benchmark::kMillisecond);

void BM_MillionHeightQueries(benchmark::State& state) {
  auto field = bench::island_field(257, 128);
  if (!field) return state.SkipWithError("no field");
  std::mt19937 random(42);
  std::uniform_real_distribution<float> place(-70.0f, 70.0f);
  std::vector<float> xs(1 << 20), zs(1 << 20);
  for (std::size_t k = 0; k < xs.size(); ++k) {
    xs[k] = place(random);
    zs[k] = place(random);
  }
  for (auto _ : state) {
    float sum = 0;
    for (int k = 0; k < 1000000; ++k)
      sum += field->height_at(xs[k], zs[k]);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * 1000000);
}
BENCHMARK(BM_MillionHeightQueries)->Unit(benchmark::kMillisecond);

void BM_GroundAndSeaFrame(benchmark::State& state) {
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  auto window = qv::render::Window::create({.size = {64, 64},
                                            .vsync = qv::render::Vsync::Off,
                                            .visibility = qv::render::WindowVisibility::Hidden});
  if (!window) return state.SkipWithError(window.error().message.c_str());
  auto view = qv::scene3d::Viewport3D::create({1280, 720});
  if (!view) return state.SkipWithError(view.error().message.c_str());
  {
    bench::TerrainAndSea scene;
    if (!scene.build(bench::island_field(129, 128))) return state.SkipWithError("shaders missing");
    qv::Node& world = scene.world;
    GroundView& ground = scene.ground;
    SeaView& sea = scene.sea;
    // The hero's view: a follow camera a few metres behind and above, over the beach toward the sea.
    qv::scene3d::Camera3D* camera = scene.camera;
    (*view)->set_camera(camera);
    double t = 0;
    uint8_t pixel[4];
    for (auto _ : state) {
      t += 1.0 / 60;
      sea.update(t, camera->global_position());
      ground.flush_imprints({30, -20}, t);
      (void)(*view)->render(world);
      // Wait for the rasteriser to finish the frame: read one pixel back.
      glBindFramebuffer(GL_READ_FRAMEBUFFER, (*view)->target().framebuffer());
      glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
      benchmark::DoNotOptimize(pixel[0]);
    }
    if (const char* shot = std::getenv("QV_BENCH_SHOT")) {
      // One more frame at a fixed time, so that pictures of two builds compare pixel for pixel.
      sea.update(10.0, camera->global_position());
      ground.flush_imprints({30, -20}, 10.0);
      if (!(*view)->render(world) || !(*view)->target().save_png(shot)) state.SkipWithError("no picture");
    }
    state.counters["draw_calls"] = (*view)->stats().draw_calls;
    state.counters["triangles"] = static_cast<double>((*view)->stats().triangles);
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  }
  view->reset();
}
BENCHMARK(BM_GroundAndSeaFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
