// The lava game's frame, side by side in one run, offscreen at 1280x720 on the highest lava quality
// ("--lavaq=2"), on the shipped first level built from the studio's course file and placeholder models:
// - "lava_8_actors": the player and 7 bots, the bot steering driving the player along the course;
// - "lava_no_actors": the same scene and the same game loop, every actor hidden.
// One iteration is the game's whole frame (the tree's step: simulation, bots, lava, camera) and the level's
// drawing. Counters: frames a second ("fps"), the step's and the drawing's share of a frame in ms
// ("step_ms", "draw_ms"), draw calls and triangles of the last frame. The report's figure is the ratio of
// the two times (goal: 1.6 or less) and the 8-actor frame rate (goal: 30 or more).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/frame_bench.h"
#include "engine/core/scene_tree.h"
#include "engine/io/app_files.h"
#include "engine/io/file_source.h"
#include "engine/os/args.h"
#include "games/lava/game.h"

namespace {

using namespace qavrin;
using Clock = std::chrono::steady_clock;

void BM_LavaFrame(benchmark::State& state, bool actors) {
  auto gl = bench::open_offscreen_view(state);
  if (!gl) return;
  qv::io::mount(
      std::make_shared<qv::io::FolderSource>(std::filesystem::path(QV_BENCH_BUILD_DIR) / "studio/pack"),
      "bench_studio");
  qv::os::set_user_args(qv::os::Args::parse(std::vector<std::string>{"--bots=7", "--lavaq=2"}));
  {
    qv::SceneTree tree;
    auto* game = tree.root()->add_child(std::make_unique<lava::Game>());
    game->_on_level(0);
    // The placeholder models load on a worker thread.
    tree.run_until_realtime([&] { return game->state() == "ready"; }, 30.0);
    for (int i = 0; i < 60 * 5 && game->state() != "play"; ++i)
      tree.step(1.0 / 60);
    if (game->state() != "play" || !game->world_view()) return state.SkipWithError("the level did not start");
    game->auto_drive = true;
    if (!actors) {
      if (auto* hero = game->hero()) hero->set_visible(false);
      for (auto& b : game->bots)
        if (auto* a = b.actor.get()) a->set_visible(false);
      if (auto* blob = game->world()->find_child("ShadowBlob", qv::Recursive::No))
        static_cast<qv::scene3d::Node3D*>(blob)->set_visible(false);
    }
    gl->view->set_camera(game->world_view()->camera());
    double step_s = 0, draw_s = 0;
    for (auto _ : state) {
      const auto t0 = Clock::now();
      tree.step(1.0 / 60);
      const auto t1 = Clock::now();
      (void)gl->view->render(*game->world_view(), game->world_view()->time());
      bench::finish_frame(*gl->view);
      const auto t2 = Clock::now();
      step_s += std::chrono::duration<double>(t1 - t0).count();
      draw_s += std::chrono::duration<double>(t2 - t1).count();
    }
    const double n = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["step_ms"] = step_s * 1000 / n;
    state.counters["draw_ms"] = draw_s * 1000 / n;
    state.counters["draw_calls"] = gl->view->stats().draw_calls;
    state.counters["triangles"] = static_cast<double>(gl->view->stats().triangles);
    state.counters["fps"] = benchmark::Counter(n, benchmark::Counter::kIsRate);
    game->queue_free();
    tree.step(0);
  }
  qv::io::unmount("bench_studio");
  gl->view.reset();
}

BENCHMARK_CAPTURE(BM_LavaFrame, actors, true)
    ->Name("lava_8_actors")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(5);
BENCHMARK_CAPTURE(BM_LavaFrame, none, false)
    ->Name("lava_no_actors")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(5);

}  // namespace

BENCHMARK_MAIN();
