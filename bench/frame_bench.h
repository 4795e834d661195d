// What the 3D frame benchmarks share: an offscreen window for the GL context and a viewport to draw into,
// and the wait for a frame's end.
#pragma once

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>

#include "engine/render/window.h"
#include "engine/scene3d/viewport3d.h"

namespace qavrin::bench {

struct OffscreenView {
  std::unique_ptr<qv::render::Window> window;
  // Declared after the window, so it goes first while the GL context still stands.
  std::unique_ptr<qv::scene3d::Viewport3D> view;
};

// A hidden window on the offscreen video driver and a `size` viewport; skips the benchmark, saying why,
// where either cannot be made.
inline std::optional<OffscreenView> open_offscreen_view(benchmark::State& state,
                                                        qv::render::Vec2i size = {1280, 720}) {
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  auto window = qv::render::Window::create({.size = {64, 64},
                                            .vsync = qv::render::Vsync::Off,
                                            .visibility = qv::render::WindowVisibility::Hidden});
  if (!window) {
    state.SkipWithError(window.error().message.c_str());
    return std::nullopt;
  }
  auto view = qv::scene3d::Viewport3D::create(size);
  if (!view) {
    state.SkipWithError(view.error().message.c_str());
    return std::nullopt;
  }
  return OffscreenView{std::move(*window), std::move(*view)};
}

// Waits for the rasteriser to finish the frame: reads one pixel back.
inline void finish_frame(qv::scene3d::Viewport3D& view) {
  std::uint8_t pixel[4];
  glBindFramebuffer(GL_READ_FRAMEBUFFER, view.target().framebuffer());
  glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
  benchmark::DoNotOptimize(pixel[0]);
}

}  // namespace qavrin::bench
