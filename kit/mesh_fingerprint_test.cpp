/*
 * Pins down the exact bytes behind a mesh fingerprint and a hide mask, since two programs must
 * compute them alike. Expected fingerprints are rebuilt independently: le writes the resolved
 * centroids as bytes, SHA-256 runs over them, and the first 32 hex digits are compared. The
 * rounding rule is tested on the raw triangle bytes, where a wrong value is visible, and the masks
 * by a round trip through Base64.
 */
#include "kit/mesh_fingerprint.h"

#include <gtest/gtest.h>

#include <limits>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/io/sha256.h"

namespace qavrin {
namespace {

// Shifts the bytes out lowest first, so the expected text is little-endian on any machine.
std::string le(std::int32_t x, std::int32_t y, std::int32_t z) {
  std::string out;
  for (std::int32_t v : {x, y, z}) {
    for (int i = 0; i < 4; ++i)
      out.push_back(static_cast<char>((static_cast<std::uint32_t>(v) >> (8 * i)) & 0xFF));
  }
  return out;
}

TEST(MeshFingerprint, OneTriangleHashesItsResolvedCentroid) {
  const std::vector<float> positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  const std::vector<std::uint32_t> indices = {0, 1, 2};
  const FingerprintSurface surface{positions, indices};
  const MeshFingerprint got = mesh_fingerprint(std::span(&surface, 1));
  EXPECT_EQ(got.tris, 1);
  // The centroid is (1/3, 1/3, 0): 333.33 + 0.5 rounds down to 333, and 0.5 to 0.
  EXPECT_EQ(got.fp, qv::io::sha256_hex(le(333, 333, 0)).substr(0, 32));
}

TEST(MeshFingerprint, RoundsTheScaledCentroidDownAfterAddingAHalf) {
  // A triangle whose three corners agree has that corner as its centroid; 0.0625 scales to exactly 62.5.
  struct Case {
    float coord;
    std::int32_t expected;
  };
  // Negative values tell rounding down from truncation: -62.5 + 0.5 is exactly -62, while -62.6 +
  // 0.5 = -62.1 goes down to -63.
  const Case cases[] = {{0.0625f, 63}, {-0.0625f, -62}, {-0.0626f, -63}, {1.2344f, 1234}, {-0.0004f, 0}};
  for (const Case& c : cases) {
    const float p[3] = {c.coord, 0, 0};
    EXPECT_EQ(fingerprint_triangle_bytes(p, p, p), le(c.expected, 0, 0)) << c.coord;
  }
}

TEST(MeshFingerprint, SumsSurfacesInOrderAndIgnoresARemainder) {
  const std::vector<float> a = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  const std::vector<std::uint32_t> ia = {0, 1, 2, 0};  // one stray index
  const std::vector<float> b = {0, 0, 1, 1, 0, 1, 0, 1, 1};
  const std::vector<std::uint32_t> ib = {0, 2, 1};
  const FingerprintSurface ab[] = {{a, ia}, {b, ib}};
  const FingerprintSurface ba[] = {{b, ib}, {a, ia}};
  const MeshFingerprint one = mesh_fingerprint(ab);
  EXPECT_EQ(one.tris, 2);
  // The second triangle lies at z = 1, hence 1000; its reversed winding leaves the centroid
  // unchanged.
  EXPECT_EQ(one.fp, qv::io::sha256_hex(le(333, 333, 0) + le(333, 333, 1000)).substr(0, 32));
  EXPECT_NE(one.fp, mesh_fingerprint(ba).fp);
}

TEST(MeshFingerprint, AnIndexPastTheVerticesGivesNoFingerprint) {
  const std::vector<float> positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  // Three vertices allow indices 0 to 2, so 3 is the first one refused.
  const std::vector<std::uint32_t> indices = {0, 1, 3};
  const FingerprintSurface surface{positions, indices};
  EXPECT_EQ(mesh_fingerprint(std::span(&surface, 1)).fp, "");
}

TEST(MeshFingerprint, CornersThatAreNotNumbersOrFarOutAreDecided) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<std::uint32_t> indices = {0, 1, 2};
  for (float bad : {nan, inf, -inf}) {
    const std::vector<float> positions = {0, 0, 0, bad, 0, 0, 0, 1, 0};
    const FingerprintSurface surface{positions, indices};
    EXPECT_EQ(mesh_fingerprint(std::span(&surface, 1)).fp, "") << bad;
  }
  // Far beyond the int32 range the centroid clamps to its ends.
  const float far[] = {3e30f, -3e30f, 0}, zero[] = {0, 0, 0};
  const std::string bytes = fingerprint_triangle_bytes(far, far, zero);
  const std::string expected = {'\xff', '\xff', '\xff', '\x7f', 0, 0, 0, '\x80', 0, 0, 0, 0};
  EXPECT_EQ(bytes, expected);
}

TEST(HideMask, BitsRoundTripThroughBase64OfExactlyTheRightLength) {
  HideMask mask(13);
  mask.set(0);
  mask.set(9);
  mask.set(12);
  mask.set(13);  // past the end: ignored
  EXPECT_EQ(mask.count(), 3);
  // Bit 0 gives 0x01 in the first byte; 9 and 12 are bits 1 and 4 of the second, 0x02 + 0x10 =
  // 0x12.
  EXPECT_EQ(mask.bytes(), (std::vector<std::uint8_t>{0x01, 0x12}));

  HideMask back(0);
  ASSERT_TRUE(HideMask::decode(mask.base64(), 13, back));
  // Runs to 16 to cover the three spare bits of the second byte, which must read as clear.
  for (int t = 0; t < 16; ++t)
    EXPECT_EQ(back.covers(t), t == 0 || t == 9 || t == 12) << t;

  HideMask refused(0);
  EXPECT_FALSE(HideMask::decode(mask.base64(), 17, refused));  // one byte short of (17 + 7) / 8
  EXPECT_FALSE(HideMask::decode(mask.base64(), 8, refused));   // one byte too long
  EXPECT_FALSE(HideMask::decode("not base64!", 13, refused));
}

}  // namespace
}  // namespace qavrin
