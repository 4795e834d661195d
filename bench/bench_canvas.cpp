// What one UI frame of the 2D canvas costs: building the geometry of a typical screen (rounded boxes with
// borders and shadows, circles, lines, glyph runs) on the CPU, and the same frame drawn offscreen through GL
// into a 720x1280 target. Counters: draw calls and vertices per frame, frames per second.
// Runs with SDL_VIDEODRIVER=offscreen when no display is set.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "engine/render/canvas.h"
#include "engine/render/render_target.h"
#include "engine/render/tessellate.h"
#include "engine/render/window.h"

namespace {

using namespace qv::render;

const BoxStyle CARD{.fill = Color::from_hex("ffffff"),
                    .corner_radius = CornerRadii::all(24),
                    .border_width = BorderWidths::all(3),
                    .border_color = Color::from_hex("2b2d42"),
                    .shadow_color = Color{0, 0, 0, 0.3f},
                    .shadow_size = 12,
                    .shadow_offset = {0, 6}};

struct Scene {
  Image atlas{256, 256, PixelFormat::Alpha8};
  std::vector<GlyphQuad> glyphs;

  Scene() {
    for (size_t i = 0; i < atlas.pixels.size(); ++i)
      atlas.pixels[i] = static_cast<uint8_t>(i * 37);
    for (int line = 0; line < 20; ++line)
      for (int g = 0; g < 30; ++g)
        glyphs.push_back(
            {{40.0f + g * 21, 60.0f + line * 60, 18, 26}, {(g % 8) / 8.0f, 0, 1 / 8.0f, 1 / 8.0f}});
  }

  // 60 cards, 40 circles, 20 lines and 600 glyphs: a busy screen of the app.
  void draw(Canvas& c) const {
    for (int i = 0; i < 60; ++i)
      c.draw_box({20.0f + (i % 3) * 230, 20.0f + (i / 3) * 62, 210, 52}, CARD);
    for (int i = 0; i < 40; ++i)
      c.draw_circle({40.0f + (i % 10) * 70, 1100.0f + (i / 10) * 40}, 16, Color::from_hex("ff9ec7"));
    for (int i = 0; i < 20; ++i)
      c.draw_line({20, 1000.0f + i * 4}, {700, 1010.0f + i * 4}, 2, Color::from_hex("2a9d8f"));
    c.draw_glyph_quads(atlas, glyphs, Color::from_hex("2b2d42"));
  }
};

void BM_TessellateCards(benchmark::State& state) {
  Mesh2D mesh;
  const Transform2D to_target = Transform2D::scaling({1.5f, 1.5f});
  for (auto _ : state) {
    mesh.clear();
    for (int i = 0; i < 60; ++i)
      tessellate_box(mesh, {20.0f + (i % 3) * 230, 20.0f + (i / 3) * 62, 210, 52}, CARD, to_target, 1);
    benchmark::DoNotOptimize(mesh.vertices.data());
  }
  state.counters["cards/s"] = benchmark::Counter(60.0 * state.iterations(), benchmark::Counter::kIsRate);
  state.counters["vertices/card"] = static_cast<double>(mesh.vertices.size()) / 60;
}
BENCHMARK(BM_TessellateCards);

void BM_CanvasFrame(benchmark::State& state) {
  setenv("SDL_VIDEODRIVER", std::getenv("DISPLAY") ? "x11" : "offscreen", 0);
  auto window =
      Window::create({.size = {64, 64}, .vsync = Vsync::Off, .visibility = WindowVisibility::Hidden});
  if (!window) return state.SkipWithError(window.error().message.c_str());
  auto canvas = Canvas::create();
  auto target = RenderTarget::create(DESIGN_PORTRAIT);
  if (!canvas || !target) return state.SkipWithError("no canvas or target");
  Scene scene;
  for (auto _ : state) {
    target->bind();
    clear(colors::WHITE);
    (*canvas)->begin(CanvasView::whole(target->size()));
    scene.draw(**canvas);
    (*canvas)->end();
    glFinish();  // the software rasteriser works behind the calls; count a frame once it is on the target
  }
  const CanvasStats& stats = (*canvas)->last_frame_stats();
  state.counters["frames/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["draw_calls"] = stats.draw_calls;
  state.counters["vertices"] = stats.vertices;
}
BENCHMARK(BM_CanvasFrame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
