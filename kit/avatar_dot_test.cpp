/*
 * Pins the steps from player id to colour with fixed numbers: hash, hue, then RGB. A failure here
 * means that existing players would change colour, so the expected values are part of the contract
 * and not to be adjusted to new code.
 */
#include "kit/avatar_dot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace qavrin {
namespace {

TEST(AvatarDotColor, HueIsAbsoluteHashModulo360) {
  struct Case {
    std::int32_t h;
    int hue;
  };
  // The sign is dropped before the modulo, so -361 gives 1. The two extremes differ by one in
  // size, hence 127 and 128.
  const Case cases[] = {
      {0, 0},
      {359, 359},
      {360, 0},
      {-1, 1},
      {-361, 1},
      {std::numeric_limits<std::int32_t>::max(), 127},
      // |h| of the lowest value does not fit in 32 bits.
      {std::numeric_limits<std::int32_t>::min(), 128},
  };
  for (const Case& c : cases)
    EXPECT_EQ(AvatarDot::hue_degrees(c.h), c.hue) << c.h;
}

TEST(AvatarDotColor, HashIsPinnedFnv1aOfUtf8Bytes) {
  EXPECT_EQ(AvatarDot::id_hash(""), static_cast<std::int32_t>(0x811c9dc5u));
  // This constant is above the signed maximum, so the cast turns it negative; the one for the
  // Hebrew name fits as it is.
  EXPECT_EQ(AvatarDot::id_hash("foobar"), static_cast<std::int32_t>(0xbf9cf968u));
  EXPECT_EQ(AvatarDot::id_hash("דנה"), 0x7cf3b53b);
  // A guest-style id whose hash is the lowest 32-bit value: the whole path from id to hue must not overflow.
  EXPECT_EQ(AvatarDot::id_hash("qv9df9actn"), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(AvatarDot::hue_degrees(AvatarDot::id_hash("qv9df9actn")), 128);
}

void expect_rgb8(qv::render::Color c, int r, int g, int b) {
  // Rounds to the nearest byte: the lowest channel of a pastel is 0.65 * 255 = 165.75, so 166.
  EXPECT_EQ(std::lround(c.r * 255), r);
  EXPECT_EQ(std::lround(c.g * 255), g);
  EXPECT_EQ(std::lround(c.b * 255), b);
}

TEST(AvatarDotColor, PastelFromIdWithAlpha) {
  struct Case {
    const char* id;
    int r, g, b;
  };
  // Hue 30 is halfway through sector 0, so green is 1 - 0.35 * 0.5 = 0.825, or 210.
  const Case cases[] = {
      {"k7q2m9x0ab", 212, 255, 166},  // hue 89
      {"a", 219, 166, 255},           // hue 276
      {"1024", 255, 210, 166},        // hue 30
      {"qv9df9actn", 166, 255, 178},  // hue 128
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const qv::render::Color color = AvatarDot::dot_color(c.id);
    expect_rgb8(color, c.r, c.g, c.b);
    EXPECT_EQ(color.a, 1.0f);
  }
  EXPECT_EQ(AvatarDot::dot_color("a", 0.45f).a, 0.45f);
  // Alpha must leave red, green and blue untouched.
  EXPECT_EQ(AvatarDot::dot_color("a", 0.45f).with_alpha(1), AvatarDot::dot_color("a"));
}

TEST(AvatarDotColor, HsvSectorsMeetAtTheirEdges) {
  expect_rgb8(AvatarDot::hsv(0, 1, 1), 255, 0, 0);
  expect_rgb8(AvatarDot::hsv(120, 1, 1), 0, 255, 0);
  expect_rgb8(AvatarDot::hsv(240, 1, 1), 0, 0, 255);
  expect_rgb8(AvatarDot::hsv(300, 1, 1), 255, 0, 255);
  // Just before the wrap to red, blue is 167, one step above green's 166.
  expect_rgb8(AvatarDot::hsv(359, 0.35f, 1), 255, 166, 167);
}

}  // namespace
}  // namespace qavrin
