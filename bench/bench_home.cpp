// The home screen's frame: the home layer as the Shell builds it (signed in, with the friends line, the badge
// and the update banner: its busiest look) drawn at 720x1280 offscreen, against the bare frame of
// bench_ui_frame (the same 20 boxes and 60 glyph runs straight through the canvas). The ratio of the CPU
// columns is the home's price over the bare minimum; "allocs/frame" says whether an idle home frame touches
// the heap. Runs with SDL_VIDEODRIVER=offscreen when no display is set.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/ui_bench.h"
#include "engine/core/scene_tree.h"
#include "engine/render/canvas.h"
#include "engine/render/render_target.h"
#include "engine/render/window.h"
#include "engine/text/glyph_atlas.h"
#include "engine/text/shaper.h"
#include "engine/text/text_quads.h"
#include "engine/ui/canvas_layer.h"
#include "engine/ui/test_alloc_count.h"
#include "engine/ui/viewport.h"
#include "kit/palette.h"
#include "kit/ui.h"
#include "shell/home.h"

namespace {

using namespace qv;

using bench::Gl;

void BM_HomeFrame(benchmark::State& state) {
  Gl gl;
  if (!gl.open(state)) return;
  if (!qavrin::Ui::font()) return state.SkipWithError("no app font (run scripts/setup)");
  SceneTree tree;
  ui::Viewport viewport(tree);
  viewport.set_design_size(render::DESIGN_PORTRAIT);
  viewport.set_target(render::DESIGN_PORTRAIT);
  auto* layer = tree.root()->add_child(std::make_unique<ui::CanvasLayer>(5, "HomeLayer"));
  auto* home = layer->add_child(std::make_unique<qavrin::Home>());
  home->set_who("שלום נועה", qavrin::Home::Account::SignedIn);
  home->set_friends("חברים מחוברים: 1", 3);
  home->set_version("גרסה 0.9 · kit 1a2b3c4d · לבה 5e6f7a8b · אי 9c0d1e2f");
  home->show_banner("יש גרסה חדשה, להורדה");
  // The first frames shape the texts and fill the glyph atlas; what is measured is the steady frame.
  for (int i = 0; i < 3; ++i) {
    gl.target->bind();
    viewport.draw(*gl.canvas);
    tree.step(1.0 / 60);
  }
  if (const char* shot = std::getenv("QV_BENCH_SHOT")) (void)gl.target->save_png(shot);
  long allocations = 0;
  for (auto _ : state) {
    ui::AllocationCount count;
    tree.step(1.0 / 60);
    gl.target->bind();
    render::clear(render::colors::BLACK);
    viewport.draw(*gl.canvas);
    allocations += count.allocations();
    glFinish();
  }
  const auto& stats = gl.canvas->last_frame_stats();
  state.counters["draw_calls"] = stats.draw_calls;
  state.counters["vertices"] = stats.vertices;
  state.counters["allocs/frame"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_HomeFrame)->Unit(benchmark::kMillisecond);

// The bare frame of bench_ui_frame: 20 button boxes and 60 outlined glyph runs, no controls.
void BM_BareQuadsFrame(benchmark::State& state) {
  bench::bare_quads_frame(state);
}
BENCHMARK(BM_BareQuadsFrame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
