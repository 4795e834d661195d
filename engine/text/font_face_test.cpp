/*
 * Checks loading, metrics and rasterizing against two test faces, one for Hebrew and one for
 * Latin. A test that needs a face builds its own TestFonts and asserts that the face loaded,
 * because the later lines dereference it. Bitmap growth is compared with a tolerance of a pixel or
 * two.
 */
#include "engine/text/font_face.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/text/test_fonts.h"

namespace qv::text {
namespace {

TEST(FontFace, LoadsBothWoff2FacesWithTheirOwnScripts) {
  TestFonts fonts;
  ASSERT_TRUE(fonts.hebrew && fonts.latin);
  EXPECT_GT(fonts.hebrew->glyph_count(), 20u);
  EXPECT_GT(fonts.latin->glyph_count(), 20u);
  EXPECT_NE(fonts.hebrew->id(), fonts.latin->id());

  EXPECT_TRUE(fonts.hebrew->has_char(U'א'));
  EXPECT_TRUE(fonts.hebrew->has_char(U'ת'));
  EXPECT_FALSE(fonts.hebrew->has_char(U'a'));
  EXPECT_FALSE(fonts.hebrew->has_char(U'7'));
  EXPECT_TRUE(fonts.latin->has_char(U'a'));
  EXPECT_TRUE(fonts.latin->has_char(U'7'));
  EXPECT_TRUE(fonts.latin->has_char(U'·'));
  EXPECT_FALSE(fonts.latin->has_char(U'א'));
}

TEST(FontFace, MetricsScaleWithSize) {
  TestFonts fonts;
  ASSERT_TRUE(fonts.hebrew);
  const FontFace& f = *fonts.hebrew;
  EXPECT_GT(f.ascent(32), 20.0f);
  EXPECT_GT(f.descent(32), 5.0f);
  // Metrics scale linearly with the size; rounding them to whole pixels could break this exact
  // doubling.
  EXPECT_FLOAT_EQ(f.ascent(64), 2 * f.ascent(32));
  EXPECT_GE(f.line_gap(32), 0.0f);

  const FontMetrics m = fonts.font(32).metrics();
  // The line height leaves out the line gap, and the ascent is that of the taller face, so both
  // scripts fit on one baseline.
  EXPECT_FLOAT_EQ(m.line_height, m.ascent + m.descent);
  EXPECT_FLOAT_EQ(m.ascent, std::max(fonts.hebrew->ascent(32), fonts.latin->ascent(32)));
}

TEST(FontFace, RejectsWhatIsNotAFont) {
  auto empty = FontFace::load({}, "empty.ttf");
  ASSERT_FALSE(empty);
  EXPECT_NE(empty.error().message.find("empty.ttf"), std::string::npos);

  // The bytes begin with the WOFF2 signature, so looking at the first four is not enough to refuse
  // them.
  auto junk = FontFace::load({'w', 'O', 'F', '2', 0, 1, 2, 3, 4, 5, 6, 7}, "junk.woff2");
  ASSERT_FALSE(junk);
  EXPECT_NE(junk.error().message.find("junk.woff2"), std::string::npos);

  EXPECT_FALSE(FontFace::load_file(font_path("no-such-font.woff2")));
}

TEST(FontFace, OutlineGrowsTheBitmapByTwiceTheRadius) {
  TestFonts fonts;
  ASSERT_TRUE(fonts.hebrew);
  const uint32_t shin = fonts.hebrew->glyph_index(U'ש');
  ASSERT_NE(shin, 0u);
  struct Case {
    int size_px;
    int outline_px;
  };
  for (const Case c : {Case{48, 8}, Case{32, 4}, Case{24, 1}}) {
    SCOPED_TRACE(testing::Message() << c.size_px << " px, outline " << c.outline_px);
    auto fill = fonts.hebrew->rasterize(shin, c.size_px);
    auto outline = fonts.hebrew->rasterize(shin, c.size_px, c.outline_px);
    ASSERT_TRUE(fill && outline);
    ASSERT_GT(fill->width, 0);
    const int grow = 2 * c.outline_px;
    EXPECT_NEAR(outline->width - fill->width, grow, 2);
    EXPECT_NEAR(outline->height - fill->height, grow, 2);
    // An outline moves left to a smaller value, but top to a larger one because it counts up from
    // the baseline; hence the swapped operands.
    EXPECT_NEAR(fill->left - outline->left, c.outline_px, 1);
    EXPECT_NEAR(outline->top - fill->top, c.outline_px, 1);
  }
}

TEST(FontFace, RasterizeRefusesSizesOutOfRange) {
  TestFonts fonts;
  ASSERT_TRUE(fonts.latin);
  EXPECT_FALSE(fonts.latin->rasterize(10, 0));
  EXPECT_FALSE(fonts.latin->rasterize(10, 5000));
  EXPECT_FALSE(fonts.latin->rasterize(10, 16, -1));
  // A space is a success with an empty bitmap, not an error, even with an outline of 4.
  auto space = fonts.latin->rasterize(fonts.latin->glyph_index(U' '), 16, 4);
  ASSERT_TRUE(space);
  EXPECT_EQ(space->width, 0);
  EXPECT_TRUE(space->pixels.empty());
}

}  // namespace
}  // namespace qv::text
