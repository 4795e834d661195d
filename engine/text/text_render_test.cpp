// Draws laid-out text on the CPU the way the canvas does (outline quads, then fill quads, alpha-blended from
// the atlas) and writes the picture to the build folder, so a person can look at it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "engine/render/image.h"
#include "engine/text/shaper.h"
#include "engine/text/test_fonts.h"
#include "engine/text/text_quads.h"

namespace qv::text {
namespace {

struct Rgb {
  float r, g, b;
};

// Nearest-pixel blend of each quad's atlas coverage: the quads land on whole pixels at scale 1.
void draw(render::Image& target, const std::vector<QuadBatch>& batches, Rgb color) {
  for (const QuadBatch& batch : batches) {
    const render::Image& page = *batch.atlas;
    for (const render::GlyphQuad& q : batch.quads) {
      const int sx = static_cast<int>(std::lround(q.uv.x * page.width));
      const int sy = static_cast<int>(std::lround(q.uv.y * page.height));
      for (int y = 0; y < static_cast<int>(q.dst.height); ++y) {
        for (int x = 0; x < static_cast<int>(q.dst.width); ++x) {
          const int tx = static_cast<int>(q.dst.x) + x, ty = static_cast<int>(q.dst.y) + y;
          if (tx < 0 || ty < 0 || tx >= target.width || ty >= target.height) continue;
          const float a = page.row(sy + y)[sx + x] / 255.0f;
          uint8_t* p = target.row(ty) + tx * 4;
          p[0] = static_cast<uint8_t>(std::lround(p[0] * (1 - a) + color.r * 255 * a));
          p[1] = static_cast<uint8_t>(std::lround(p[1] * (1 - a) + color.g * 255 * a));
          p[2] = static_cast<uint8_t>(std::lround(p[2] * (1 - a) + color.b * 255 * a));
        }
      }
    }
  }
}

std::filesystem::path output_folder() {
  const char* build = std::getenv("QV_BUILD_DIR");
  std::filesystem::path folder = std::filesystem::path(build ? build : QV_TEXT_TEST_BUILD_DIR) / "text";
  std::filesystem::create_directories(folder);
  return folder;
}

// The ink's horizontal extent in columns whose pixel differs from the background.
std::pair<int, int> ink_columns(const render::Image& img, int y0, int y1) {
  int lo = img.width, hi = -1;
  for (int y = y0; y < y1; ++y) {
    for (int x = 0; x < img.width; ++x) {
      const uint8_t* p = img.row(y) + x * 4;
      if (p[0] != 40 || p[1] != 44 || p[2] != 60) lo = std::min(lo, x), hi = std::max(hi, x);
    }
  }
  return {lo, hi};
}

TEST(TextRender, DrawsRightToLeftLinesWithOutlinesIntoAPicture) {
  TestFonts fonts;
  ASSERT_TRUE(fonts.hebrew && fonts.latin);
  Shaper shaper;
  GlyphAtlas atlas;
  render::Image picture(640, 420, render::PixelFormat::Rgba8);
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      uint8_t* p = picture.row(y) + x * 4;
      p[0] = 40, p[1] = 44, p[2] = 60, p[3] = 255;
    }
  }

  LayoutOptions rtl;
  rtl.direction = Direction::Rtl;
  rtl.align = Align::Right;
  rtl.width = 600;
  const Rgb white{1, 1, 1}, dark{0.1f, 0.05f, 0.2f};

  const TextLayout title = shaper.layout(fonts.font(44, 8), "גרסה 0.9 · kit", rtl);
  TextQuads title_quads = layout_quads(atlas, title, {20, 16});
  ASSERT_FALSE(title_quads.outline.empty());
  draw(picture, title_quads.outline, dark);
  draw(picture, title_quads.fill, white);

  const TextLayout coins = shaper.layout(fonts.font(32), "יש 12 מטבעות", rtl);
  const TextQuads coin_quads = layout_quads(atlas, coins, {20, 110});
  draw(picture, coin_quads.fill, {1, 0.85f, 0.3f});

  LayoutOptions wrapped = rtl;
  wrapped.wrap = Wrap::Word;
  wrapped.width = 420;
  wrapped.align = Align::Center;
  const TextLayout story = shaper.layout(
      fonts.font(26), "שָׁלוֹם! היום יצאנו לטיול ארוך ביער הגדול (עם 3 חברים) ומצאנו עץ־ענק עתיק", wrapped);
  const TextQuads story_quads = layout_quads(atlas, story, {110, 170});
  draw(picture, story_quads.fill, {0.7f, 0.9f, 1});

  const auto path = output_folder() / "text_render.png";
  ASSERT_TRUE(render::write_png(picture, path)) << path;

  // Right-aligned in a 600 px box from x = 20: the title's ink ends near x = 620 (outline included).
  const auto [title_lo, title_hi] = ink_columns(picture, 16, 16 + static_cast<int>(title.height));
  EXPECT_NEAR(title_hi, 620 + 8, 10);
  EXPECT_GT(title_lo, 20);
  // The outline reaches past the fill on both sides.
  float fill_left = 1e9f, outline_left = 1e9f;
  for (const auto& b : title_quads.fill) {
    for (const auto& q : b.quads)
      fill_left = std::min(fill_left, q.dst.x);
  }
  for (const auto& b : title_quads.outline) {
    for (const auto& q : b.quads)
      outline_left = std::min(outline_left, q.dst.x);
  }
  EXPECT_NEAR(fill_left - outline_left, 8, 1.5);
  EXPECT_GE(story.lines.size(), 2u);
}

}  // namespace
}  // namespace qv::text
