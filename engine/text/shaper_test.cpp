/*
 * Checks the order, position, face and line of the glyphs that the shaper produces for mixed
 * Hebrew and Latin text, using real font faces. Inputs are written in logical order; visual_text()
 * maps glyph clusters back to bytes to show what sits where on screen, and reversed() builds the
 * Hebrew part of the expected string. Fixture tests start with fresh faces, a fresh shaper and a
 * 32 px font, while the cache test makes its own shaper limited to two entries.
 */
#include "engine/text/shaper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/text/test_fonts.h"

namespace qv::text {
namespace {

// The text each glyph draws, in the order the glyphs appear on screen (left to right). A cluster of several
// glyphs appears once. A right-to-left word therefore reads reversed.
std::string visual_text(const ShapedLine& line, std::string_view text) {
  std::vector<uint32_t> starts;
  for (const ShapedGlyph& g : line.glyphs)
    starts.push_back(g.cluster);
  std::vector<uint32_t> sorted = starts;
  // The end of the line acts as a last boundary. Without it the logically last cluster would have
  // no larger value, and the upper_bound() below would return end(), which must not be
  // dereferenced.
  sorted.push_back(line.text_end);
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  std::string out;
  for (size_t i = 0; i < starts.size(); ++i) {
    // Glyphs of one cluster sit next to each other, so comparing with the previous glyph is enough
    // to show it once.
    if (i > 0 && starts[i] == starts[i - 1]) continue;
    const uint32_t begin = starts[i];
    // A cluster ends where the next one begins in the text, not on screen. In "Hi שלום" the final
    // letter starts at byte 9 and is the leftmost Hebrew glyph; the next boundary is 11, so bytes
    // 9 and 10 are taken.
    const uint32_t end = *std::upper_bound(sorted.begin(), sorted.end(), begin);
    out.append(text.substr(begin, end - begin));
  }
  return out;
}

// Hebrew written in logical order, reversed letter by letter: how it sits on screen from left to right.
std::string reversed(std::string_view hebrew) {
  std::vector<std::string> letters;
  for (size_t i = 0; i < hebrew.size();) {
    // Hebrew letters take two bytes in UTF-8. Any non-ASCII lead byte is counted as two, so a
    // three-byte character in the input would be cut apart.
    size_t len = (static_cast<unsigned char>(hebrew[i]) & 0x80) ? 2 : 1;
    letters.emplace_back(hebrew.substr(i, len));
    i += len;
  }
  std::string out;
  for (auto it = letters.rbegin(); it != letters.rend(); ++it)
    out += *it;
  return out;
}

class ShaperTest : public testing::Test {
 protected:
  // Must stay above `font`: members are initialised in declaration order, and the initialiser of
  // `font` calls into `fonts`.
  TestFonts fonts;
  Shaper shaper;
  Font font = fonts.font(32);
};

TEST_F(ShaperTest, VisualOrderOfMixedLines) {
  struct Case {
    std::string text;
    Direction direction;
    std::string visual;
  };
  // Under Rtl the logically last run comes first here: "שלב 3 מתוך 10" starts with 10, whose
  // digits keep their order. In "kit 2" the number follows a Latin word and joins its
  // left-to-right run, so nothing moves. The bracket case lists logical characters, not the
  // mirrored shapes, hence the leading ")".
  const Case cases[] = {
      {"גרסה 0.9 · kit", Direction::Rtl, "kit · 0.9 " + reversed("גרסה")},
      {"יש 12 מטבעות", Direction::Rtl, reversed("מטבעות") + " 12 " + reversed("יש")},
      {"שלום world", Direction::Auto, "world " + reversed("שלום")},
      {"Hi שלום", Direction::Auto, "Hi " + reversed("שלום")},
      {"kit 2", Direction::Rtl, "kit 2"},
      {"שלב 3 מתוך 10", Direction::Rtl, "10 " + reversed("מתוך") + " 3 " + reversed("שלב")},
      {"(שלום)", Direction::Rtl, ")" + reversed("שלום") + "("},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const ShapedLine line = shaper.shape_line(font, c.text, c.direction);
    EXPECT_EQ(visual_text(line, c.text), c.visual);
  }
}

TEST_F(ShaperTest, GlyphPositionsRunLeftToRight) {
  const ShapedLine line = shaper.shape_line(font, "גרסה 0.9 · kit", Direction::Rtl);
  ASSERT_FALSE(line.glyphs.empty());
  EXPECT_TRUE(line.rtl);
  float x = 0;
  for (const ShapedGlyph& g : line.glyphs) {
    // The pen position is the sum of all advances to the left; x_offset is kept apart and must not
    // leak into it.
    EXPECT_FLOAT_EQ(g.x, x);
    EXPECT_GE(g.x_advance, 0.0f);
    x += g.x_advance;
  }
  EXPECT_FLOAT_EQ(line.width, x);
}

TEST_F(ShaperTest, MirrorsBracketsInRightToLeftText) {
  const ShapedLine rtl = shaper.shape_line(font, "(שלום)", Direction::Rtl);
  const ShapedLine open = shaper.shape_line(font, "(", Direction::Ltr);
  const ShapedLine close = shaper.shape_line(font, ")", Direction::Ltr);
  ASSERT_EQ(open.glyphs.size(), 1u);
  ASSERT_GE(rtl.glyphs.size(), 2u);
  // The leftmost glyph draws the logical ')' and must look like '('.
  EXPECT_EQ(rtl.glyphs.front().glyph_id, open.glyphs[0].glyph_id);
  EXPECT_EQ(rtl.glyphs.back().glyph_id, close.glyphs[0].glyph_id);
}

TEST_F(ShaperTest, HebrewComesFromThePrimaryFaceAndTheRestFromTheFallback) {
  const std::string text = "שלום kit 12, ok!";
  const ShapedLine line = shaper.shape_line(font, text, Direction::Rtl);
  std::set<int> faces_of_hebrew, faces_of_latin;
  for (const ShapedGlyph& g : line.glyphs) {
    EXPECT_NE(g.glyph_id, 0u) << "missing glyph at byte " << g.cluster;
    const unsigned char c = static_cast<unsigned char>(text[g.cluster]);
    if (c >= 0x80) faces_of_hebrew.insert(g.face);
    // The cast to unsigned char above matters here, as isalnum() is undefined for negative values.
    // Spaces are left out, so their face is not pinned down.
    if (std::isalnum(c) || c == ',' || c == '!') faces_of_latin.insert(g.face);
  }
  EXPECT_EQ(faces_of_hebrew, std::set<int>{0});
  EXPECT_EQ(faces_of_latin, std::set<int>{1});
}

TEST_F(ShaperTest, HebrewPointsStayWithTheirLetter) {
  // Shin with a dot and a qamats: one cluster from the Hebrew face, never split across faces.
  const std::string text = "שָׁלוֹם";
  const ShapedLine line = shaper.shape_line(font, text, Direction::Rtl);
  ASSERT_FALSE(line.glyphs.empty());
  for (const ShapedGlyph& g : line.glyphs)
    EXPECT_EQ(g.face, 0);
  // The points share their letter's cluster, so reversed() would not give the right order; the
  // byte count still shows that no cluster was lost or drawn twice.
  EXPECT_EQ(visual_text(line, text).size(), text.size());
}

TEST_F(ShaperTest, AFreedFallbackIsSkipped) {
  Font font_without_latin = font;
  // The Font refers to its faces weakly, so this leaves a dead entry at index 1 of the copied
  // chain. Latin letters then have to be assigned to face 0 too.
  fonts.latin.reset();
  const ShapedLine line = shaper.shape_line(font_without_latin, "abc שלום", Direction::Rtl);
  for (const ShapedGlyph& g : line.glyphs)
    EXPECT_EQ(g.face, 0);
}

TEST_F(ShaperTest, MeasureGrowsWithTextAndSize) {
  const FontMetrics m = font.metrics();
  EXPECT_EQ(shaper.measure(font, "").x, 0.0f);
  float previous = 0;
  for (const char* text : {"א", "אב", "אבג", "אבג 12", "אבג 12 kit"}) {
    SCOPED_TRACE(text);
    const render::Vec2 size = shaper.measure(font, text);
    EXPECT_GT(size.x, previous);
    EXPECT_FLOAT_EQ(size.y, m.line_height);
    previous = size.x;
  }
  const render::Vec2 small = shaper.measure(font, "שלום עולם");
  const render::Vec2 big = shaper.measure(font.with_size(64), "שלום עולם");
  EXPECT_NEAR(big.x, 2 * small.x, 0.01f * big.x);
  EXPECT_NEAR(big.y, 2 * small.y, 0.01f);

  LayoutOptions spaced;
  spaced.line_spacing_px = 5;
  // "\r\n" is one break, so there are three lines with two gaps: three line heights plus 10 px.
  EXPECT_FLOAT_EQ(shaper.measure(font, "א\nב\r\nג", spaced).y, 3 * m.line_height + 2 * 5);
}

TEST_F(ShaperTest, LineFeedsStartParagraphsWithTheirOwnDirection) {
  LayoutOptions options;
  options.direction = Direction::Auto;
  const std::string text = "שלום\nhello";
  const TextLayout layout = shaper.layout(font, text, options);
  ASSERT_EQ(layout.lines.size(), 2u);
  EXPECT_TRUE(layout.lines[0].shaped.rtl);
  EXPECT_FALSE(layout.lines[1].shaped.rtl);
  EXPECT_EQ(layout.lines[1].shaped.text_begin, text.find('h'));
  EXPECT_LT(layout.lines[0].baseline, layout.lines[1].baseline);
}

// Keep this to Hebrew letters and single spaces. Digits or Latin words run left to right and would
// fail the cluster order check below.
const char* const LONG_PARAGRAPH =
    "היום יצאנו לטיול ארוך ביער הגדול ומצאנו שם עץ עתיק עם ענפים רחבים מאוד וציפורים שרו לנו שירים "
    "יפים כל הדרך עד שהשמש שקעה וחזרנו הביתה עייפים ושמחים";

std::vector<std::string> words_of(std::string_view text) {
  std::vector<std::string> words;
  std::istringstream in{std::string(text)};
  for (std::string w; in >> w;)
    words.push_back(w);
  return words;
}

TEST_F(ShaperTest, WrapsARightToLeftParagraphKeepingWordOrder) {
  const Font small = fonts.font(24);
  LayoutOptions options;
  options.direction = Direction::Rtl;
  options.align = Align::Right;
  options.wrap = Wrap::Word;
  options.width = 300;
  const TextLayout layout = shaper.layout(small, LONG_PARAGRAPH, options);
  ASSERT_GE(layout.lines.size(), 3u);
  EXPECT_LE(layout.width, 300.0f);

  std::vector<std::string> joined;
  for (const LaidOutLine& line : layout.lines) {
    SCOPED_TRACE(testing::Message() << "line at " << line.baseline);
    EXPECT_LE(line.shaped.width, 300.0f);
    EXPECT_NEAR(line.x + line.shaped.width, 300.0f, 0.01f);  // right-aligned
    const std::string_view shown =
        std::string_view(LONG_PARAGRAPH)
            .substr(line.shaped.text_begin, line.shaped.text_end - line.shaped.text_begin);
    EXPECT_FALSE(shown.ends_with(' '));
    for (const std::string& w : words_of(shown))
      joined.push_back(w);
    // Reading right to left: every glyph further left belongs to a later (or the same) character.
    for (size_t i = 1; i < line.shaped.glyphs.size(); ++i) {
      EXPECT_LE(line.shaped.glyphs[i].cluster, line.shaped.glyphs[i - 1].cluster);
    }
  }
  // Equal lists mean that no word was lost, repeated, split or moved at a line break.
  EXPECT_EQ(joined, words_of(LONG_PARAGRAPH));
  EXPECT_TRUE(
      std::string_view(LONG_PARAGRAPH).substr(layout.lines[0].shaped.text_begin).starts_with("היום יצאנו"));

  // Wrapping is greedy: the first word of each next line would not have fitted on the line before.
  for (size_t i = 0; i + 1 < layout.lines.size(); ++i) {
    const auto& line = layout.lines[i].shaped;
    const auto& next = layout.lines[i + 1].shaped;
    std::string_view rest = std::string_view(LONG_PARAGRAPH).substr(line.text_begin);
    // Offsets are relative to `line.text_begin`. If the line begins at byte 100 and the next at
    // 141 with an 8-byte word, the search starts at 41 and finds the space at 49, so `longer` is
    // 49 bytes. For the paragraph's last word find() gives npos and substr() takes the whole rest.
    const size_t through_next_word = rest.find(' ', next.text_begin - line.text_begin);
    const std::string longer(rest.substr(0, through_next_word));
    EXPECT_GT(shaper.shape_line(small, longer, Direction::Rtl).width, 300.0f) << longer;
  }
}

TEST_F(ShaperTest, AlignsEachLineInTheBox) {
  struct Case {
    Align align;
    float expected_x;  // as a share of the free room
  };
  for (const Case c : {Case{Align::Left, 0.0f}, Case{Align::Center, 0.5f}, Case{Align::Right, 1.0f}}) {
    LayoutOptions options;
    options.align = c.align;
    // Wrap stays None, so this width only sets the box to align in.
    options.width = 400;
    const TextLayout layout = shaper.layout(font, "שלום\nאני כאן", options);
    ASSERT_EQ(layout.lines.size(), 2u);
    EXPECT_FLOAT_EQ(layout.box_width, 400.0f);
    for (const LaidOutLine& line : layout.lines) {
      EXPECT_NEAR(line.x, c.expected_x * (400.0f - line.shaped.width), 0.01f);
    }
  }
}

TEST_F(ShaperTest, BreaksAWordTooLongForTheLine) {
  LayoutOptions options;
  options.direction = Direction::Rtl;
  options.wrap = Wrap::Word;
  options.width = 60;
  const std::string text = "אבגדהוזחטיכלמנסעפצקרשת";
  const TextLayout layout = shaper.layout(font, text, options);
  ASSERT_GT(layout.lines.size(), 2u);
  uint32_t expected_begin = 0;
  for (const LaidOutLine& line : layout.lines) {
    EXPECT_LE(line.shaped.width, 60.0f);
    EXPECT_FALSE(line.shaped.glyphs.empty());
    // The word has no spaces to drop at a break, so each line must begin exactly where the last
    // one ended, up to byte 44 for the 22 letters.
    EXPECT_EQ(line.shaped.text_begin, expected_begin);
    expected_begin = line.shaped.text_end;
  }
  EXPECT_EQ(expected_begin, text.size());
}

TEST(Shaper, CacheIsBoundedAndReused) {
  TestFonts fonts;
  Shaper shaper(2);
  const Font font = fonts.font(20);
  const TextLayout first = shaper.layout(font, "אחת");
  EXPECT_EQ(shaper.cached_layouts(), 1u);
  shaper.layout(font, "אחת");
  EXPECT_EQ(shaper.cached_layouts(), 1u);
  shaper.layout(font.with_size(30), "אחת");
  shaper.layout(font, "שתיים");
  shaper.layout(font, "שלוש");
  EXPECT_EQ(shaper.cached_layouts(), 2u);
  // With room for two, storing "שתיים" and "שלוש" pushes out the first layout, so this call shapes
  // the text again and must reach the same width.
  const TextLayout again = shaper.layout(font, "אחת");
  EXPECT_FLOAT_EQ(again.width, first.width);
}

}  // namespace
}  // namespace qv::text
