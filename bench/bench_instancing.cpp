// A field of 1,000 stones on a ground drawn offscreen at 1280x720: as one instanced draw against 1,000
// separate draws of the same stones, and the frame without them (ms per frame of real time; the CPU time is
// the main thread's, the rasteriser's own threads aside), with the frame rate, draw calls and triangles. Runs
// with SDL_VIDEODRIVER=offscreen when no display is set.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstdlib>
#include <memory>

#include "bench/frame_bench.h"
#include "engine/scene3d/test_stones.h"
#include "engine/scene3d/viewport3d.h"

namespace {

namespace s3 = qv::scene3d;

void stones_frame(benchmark::State& state, s3::test_stones::Drawn drawn) {
  auto frame = qavrin::bench::open_offscreen_view(state);
  if (!frame) return;
  auto& view = frame->view;
  {
    qv::Node world("World");
    s3::test_stones::build(world, drawn);
    for (auto _ : state) {
      (void)view->render(world);
      qavrin::bench::finish_frame(*view);
    }
    state.counters["draw_calls"] = view->stats().draw_calls;
    state.counters["triangles"] = static_cast<double>(view->stats().triangles);
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  }
}

void BM_StonesInstanced(benchmark::State& state) {
  stones_frame(state, s3::test_stones::Drawn::Instanced);
}
BENCHMARK(BM_StonesInstanced)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StonesSeparate(benchmark::State& state) {
  stones_frame(state, s3::test_stones::Drawn::Separately);
}
BENCHMARK(BM_StonesSeparate)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same frame without the stones: what the ground, the sky and the finishing pass cost by themselves.
void BM_StonesNone(benchmark::State& state) {
  stones_frame(state, s3::test_stones::Drawn::None);
}
BENCHMARK(BM_StonesNone)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
