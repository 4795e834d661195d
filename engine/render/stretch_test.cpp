#include "engine/render/stretch.h"

#include <gtest/gtest.h>

namespace qv::render {
namespace {

TEST(Stretch, FitsDesignToWindow) {
  using enum StretchAspect;
  struct Case {
    Vec2i window;
    Vec2i design;
    StretchAspect aspect;
    float scale;
    Vec2 visible;
    PixelRect viewport;
  };
  const Case cases[] = {
      // Same aspect: every mode fills the window.
      {{720, 1280}, DESIGN_PORTRAIT, Keep, 1.0f, {720, 1280}, {0, 0, 720, 1280}},
      {{360, 640}, DESIGN_PORTRAIT, KeepWidth, 0.5f, {720, 1280}, {0, 0, 360, 640}},
      // A taller phone: keep-width shows more design height, the others letterbox top and bottom.
      {{1080, 2400}, DESIGN_PORTRAIT, KeepWidth, 1.5f, {720, 1600}, {0, 0, 1080, 2400}},
      {{1080, 2400}, DESIGN_PORTRAIT, Keep, 1.5f, {720, 1280}, {0, 240, 1080, 1920}},
      {{1080, 2400}, DESIGN_PORTRAIT, KeepHeight, 1.5f, {720, 1280}, {0, 240, 1080, 1920}},
      // A landscape window around a portrait design: keep-height shows more width, keep-width letterboxes.
      {{1280, 720}, DESIGN_PORTRAIT, KeepWidth, 0.5625f, {720, 1280}, {437, 0, 405, 720}},
      {{1280, 720}, DESIGN_PORTRAIT, KeepHeight, 0.5625f, {1280 / 0.5625f, 1280}, {0, 0, 1280, 720}},
      {{1920, 1080}, DESIGN_LANDSCAPE, KeepHeight, 1.5f, {1280, 720}, {0, 0, 1920, 1080}},
      {{2400, 1080}, DESIGN_LANDSCAPE, KeepHeight, 1.5f, {1600, 720}, {0, 0, 2400, 1080}},
      {{2400, 1080}, DESIGN_LANDSCAPE, KeepWidth, 1.5f, {1280, 720}, {240, 0, 1920, 1080}},
      // Nothing to draw into.
      {{0, 0}, DESIGN_PORTRAIT, Keep, 0.0f, {720, 1280}, {0, 0, 0, 0}},
      {{640, -5}, DESIGN_PORTRAIT, KeepWidth, 0.0f, {720, 1280}, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.window.x << "x" << c.window.y << " aspect "
                                    << static_cast<int>(c.aspect));
    StretchFit fit = fit_design(c.window, c.design, c.aspect);
    EXPECT_FLOAT_EQ(fit.scale, c.scale);
    EXPECT_NEAR(fit.visible_size.x, c.visible.x, 0.01f);
    EXPECT_NEAR(fit.visible_size.y, c.visible.y, 0.01f);
    EXPECT_EQ(fit.viewport, c.viewport);
  }
}

TEST(Stretch, WindowSizeIsTheLargestDesignThatFitsTheDisplay) {
  struct Case {
    Vec2i design;
    Vec2i area;
    Vec2i size;
  };
  const Case cases[] = {
      // A 1280x1024 screen and a 1080-line laptop screen with a panel: the height runs out first.
      {DESIGN_PORTRAIT, {1280, 1024}, {576, 1024}},
      {DESIGN_PORTRAIT, {1920, 1040}, {585, 1040}},
      // Room enough: the window grows with the display.
      {DESIGN_PORTRAIT, {2560, 1400}, {787, 1400}},
      {DESIGN_PORTRAIT, {720, 1280}, {720, 1280}},
      // A narrow area: the width runs out first.
      {DESIGN_PORTRAIT, {500, 1280}, {500, 888}},
      {DESIGN_LANDSCAPE, {1280, 1024}, {1280, 720}},
      {DESIGN_LANDSCAPE, {1920, 1040}, {1848, 1040}},
      // The display does not say: the design size.
      {DESIGN_PORTRAIT, {0, 0}, {720, 1280}},
      {DESIGN_PORTRAIT, {1920, -1}, {720, 1280}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.design.x << "x" << c.design.y << " in " << c.area.x << "x"
                                    << c.area.y);
    const Vec2i size = fit_window_size(c.design, c.area);
    EXPECT_EQ(size, c.size);
    if (c.area.x > 0 && c.area.y > 0) {
      EXPECT_LE(size.x, c.area.x);
      EXPECT_LE(size.y, c.area.y);
    }
  }
}

}  // namespace
}  // namespace qv::render
