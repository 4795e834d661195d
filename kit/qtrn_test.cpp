/*
 * Builds small terrain files in memory, some deliberately spoiled, and checks both what from_bytes
 * refuses and what the accepted fields answer. The refusal tests alter one part of a valid file at
 * a time, or two where the order of the checks matters. The query tests use 3 x 3 fields 2 m a
 * side, so world coordinates run from -1 to 1 and expected values can be worked out by hand.
 * Results are dereferenced without a check where the file is meant to be valid, so a wrongly
 * refused file breaks such a test at that point.
 */
#include "kit/qtrn.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

#include "engine/io/gzip.h"
#include "kit/test_island.h"

namespace qavrin {
namespace {

using test_island::QtrnFile;

// Compared whole with the error text, prefix included, so rewording a message in the reader means
// changing it here too.
const std::string SHORT = "qtrn: קובץ קצר מדי";
const std::string NOT_QTRN = "qtrn: לא קובץ קרקע";
const std::string VERSION = "qtrn: גרסה לא נתמכת";
const std::string LENGTH = "qtrn: אורך קובץ לא תואם";

std::string gzip(const std::string& bytes) {
  return *qv::io::gzip_compress(bytes);
}

// A 3 x 3 field 2 m a side (1 m between samples) with the heights given row by row.
QtrnFile grid3(std::initializer_list<float> heights, float sea = 0) {
  // Heights are stored as 16-bit steps of the h_min..h_max range. From -10 to 10 one step is 20 /
  // 65535, about 0.0003 m, which is why tests on these fields compare within 1e-3 and not exactly.
  QtrnFile f = QtrnFile::flat(3, 2.0f, 0.0f, sea);
  f.h_min = -10;
  f.h_max = 10;
  int k = 0;
  for (float h : heights) {
    // Columns run fastest, as in the file: the sixth height (k = 5) goes to column 2, row 1.
    f.set_height(k % 3, k / 3, h);
    ++k;
  }
  return f;
}

TEST(Qtrn, RefusesBrokenFilesWithTheFirstFailingCheck) {
  std::string valid = QtrnFile::flat(3, 2, 0).bytes();
  // 32 header bytes and 4 * 3 * 3 for the samples. The cases below cut or lengthen the file
  // relative to this size.
  ASSERT_EQ(valid.size(), 68u);
  auto with = [&](auto spoil) {
    QtrnFile f = QtrnFile::flat(3, 2, 0);
    spoil(f);
    return f.bytes();
  };
  std::string huge = valid.substr(0, 32);
  huge[6] = 0x00;  // n = 32768: 32 + 4*n*n is 2^32 + 32, which is 32 in 32-bit arithmetic
  huge[7] = static_cast<char>(0x80);
  // Spoiled in two places, so the message shows which check comes first: the magic must win over
  // the version.
  std::string bad_magic_and_version = with([](QtrnFile& f) { f.version = 2; });
  bad_magic_and_version[3] = 'X';
  std::string gzip_cut = gzip(valid);
  // A gzip stream ends in an 8-byte checksum and length trailer. Dropping 6 bytes leaves the
  // compressed data whole and only the trailer incomplete, and that must still count as a stream
  // that does not inflate.
  gzip_cut.resize(gzip_cut.size() - 6);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();

  struct Case {
    const char* what;
    std::string bytes;
    std::string message;
  } cases[] = {
      {"empty", "", SHORT},
      {"31 bytes", valid.substr(0, 31), SHORT},
      {"gzip magic then garbage", std::string("\x1f\x8b", 2) + "not a stream at all, no", SHORT},
      {"gzip cut short", gzip_cut, SHORT},
      {"gzip with bytes after its end", gzip(valid) + "xyz", SHORT},
      {"magic", std::string("QTRX") + valid.substr(4), NOT_QTRN},
      {"magic before version", bad_magic_and_version, NOT_QTRN},
      {"version 2", with([](QtrnFile& f) { f.version = 2; }), VERSION},
      {"version 0", with([](QtrnFile& f) { f.version = 0; }), VERSION},
      {"n = 2 with a length that fits", with([](QtrnFile& f) {
         // The arrays shrink along with n, giving 32 + 4 * 4 = 48 bytes. The length is then
         // consistent, and only the lower bound on n can refuse the file.
         f.n = 2;
         f.heights.resize(4);
         f.paint.resize(4);
         f.strength.resize(4);
       }),
       LENGTH},
      {"one byte long", valid + '\0', LENGTH},
      {"one byte short", valid.substr(0, 67), LENGTH},
      {"n = 32768 in 32 bytes", huge, LENGTH},
      {"gzip one byte long", gzip(valid + '\0'), LENGTH},
      {"size 0", with([](QtrnFile& f) { f.size_mm = 0; }), "qtrn: גודל השדה אפס"},
      {"h_min NaN", with([&](QtrnFile& f) { f.h_min = nan; }), "qtrn: גובה לא סופי בכותרת"},
      {"h_max infinite", with([&](QtrnFile& f) { f.h_max = inf; }), "qtrn: גובה לא סופי בכותרת"},
      {"sea -infinite", with([&](QtrnFile& f) { f.sea = -inf; }), "qtrn: גובה לא סופי בכותרת"},
  };
  for (const Case& c : cases) {
    auto q = Qtrn::from_bytes(c.bytes);
    ASSERT_FALSE(q.has_value()) << c.what;
    EXPECT_EQ(q.error().message, c.message) << c.what;
    // The returned error and the thread's stored message must agree for each refusal.
    EXPECT_EQ(Qtrn::last_error(), c.message) << c.what;
  }
  // Runs after the loop on purpose: the last refusal has left a message behind, and a success has
  // to clear it.
  ASSERT_TRUE(Qtrn::from_bytes(valid).has_value()) << "n = 3 in 68 bytes";
  EXPECT_EQ(Qtrn::last_error(), "");
}

TEST(Qtrn, GzipInflatesNoFurtherThanItsHeaderAllows) {
  // A header that asks for n = 4096 inflates past 64 MB: refused from the header, before the body.
  QtrnFile big = QtrnFile::flat(3, 2, 0);
  // Only the header's n changes. It asks for 32 + 4 * 4096 * 4096 = 67108896 bytes, just 32 more
  // than QTRN_MAX_INFLATED, so this also pins the limit closely.
  big.n = 4096;
  auto too_big = Qtrn::from_bytes(gzip(big.bytes()));
  ASSERT_FALSE(too_big.has_value());
  EXPECT_EQ(too_big.error().message, "qtrn: קובץ גדול מדי");
  // 80 MB of zeros after a small field: refused by length after reading one byte past it.
  std::string bomb = QtrnFile::flat(3, 2, 0).bytes() + std::string(80u << 20, '\0');
  std::string packed = *qv::io::gzip_compress(bomb, 1);
  bomb.clear();
  // clear() alone keeps the 80 MB of capacity; this asks for it to be given back before the parse.
  bomb.shrink_to_fit();
  auto refused = Qtrn::from_bytes(packed);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message, LENGTH);
}

TEST(Qtrn, GzippedAndPlainFilesGiveTheSameField) {
  QtrnFile island = test_island::make_island(33, 32);
  auto plain = Qtrn::from_bytes(island.bytes());
  auto packed = Qtrn::from_bytes(gzip(island.bytes()));
  // Two gzip members read as one stream, as gunzip reads them.
  std::string bytes = island.bytes();
  auto split = Qtrn::from_bytes(gzip(bytes.substr(0, 1000)) + gzip(bytes.substr(1000)));
  // Checked together before any of the three is dereferenced below.
  ASSERT_TRUE(plain && packed && split);
  EXPECT_EQ((*plain)->hf(), (*packed)->hf());
  EXPECT_EQ((*plain)->paint_mat(), (*packed)->paint_mat());
  EXPECT_EQ((*plain)->paint_str(), (*split)->paint_str());
  EXPECT_EQ((*plain)->seed_v(), 7u);
}

TEST(Qtrn, LastErrorBelongsToTheCallingThread) {
  ASSERT_FALSE(Qtrn::from_bytes("short").has_value());
  // join() makes the other thread's success complete before the next line. If the message were
  // shared between threads, it would be empty by then.
  std::thread([] { ASSERT_TRUE(Qtrn::from_bytes(QtrnFile::flat(3, 2, 0).bytes()).has_value()); }).join();
  EXPECT_EQ(Qtrn::last_error(), SHORT);
}

TEST(Qtrn, HeaderFieldsAndDecodedHeights) {
  QtrnFile f = QtrnFile::flat(5, 100.0f, 0);
  // With h_min above h_max, the stored 0 still decodes to h_min (10) and 65535 to h_max (2), so
  // the reader must not sort or reject the pair.
  f.h_min = 10;
  f.h_max = 2;  // heights may run downward
  f.sea = -3.5f;
  f.heights[0] = 0;
  f.heights[1] = 65535;
  auto q = Qtrn::from_bytes(f.bytes());
  ASSERT_TRUE(q.has_value());
  EXPECT_EQ((*q)->n(), 5);
  EXPECT_FLOAT_EQ((*q)->size_m(), 100);
  EXPECT_FLOAT_EQ((*q)->half(), 50);
  // Five samples a side leave four gaps: 100 / 4 = 25.
  EXPECT_FLOAT_EQ((*q)->cell(), 25);
  EXPECT_FLOAT_EQ((*q)->sea(), -3.5f);
  EXPECT_FLOAT_EQ((*q)->at(0, 0), 10);
  EXPECT_FLOAT_EQ((*q)->at(1, 0), 2);
  EXPECT_FLOAT_EQ((*q)->at(-4, -9), 10) << "indices clamp";
}

TEST(Qtrn, HeightIsBilinearAndClampsOntoTheField) {
  auto q = *Qtrn::from_bytes(grid3({0, 1, 2, 3, 4, 5, 6, 7, 8}).bytes());
  const float eps = 1e-3f;
  EXPECT_NEAR(q->height_at(-1, -1), 0, eps);
  EXPECT_NEAR(q->height_at(0, 0), 4, eps) << "a sample position";
  // The middle of the first cell, so the mean of its corners: (0 + 1 + 3 + 4) / 4 = 2.
  EXPECT_NEAR(q->height_at(-0.5f, -0.5f), 2, eps);
  EXPECT_NEAR(q->height_at(1, -1), 2, eps) << "x = +half is the last column";
  // On the last column, halfway between rows 1 and 2: (5 + 8) / 2 = 6.5. There is no column
  // further right to blend with, so this also guards the cell lookup at the far edge.
  EXPECT_NEAR(q->height_at(1, 0.5f), 6.5f, eps);
  EXPECT_NEAR(q->height_at(5, 9), 8, eps) << "beyond the field: the nearest edge";
  EXPECT_NEAR(q->height_at(-7, 0), 3, eps);
  EXPECT_NEAR(q->water_depth_at(-1, -1), 0, eps);

  auto slope = *Qtrn::from_bytes(grid3({0, 1, 2, 0, 1, 2, 0, 1, 2}, 1.5f).bytes());
  EXPECT_NEAR(slope->gradient_at(0, 0).x, 1, eps);
  EXPECT_NEAR(slope->gradient_at(0, 0).y, 0, eps);
  // The outer side of the difference is clamped to the edge height, so only the inner side
  // contributes and the true slope of 1 is halved.
  EXPECT_NEAR(slope->gradient_at(1, 0).x, 0.5f, eps) << "half the last step at the edge";
  EXPECT_NEAR(slope->gradient_at(2, 0).x, 0, eps) << "flat from one spacing beyond";
  EXPECT_NEAR(slope->slope_at(0, 0), 1, eps);
  glm::vec3 n = slope->normal_at(0, 0);
  // The ground rises 1 m per metre along x, so the normal is (-1, 1, 0) scaled to unit length,
  // each part being the square root of 0.5 in size.
  EXPECT_NEAR(n.x, -std::sqrt(0.5f), eps);
  EXPECT_NEAR(n.y, std::sqrt(0.5f), eps);
  EXPECT_NEAR(slope->water_depth_at(-1, 0), 1.5f, eps);
}

TEST(Qtrn, EveryQueryStaysOnTheFieldForAnyCoordinate) {
  // A 3 x 3 field sloping both ways, with wet paint on one corner and dry paint on another, so that each
  // query tells the cells and the edges apart.
  QtrnFile f = grid3({0, 1, 2, 3, 4.5f, 5, 6, 7, 9}, 2.2f);
  f.set_paint(0, 0, SI_WET, 255);
  f.set_paint(2, 1, 2, 200);
  auto q = *Qtrn::from_bytes(f.bytes());
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const float big = std::numeric_limits<float>::max();
  // Infinite and huge coordinates are compared with this and not with the edge itself, because the
  // two differ in gradient: it is halved on the edge but zero well outside. NaN is compared with
  // the edge, since it answers as the first sample.
  const float far = 50;  // well beyond the 2 m field
  const float edge = -q->half();

  struct Case {
    float x, z;
    float as_x, as_z;  // the ordinary position that must answer the same
  } cases[] = {
      {nan, 0.4f, edge, 0.4f},    {0.4f, nan, 0.4f, edge},    {nan, nan, edge, edge},
      {-nan, -0.3f, edge, -0.3f}, {inf, 0.4f, far, 0.4f},     {-inf, 0.4f, -far, 0.4f},
      {0.4f, inf, 0.4f, far},     {0.4f, -inf, 0.4f, -far},   {inf, -inf, far, -far},
      {big, -big, far, -far},     {-1e30f, 1e30f, -far, far}, {3e9f, 0.4f, far, 0.4f},
      {nan, inf, edge, far},      {-inf, nan, -far, edge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "(" << c.x << ", " << c.z << ")");
    const float h = q->height_at(c.x, c.z);
    ASSERT_TRUE(std::isfinite(h));
    EXPECT_FLOAT_EQ(h, q->height_at(c.as_x, c.as_z));
    const glm::vec2 g = q->gradient_at(c.x, c.z), g_as = q->gradient_at(c.as_x, c.as_z);
    EXPECT_FLOAT_EQ(g.x, g_as.x);
    EXPECT_FLOAT_EQ(g.y, g_as.y);
    EXPECT_FLOAT_EQ(q->slope_at(c.x, c.z), q->slope_at(c.as_x, c.as_z));
    const glm::vec3 n = q->normal_at(c.x, c.z), n_as = q->normal_at(c.as_x, c.as_z);
    ASSERT_TRUE(std::isfinite(n.x) && std::isfinite(n.y) && std::isfinite(n.z));
    EXPECT_FLOAT_EQ(n.x, n_as.x);
    EXPECT_FLOAT_EQ(n.y, n_as.y);
    EXPECT_FLOAT_EQ(n.z, n_as.z);
    EXPECT_FLOAT_EQ(q->water_depth_at(c.x, c.z), q->water_depth_at(c.as_x, c.as_z));
    const float wet = q->wet_weight(c.x, c.z);
    ASSERT_TRUE(wet >= 0 && wet <= 1) << wet;
    EXPECT_FLOAT_EQ(wet, q->wet_weight(c.as_x, c.as_z));
    EXPECT_EQ(q->surface_at(c.x, c.z), q->surface_at(c.as_x, c.as_z));
  }
  // Anchors, so that "the same as" above cannot hide a shared wrong answer.
  EXPECT_NEAR(q->height_at(nan, nan), q->at(0, 0), 1e-3f);
  EXPECT_NEAR(q->height_at(inf, inf), q->at(2, 2), 1e-3f);
  // The first column and last row, a height of 6. Mixed signs would expose swapped axes, since
  // at(2, 0) is 2.
  EXPECT_NEAR(q->height_at(-inf, big), q->at(0, 2), 1e-3f);
  EXPECT_NEAR(q->wet_weight(nan, nan), 1.0f, 1e-6f) << "the wet corner";
  EXPECT_NEAR(q->gradient_at(nan, -1).x, 0.5f, 1e-3f) << "half the first step, as at x = -half";
  EXPECT_NEAR(q->gradient_at(inf, 0).x, 0, 1e-6f);
}

TEST(Qtrn, WetnessFollowsTheWaterLineAndThePaint) {
  struct Case {
    const char* what;
    float height;  // of a flat field, sea level 0
    uint8_t code, strength;
    float wet;
    float eps;
    std::string_view surface;
  } cases[] = {
      {"0.2 m above", 0.2f, 0, 0, 0.432f, 0.002f, "sand"},
      {"0.1 m above", 0.1f, 0, 0, 0.70f, 0.01f, "wetsand"},
      {"0.3 m below", -0.3f, 0, 0, 0.36f, 0.01f, "sand"},
      {"at the sea level", 0.0f, 0, 0, 0.913f, 0.002f, "wetsand"},
      {"1 m below", -1.0f, 0, 0, 0.0f, 1e-6f, "sand"},
      {"1 m above", 1.0f, 0, 0, 0.0f, 1e-6f, "sand"},
      {"sand paint just below the water", -0.09f, 2, 255, 0.0f, 1e-6f, "sand"},
      {"half-strength sand paint", 0.0f, 2, 128, 0.913f * (1 - 128 / 255.0f), 0.003f, "sand"},
      {"wet-sand paint high up", 5.0f, 3, 255, 1.0f, 1e-6f, "wetsand"},
      {"code 0 is unpainted", 0.0f, 0, 255, 0.913f, 0.002f, "wetsand"},
      {"code 14 is unpainted", 0.0f, 14, 255, 0.913f, 0.002f, "wetsand"},
      {"code 255 is unpainted", 0.0f, 255, 255, 0.913f, 0.002f, "wetsand"},
  };
  for (const Case& c : cases) {
    QtrnFile f = QtrnFile::flat(3, 2, c.height);
    // Every sample gets the same paint and height, so the off-sample query point below must give
    // the same wetness as a sample would.
    for (int k = 0; k < 9; ++k)
      f.set_paint(k % 3, k / 3, c.code, c.strength);
    auto q = *Qtrn::from_bytes(f.bytes());
    EXPECT_NEAR(q->wet_weight(0.3f, -0.6f), c.wet, c.eps) << c.what;
    EXPECT_EQ(q->surface_at(0.3f, -0.6f), c.surface) << c.what;
  }
  // Unpainted sand at this depth is almost fully wet, which shows that the zero in the sand paint
  // case comes from the paint.
  EXPECT_NEAR(Qtrn::auto_wet(-0.09f), 1.0f, 0.01f);
  // t is 0.5 here, and 0.25 * (3 - 1) = 0.5.
  EXPECT_FLOAT_EQ(Qtrn::smooth_step(0, 2, 1), 0.5f);
}

TEST(Qtrn, PaintWeighsByTheCornersShare) {
  // Wet-sand paint on one corner only, dry high ground: the wetness fades across the cell.
  QtrnFile f = QtrnFile::flat(3, 2, 3.0f);
  f.set_paint(0, 0, SI_WET, 255);
  auto q = *Qtrn::from_bytes(f.bytes());
  EXPECT_NEAR(q->wet_weight(-1, -1), 1.0f, 1e-6);
  // Halfway along the cell's edge the painted corner has half the bilinear weight; in the cell's
  // middle, below, it has 0.5 * 0.5 = 0.25. The other corners add nothing, as ground 3 m up is
  // dry.
  EXPECT_NEAR(q->wet_weight(-0.5f, -1), 0.5f, 1e-6);
  EXPECT_NEAR(q->wet_weight(-0.5f, -0.5f), 0.25f, 1e-6);
  EXPECT_EQ(q->surface_at(-0.5f, -1), "sand") << "exactly 0.5 is sand";
}

}  // namespace
}  // namespace qavrin
