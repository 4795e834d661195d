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

struct Gl {
  std::unique_ptr<render::Window> window;
  std::unique_ptr<render::Canvas> canvas;
  std::optional<render::RenderTarget> target;

  bool open(benchmark::State& state) {
    setenv("SDL_VIDEODRIVER", std::getenv("DISPLAY") ? "x11" : "offscreen", 0);
    auto w = render::Window::create(
        {.size = {64, 64}, .vsync = render::Vsync::Off, .visibility = render::WindowVisibility::Hidden});
    if (!w) {
      state.SkipWithError(w.error().message.c_str());
      return false;
    }
    window = std::move(*w);
    auto c = render::Canvas::create();
    auto t = render::RenderTarget::create(render::DESIGN_PORTRAIT);
    if (!c || !t) {
      state.SkipWithError("no canvas or target");
      return false;
    }
    canvas = std::move(*c);
    target.emplace(std::move(*t));
    return true;
  }
};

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
  constexpr int LABELS = 40;
  constexpr int BUTTONS = 20;
  Gl gl;
  if (!gl.open(state)) return;
  auto font = qavrin::Ui::font(20);
  auto button_font = qavrin::Ui::font(22);
  if (!font || !button_font) return state.SkipWithError("no app font (run scripts/setup)");
  text::Shaper shaper;
  text::GlyphAtlas atlas;
  std::vector<text::TextQuads> texts;
  for (int i = 0; i < LABELS; ++i)
    texts.push_back(text::layout_quads(
        atlas, shaper.layout(font->with_outline(8), "שורה " + std::to_string(i + 1) + " · kit"),
        {20.0f + (i % 4) * 175, 100.0f + (i / 4) * 33}));
  for (int i = 0; i < BUTTONS; ++i)
    texts.push_back(text::layout_quads(atlas, shaper.layout(*button_font, "כפתור " + std::to_string(i + 1)),
                                       {60.0f + (i % 3) * 235, 470.0f + (i / 3) * 90}));
  const render::BoxStyle box =
      qavrin::Ui::box(qavrin::palette::BUTTON_PINK, qavrin::palette::WHITE).box_style();
  for (auto _ : state) {
    gl.target->bind();
    render::clear(render::colors::BLACK);
    gl.canvas->begin(render::CanvasView::whole(gl.target->size()));
    gl.canvas->draw_rect({0, 0, 720, 1280}, qavrin::palette::SCREEN_DIM);
    for (int i = 0; i < BUTTONS; ++i)
      gl.canvas->draw_box({15.0f + (i % 3) * 235, 450.0f + (i / 3) * 90, 230, 84}, box);
    for (const auto& t : texts) {
      for (const auto& b : t.outline)
        gl.canvas->draw_glyph_quads(*b.atlas, b.quads, render::colors::BLACK);
      for (const auto& b : t.fill)
        gl.canvas->draw_glyph_quads(*b.atlas, b.quads, render::colors::WHITE);
    }
    gl.canvas->end();
    glFinish();
  }
  const auto& stats = gl.canvas->last_frame_stats();
  state.counters["draw_calls"] = stats.draw_calls;
  state.counters["vertices"] = stats.vertices;
}
BENCHMARK(BM_BareQuadsFrame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
