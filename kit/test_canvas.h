// For the screen tests of the UI kit and the pages: one hidden window for the GL context, a canvas, and an
// offscreen target to draw into and read back.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "engine/os/test_home.h"
#include "engine/render/canvas.h"
#include "engine/render/render_target.h"
#include "engine/render/window.h"

namespace qavrin::testing_canvas {

using namespace qv::render;

// Where a test writes its pictures: the build folder when the test runner names one.
inline std::filesystem::path output_path(const char* file) {
  return qv::os::test_output_path(file);
}

class OffscreenCanvas {
 public:
  // Call from SetUpTestSuite; false (with a test failure) when there is no GL context.
  bool open() {
    auto window =
        Window::create({.size = {64, 64}, .vsync = Vsync::Off, .visibility = WindowVisibility::Hidden});
    EXPECT_TRUE(window.has_value()) << (window ? "" : window.error().message);
    if (!window) return false;
    _window = std::move(*window);
    auto canvas = Canvas::create();
    EXPECT_TRUE(canvas.has_value()) << (canvas ? "" : canvas.error().message);
    if (!canvas) return false;
    _canvas = std::move(*canvas);
    return true;
  }
  void close() {
    _target = RenderTarget{};
    _canvas.reset();
    _window.reset();
  }
  bool is_open() const { return _canvas != nullptr; }

  // Binds a target of `size` and clears it, for a caller that begins its own frame (a ui::Viewport does).
  Canvas& bind(Vec2i size, Color background = colors::BLACK) {
    if (!_target.is_valid() || _target.size() != size) {
      auto target = RenderTarget::create(size, DepthBuffer::No);
      EXPECT_TRUE(target.has_value()) << (target ? "" : target.error().message);
      if (target) _target = std::move(*target);
    }
    _target.bind();
    clear(background);
    return *_canvas;
  }
  // Binds a target of `size` (design pixels are target pixels), clears it and begins a frame.
  Canvas& begin(Vec2i size, Color background = colors::BLACK) {
    bind(size, background);
    _canvas->begin(CanvasView::whole(size));
    return *_canvas;
  }
  Image finish() {
    _canvas->end();
    auto image = _target.read_pixels();
    EXPECT_TRUE(image.has_value());
    return image ? std::move(*image) : Image{};
  }
  Canvas& canvas() { return *_canvas; }
  RenderTarget& target() { return _target; }

 private:
  std::unique_ptr<Window> _window;
  std::unique_ptr<Canvas> _canvas;
  RenderTarget _target;
};

// The bounding box of pixels whose red channel exceeds `threshold` (drawings in white on black).
struct InkBox {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;  // inclusive
  bool is_empty() const { return right < left; }
};

inline InkBox ink_box(const Image& image, int threshold = 128) {
  InkBox box;
  for (int y = 0; y < image.height; ++y) {
    const uint8_t* row = image.row(y);
    for (int x = 0; x < image.width; ++x) {
      if (row[4 * x] <= threshold) continue;
      box.left = std::min(box.left, x);
      box.right = std::max(box.right, x);
      box.top = std::min(box.top, y);
      box.bottom = std::max(box.bottom, y);
    }
  }
  return box;
}

inline int red_at(const Image& image, int x, int y) {
  return image.row(y)[4 * x];
}

}  // namespace qavrin::testing_canvas

namespace qavrin::testing_canvas {

// Draws `draw` in white at r 10 and r 40 about the same centre and expects the second drawing's ink box to be
// the first's scaled four times about the centre (within what anti-aliasing and minimum widths move an edge).
template <class Draw>
void expect_same_shape_at_any_radius(OffscreenCanvas& oc, const char* name, Draw draw) {
  SCOPED_TRACE(name);
  const Vec2i size{240, 240};
  const Vec2 c{120, 120};
  draw(oc.begin(size), c, 10.0f);
  const InkBox small = ink_box(oc.finish());
  draw(oc.begin(size), c, 40.0f);
  const InkBox large = ink_box(oc.finish());
  ASSERT_FALSE(small.is_empty());
  ASSERT_FALSE(large.is_empty());
  const float tolerance = 5;
  EXPECT_NEAR(large.left - c.x, 4 * (small.left - c.x), tolerance);
  // Right and bottom as edges (one past the last inked pixel), like left and top.
  EXPECT_NEAR(large.right + 1 - c.x, 4 * (small.right + 1 - c.x), tolerance);
  EXPECT_NEAR(large.top - c.y, 4 * (small.top - c.y), tolerance);
  EXPECT_NEAR(large.bottom + 1 - c.y, 4 * (small.bottom + 1 - c.y), tolerance);
}

}  // namespace qavrin::testing_canvas
