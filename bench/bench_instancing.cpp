// A field of 1,000 stones on a ground drawn offscreen at 1280x720: as one instanced draw against 1,000
// separate draws of the same stones, and the frame without them (ms per frame of real time; the CPU time is
// the main thread's, the rasteriser's own threads aside), with the frame rate, draw calls and triangles. Runs
// with SDL_VIDEODRIVER=offscreen when no display is set.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstdlib>
#include <memory>

#include "engine/render/window.h"
#include "engine/scene3d/test_stones.h"
#include "engine/scene3d/viewport3d.h"

namespace {

namespace s3 = qv::scene3d;

void stones_frame(benchmark::State& state, s3::test_stones::Drawn drawn) {
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  auto window = qv::render::Window::create({.size = {64, 64},
                                            .vsync = qv::render::Vsync::Off,
                                            .visibility = qv::render::WindowVisibility::Hidden});
  if (!window) return state.SkipWithError(window.error().message.c_str());
  auto view = s3::Viewport3D::create({1280, 720});
  if (!view) return state.SkipWithError(view.error().message.c_str());
  {
    qv::Node world("World");
    s3::test_stones::build(world, drawn);
    uint8_t pixel[4];
    for (auto _ : state) {
      (void)(*view)->render(world);
      // Wait for the rasteriser to finish the frame: read one pixel back.
      glBindFramebuffer(GL_READ_FRAMEBUFFER, (*view)->target().framebuffer());
      glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
      benchmark::DoNotOptimize(pixel[0]);
    }
    state.counters["draw_calls"] = (*view)->stats().draw_calls;
    state.counters["triangles"] = static_cast<double>((*view)->stats().triangles);
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  }
  view->reset();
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
