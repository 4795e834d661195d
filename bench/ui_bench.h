// Shared by the UI frame benchmarks: an offscreen GL context with a 720x1280 target, and the bare frame they
// are held against: 20 panel boxes and 60 glyph runs (40 outlined labels, 20 button words) drawn straight
// through the canvas, with no controls, layout or traversal.
#pragma once

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/render/canvas.h"
#include "engine/render/render_target.h"
#include "engine/render/window.h"
#include "engine/text/glyph_atlas.h"
#include "engine/text/shaper.h"
#include "engine/text/text_quads.h"
#include "kit/palette.h"
#include "kit/ui.h"

namespace qv::bench {

// Labels fill 4 columns by 10 rows; 20 buttons in 3 columns make 7 rows, the last holding two.
inline constexpr int LABELS = 40;
inline constexpr int BUTTONS = 20;

// Mixes right-to-left Hebrew with digits and Latin letters, so one line runs in both directions.
inline std::string label_text(int i) {
  return "שורה " + std::to_string(i + 1) + " · kit";
}
inline std::string button_text(int i) {
  return "כפתור " + std::to_string(i + 1);
}

// Members are destroyed in reverse order, so the target and the canvas go before the window and
// its GL context.
struct Gl {
  std::unique_ptr<render::Window> window;
  std::unique_ptr<render::Canvas> canvas;
  std::optional<render::RenderTarget> target;

  // On false the benchmark has already been marked as skipped, and the caller must return without
  // touching the members.
  bool open(benchmark::State& state) {
    // The last argument 0 keeps a driver already set in the environment.
    setenv("SDL_VIDEODRIVER", std::getenv("DISPLAY") ? "x11" : "offscreen", 0);
    // The small hidden window only supplies the GL context, as drawing goes to the target; with
    // vsync off, no frame waits for a display.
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

// Shaping and quad layout happen once, before the timed loop, so the loop measures only clearing
// and drawing.
inline void bare_quads_frame(benchmark::State& state) {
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
  // Integer division gives the row: button 19 is in column 1, row 6, so its text is placed at 295,
  // 1010, which is 45 right and 20 down from its box's corner at 250, 990.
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
    // The outline goes down before the fill, which would otherwise be covered by it.
    for (const auto& t : texts) {
      for (const auto& b : t.outline)
        gl.canvas->draw_glyph_quads(*b.atlas, b.quads, render::colors::BLACK);
      for (const auto& b : t.fill)
        gl.canvas->draw_glyph_quads(*b.atlas, b.quads, render::colors::WHITE);
    }
    gl.canvas->end();
    // Waits for GL to complete the frame, so its work is not left to run into the next iteration.
    glFinish();
  }
  // Each frame draws the same things, so the last one's figures stand for all.
  const auto& stats = gl.canvas->last_frame_stats();
  state.counters["draw_calls"] = stats.draw_calls;
  state.counters["vertices"] = stats.vertices;
}

}  // namespace qv::bench
