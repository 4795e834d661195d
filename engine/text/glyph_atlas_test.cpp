/*
 * Drives GlyphAtlas with real faces to check its packing, its reuse of entries and its behaviour
 * when full. The first test fills several small pages and compares rectangles and pixels with what
 * the faces render; the second follows one page's generation counter through hits, misses and a
 * blank glyph; the third counts warnings from an atlas too small for its text.
 */
#include "engine/text/glyph_atlas.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/core/log.h"
#include "engine/text/test_fonts.h"

namespace qv::text {
namespace {

// Edges are half-open, so boxes that merely touch do not overlap: x 0 with width 5 and x 5 with
// width 5 pass.
bool overlaps(const render::PixelRect& a, const render::PixelRect& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

TEST(GlyphAtlas, PacksEveryGlyphOfBothFacesWithoutOverlap) {
  TestFonts fonts;
  ASSERT_TRUE(fonts.hebrew && fonts.latin);
  GlyphAtlas atlas(GlyphAtlas::Options{.page_size = 256, .max_pages = 32});
  struct Placed {
    const FontFace* face;
    uint32_t id;
    int outline;
    AtlasGlyph glyph;
  };
  std::vector<Placed> placed;
  for (const FontFace* face : {fonts.hebrew.get(), fonts.latin.get()}) {
    for (uint32_t id = 0; id < face->glyph_count(); ++id) {
      // Alternating fill and outline mixes box heights, so shelves get reused by glyphs of other
      // sizes.
      for (int outline : {0, 3})
        placed.push_back({face, id, outline, atlas.glyph(*face, id, 40, outline)});
    }
  }
  ASSERT_GT(atlas.page_count(), 1) << "the test means to fill more than one page";

  int inked = 0;
  for (size_t i = 0; i < placed.size(); ++i) {
    const AtlasGlyph& g = placed[i].glyph;
    if (!g.has_ink()) continue;
    ++inked;
    ASSERT_LT(g.page, atlas.page_count());
    const render::Image& page = atlas.page(g.page);
    EXPECT_GE(g.rect.x, 0);
    EXPECT_GE(g.rect.y, 0);
    EXPECT_LE(g.rect.x + g.rect.width, page.width);
    EXPECT_LE(g.rect.y + g.rect.height, page.height);
    for (size_t j = i + 1; j < placed.size(); ++j) {
      const AtlasGlyph& h = placed[j].glyph;
      // g has ink, so its page is never -1 and blank glyphs drop out of this comparison too.
      if (h.page == g.page) {
        EXPECT_FALSE(overlaps(g.rect, h.rect)) << "glyphs " << i << " and " << j;
      }
    }
  }
  EXPECT_GT(inked, 300);

  // The atlas holds what the face renders, pixel for pixel.
  for (size_t i : {size_t{10}, placed.size() / 2, placed.size() - 3}) {
    const Placed& p = placed[i];
    if (!p.glyph.has_ink()) continue;
    auto bitmap = p.face->rasterize(p.id, 40, p.outline);
    ASSERT_TRUE(bitmap);
    ASSERT_EQ(bitmap->width, p.glyph.rect.width);
    ASSERT_EQ(bitmap->height, p.glyph.rect.height);
    EXPECT_EQ(bitmap->left, p.glyph.left);
    EXPECT_EQ(bitmap->top, p.glyph.top);
    const render::Image& page = atlas.page(p.glyph.page);
    for (int y = 0; y < bitmap->height; ++y) {
      for (int x = 0; x < bitmap->width; ++x) {
        ASSERT_EQ(page.row(p.glyph.rect.y + y)[p.glyph.rect.x + x], bitmap->pixels[y * bitmap->width + x]);
      }
    }
  }
}

TEST(GlyphAtlas, BumpsGenerationOnlyWhenAGlyphIsAdded) {
  TestFonts fonts;
  ASSERT_TRUE(fonts.hebrew);
  GlyphAtlas atlas;
  const FontFace& face = *fonts.hebrew;
  const AtlasGlyph alef = atlas.glyph(face, face.glyph_index(U'א'), 32);
  ASSERT_TRUE(alef.has_ink());
  // The reference may be held across later glyph() calls because pages live behind pointers and
  // keep their address when the list grows.
  const render::Image& page = atlas.page(alef.page);
  const uint64_t after_alef = page.generation;
  EXPECT_GE(page.dirty.width, alef.rect.width);

  const AtlasGlyph again = atlas.glyph(face, face.glyph_index(U'א'), 32);
  EXPECT_EQ(page.generation, after_alef);
  EXPECT_EQ(again.rect.x, alef.rect.x);
  EXPECT_EQ(again.rect.y, alef.rect.y);

  // Size and outline are part of the key.
  const AtlasGlyph bigger = atlas.glyph(face, face.glyph_index(U'א'), 40);
  // This relies on the larger glyph landing on the same page, which a nearly empty page of 512
  // pixels has room for.
  EXPECT_NE(page.generation, after_alef);
  const AtlasGlyph outlined = atlas.glyph(face, face.glyph_index(U'א'), 32, 8);
  EXPECT_GT(bigger.rect.width, alef.rect.width);
  EXPECT_NEAR(outlined.rect.width, alef.rect.width + 16, 2);
  // The three entries are size 32, size 40 and size 32 with outline 8; the repeated request added
  // none.
  EXPECT_EQ(atlas.glyph_count(), 3u);

  // A glyph without ink takes no room and changes nothing.
  const uint64_t before_space = page.generation;
  // The blank glyph does get a map entry, so only the page, not glyph_count(), is unchanged.
  EXPECT_FALSE(atlas.glyph(face, face.glyph_index(U' '), 32).has_ink());
  EXPECT_EQ(page.generation, before_space);
}

TEST(GlyphAtlas, AFullAtlasDropsGlyphsAndSaysSoOnce) {
  TestFonts fonts;
  ASSERT_TRUE(fonts.latin);
  int warnings = 0;
  LogCapture capture([&](LogLevel level, std::string_view, std::string_view) {
    if (level == LogLevel::Warning) ++warnings;
  });
  GlyphAtlas atlas(GlyphAtlas::Options{.page_size = 64, .max_pages = 1});
  int dropped = 0;
  // Looping over a string literal also visits its terminating null, which the test on c skips.
  for (char32_t c : U"ABCDEFGHIJKLMNOP") {
    if (c && !atlas.glyph(*fonts.latin, fonts.latin->glyph_index(c), 40).has_ink()) ++dropped;
  }
  EXPECT_EQ(atlas.page_count(), 1);
  EXPECT_GT(dropped, 0);
  // Many glyphs may be dropped, but the atlas warns only for the first.
  EXPECT_EQ(warnings, 1);
}

}  // namespace
}  // namespace qv::text
