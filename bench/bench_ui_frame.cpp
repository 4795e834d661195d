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

constexpr int LABELS = 40;
constexpr int BUTTONS = 20;

std::string label_text(int i) {
  return "שורה " + std::to_string(i + 1) + " · kit";
}
std::string button_text(int i) {
  return "כפתור " + std::to_string(i + 1);
}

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
  Gl gl;
  if (!gl.open(state)) return;
  auto font = qavrin::Ui::font(20);
  auto button_font = qavrin::Ui::font(22);
  if (!font || !button_font) return state.SkipWithError("no app font (run scripts/setup)");
  text::Shaper shaper;
  text::GlyphAtlas atlas;
  std::vector<text::TextQuads> texts;
  for (int i = 0; i < LABELS; ++i)
    texts.push_back(text::layout_quads(atlas, shaper.layout(font->with_outline(8), label_text(i)),
                                       {20.0f + (i % 4) * 175, 100.0f + (i / 4) * 33}));
  for (int i = 0; i < BUTTONS; ++i)
    texts.push_back(text::layout_quads(atlas, shaper.layout(*button_font, button_text(i)),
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
