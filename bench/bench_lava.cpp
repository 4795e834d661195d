// The lava at 1280x720 offscreen: the lava plane alone at each quality under a game-like camera (a boom of
// 3.1 m behind a child), and the crater built from the studio's pieces around the same plane with its pool
// and band at 7 m, looked at from a ledge (ms per frame, draw calls, triangles). The benchmark's argument is
// the lava quality.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "bench/frame_bench.h"
#include "engine/io/files.h"
#include "engine/os/args.h"
#include "engine/scene3d/camera3d.h"
#include "engine/scene3d/directional_light3d.h"
#include "engine/scene3d/world_environment.h"
#include "games/lava/crater/crater_build.h"
#include "kit/lava_view.h"

namespace {

using qavrin::LavaView;
using qavrin::lava::CraterBuild;

// Shared body of both benchmarks: it builds the scene once before the timed loop, so the figures
// cover drawing alone, and `crater` picks only the surroundings and the camera's place.
void frames(benchmark::State& state, bool crater) {
  auto off = qavrin::bench::open_offscreen_view(state);
  if (!off) return;
  const int q = static_cast<int>(state.range(0));
  // The quality reaches the lava as a user argument, not a parameter, so it is set before the lava
  // is built; a range value of 2 becomes "--lavaq=2".
  qv::os::set_user_args(qv::os::Args::parse(std::vector<std::string>{"--lavaq=" + std::to_string(q)}));
  qv::Node world("World");
  auto* env = world.add_child(std::make_unique<qv::scene3d::WorldEnvironment>());
  env->environment().tone_mapping = qv::render::ToneMapping::Aces;
  auto* sun = world.add_child(std::make_unique<qv::scene3d::DirectionalLight3D>("Sun"));
  (void)sun->set_direction({-0.5f, -0.8f, -0.4f});
  auto lava = LavaView::build(world, 500, -0.45f);
  if (!lava) return state.SkipWithError(lava.error().message.c_str());
  auto* camera = world.add_child(std::make_unique<qv::scene3d::Camera3D>());
  camera->set_fov_y(58 * std::numbers::pi_v<float> / 180);
  if (crater) {
    const std::filesystem::path dir = std::filesystem::path(QV_BENCH_BUILD_DIR) / "studio/lava/prop";
    auto built = CraterBuild::build(
        [&](std::string_view piece) -> std::vector<uint8_t> {
          // An unreadable piece gives empty bytes instead of an error; the run is skipped below if
          // the build lists anything as missing.
          auto bytes = qv::io::read_file(dir / (std::string(piece) + ".glb"));
          return bytes ? std::vector<uint8_t>(bytes->begin(), bytes->end()) : std::vector<uint8_t>{};
        },
        CraterBuild::GAME_BAND_SHADER);
    if (!built.missing.empty()) return state.SkipWithError("the studio's crater pieces are not built");
    // The pool, the lava level and the ledge are all handled before `built.root` is moved into the
    // world, which leaves that pointer null.
    auto* pool = CraterBuild::first_mesh(*built.root->get_node("Lava/Pool"));
    if (pool && pool->material()) (*lava)->add_material(pool->material());
    CraterBuild::set_lava_level(*built.root, 7);
    const auto stand = built.plan.ledges[10].stand;
    world.add_child(std::move(built.root));
    camera->set_position(stand + glm::vec3(0, 1.7f, 0));
    (void)camera->look_at({0, 9.5f, 0});
  } else {
    // The height is 1.2 + 3.1 * sin(0.13), about 1.6 m, so the camera looks slightly down at the
    // 1.1 m target.
    camera->set_position({0, 1.2f + 3.1f * std::sin(0.13f), 3.1f});
    (void)camera->look_at({0, 1.1f, 0});
  }
  off->view->set_camera(camera);
  double t = 0;
  for (auto _ : state) {
    // Time advances a fixed 1/30 s per frame, however long drawing takes, so frame n is drawn at
    // time n/30 on a fast or slow machine.
    if (!off->view->render(world, t += 1.0 / 30)) return state.SkipWithError("no frame");
    qavrin::bench::finish_frame(*off->view);
  }
  // Read after the loop, so draw calls and triangles are those of the last frame, not sums.
  state.counters["draw_calls"] = off->view->stats().draw_calls;
  state.counters["triangles"] = static_cast<double>(off->view->stats().triangles);
  // The rate divides by elapsed time: 90 frames in 1.5 s give 60.
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  qv::os::set_user_args(qv::os::Args::parse(std::vector<std::string>{}));
}

void BM_LavaPlane(benchmark::State& state) {
  frames(state, false);
}
// DenseRange includes both ends, so qualities 0, 1 and 2 each run.
BENCHMARK(BM_LavaPlane)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LavaCrater(benchmark::State& state) {
  frames(state, true);
}
BENCHMARK(BM_LavaCrater)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
