// The cost of the UI layer: one frame of a screen built from the UI kit (40 labels and 20 buttons at
// 720x1280, offscreen) against a bare frame that draws the same boxes and glyph quads straight through the
// canvas. The ratio of the two CPU times is the price of layout, traversal and per-control drawing. Runs with
// SDL_VIDEODRIVER=offscreen when no display is set.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstdlib>
#include <memory>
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
#include "engine/ui/grid_container.h"
#include "engine/ui/viewport.h"
#include "kit/palette.h"
#include "kit/ui.h"

namespace {

using namespace qv;

using bench::button_text;
using bench::BUTTONS;
using bench::Gl;
using bench::label_text;
using bench::LABELS;

void BM_UiScreenFrame(benchmark::State& state) {
  Gl gl;
  if (!gl.open(state)) return;
  SceneTree tree;
  ui::Viewport viewport(tree);
  viewport.set_design_size(render::DESIGN_PORTRAIT);
  viewport.set_target(render::DESIGN_PORTRAIT);
  auto* layer = tree.root()->add_child(std::make_unique<ui::CanvasLayer>(5));
  auto screen = qavrin::Ui::screen();
  screen.root->set_theme(qavrin::Ui::theme());
  auto* labels = screen.column->add_child(std::make_unique<ui::GridContainer>(4));
  auto* buttons = screen.column->add_child(std::make_unique<ui::GridContainer>(3));
  for (int i = 0; i < LABELS; ++i)
    labels->add_child(qavrin::Ui::label(label_text(i), 20, qavrin::palette::WHITE));
  for (int i = 0; i < BUTTONS; ++i)
    buttons->add_child(qavrin::Ui::button(button_text(i), 22));
  layer->add_child(std::move(screen.root));
  if (const char* shot = std::getenv("QV_BENCH_SHOT")) {
    gl.target->bind();
    viewport.draw(*gl.canvas);
    (void)gl.target->save_png(shot);
  }
  for (auto _ : state) {
    gl.target->bind();
    render::clear(render::colors::BLACK);
    viewport.draw(*gl.canvas);
    glFinish();
  }
  const auto& stats = gl.canvas->last_frame_stats();
  state.counters["draw_calls"] = stats.draw_calls;
  state.counters["vertices"] = stats.vertices;
}
BENCHMARK(BM_UiScreenFrame)->Unit(benchmark::kMillisecond);

void BM_BareQuadsFrame(benchmark::State& state) {
  bench::bare_quads_frame(state);
}
BENCHMARK(BM_BareQuadsFrame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
