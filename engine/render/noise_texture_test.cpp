/*
 * Checks noise fields of the default 256 × 256 size for tiling, value range, repeatability and the
 * number of cellular points. Three of the tests run over the same list of settings, so a new entry
 * in cases() is covered by all of them. Some checks read sample() directly, where values are still
 * raw, and others read values() or image(), where they are normalised.
 */
#include "engine/render/noise_texture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace qv::render {
namespace {

struct Case {
  std::string name;
  NoiseSettings settings;
};

// The lava's two textures and a layered cellular one.
std::vector<Case> cases() {
  return {
      {"heat", {.kind = NoiseKind::Simplex, .seed = 11, .frequency = 0.012f, .octaves = 3}},
      {"cells",
       {.kind = NoiseKind::Cellular,
        .seed = 7,
        .frequency = 0.022f,
        .cellular = CellularValue::SecondMinusNearest}},
      {"layered cells", {.kind = NoiseKind::Cellular, .seed = 3, .frequency = 0.03f, .octaves = 2}},
  };
}

// The row length is fixed at 256, so this fits just fields of the default size: x = 1, y = 2 reads
// element 513.
float at(const std::vector<float>& v, int x, int y) {
  return v[static_cast<size_t>(y) * 256 + static_cast<size_t>(x)];
}

TEST(NoiseField, TilesInBothDirections) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const NoiseField field(c.settings);
    // The odd starts and steps give 7 × 7 points that are mostly off the texel centres, so the
    // field itself must repeat and not just its texels.
    for (float y = 0.25f; y < 256; y += 37.5f) {
      for (float x = 0.75f; x < 256; x += 41.25f) {
        // One period further on, the angles and cell coordinates round differently in floats,
        // hence the tolerance.
        ASSERT_NEAR(field.sample(x + 256, y), field.sample(x, y), 1e-4f) << x << ", " << y;
        ASSERT_NEAR(field.sample(x, y + 256), field.sample(x, y), 1e-4f) << x << ", " << y;
      }
    }
    // Across the wrap (right column to left, bottom row to top) the texture changes no more than between
    // any two neighbours inside it.
    const std::vector<float> v = field.values();
    float inside = 0;
    float seam = 0;
    // k picks a row and a column at once, so one pass measures both directions.
    for (int k = 0; k < 256; ++k) {
      for (int i = 0; i + 1 < 256; ++i) {
        inside = std::max(
            {inside, std::abs(at(v, i + 1, k) - at(v, i, k)), std::abs(at(v, k, i + 1) - at(v, k, i))});
      }
      seam = std::max({seam, std::abs(at(v, 0, k) - at(v, 255, k)), std::abs(at(v, k, 0) - at(v, k, 255))});
    }
    // A flat texture would pass the seam check with 0 on both sides; this rules it out.
    EXPECT_GT(inside, 0.0f);
    EXPECT_LE(seam, inside) << "a seam where the texture wraps";
  }
}

TEST(NoiseField, NormalisedImagesSpanTheWholeRangeAndRawValuesStayInTheirs) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const TextureImage image = NoiseField(c.settings).image();
    ASSERT_EQ(image.width(), 256);
    ASSERT_EQ(image.height(), 256);
    ASSERT_EQ(image.format(), TexelFormat::L8);
    const auto [low, high] = std::minmax_element(image.bytes().begin(), image.bytes().end());
    // Exact values hold here because normalising maps the lowest texel to 0 and the highest to 1,
    // which rounds to 255.
    EXPECT_EQ(*low, 0);
    EXPECT_EQ(*high, 255);

    NoiseSettings raw_settings = c.settings;
    raw_settings.normalize = Normalize::No;
    const NoiseField raw(raw_settings);
    float lo = 1e9f;
    float hi = -1e9f;
    // Every third texel is enough for the range: 86 × 86 samples.
    for (int y = 0; y < 256; y += 3) {
      for (int x = 0; x < 256; x += 3) {
        lo = std::min(lo, raw.sample(static_cast<float>(x), static_cast<float>(y)));
        hi = std::max(hi, raw.sample(static_cast<float>(x), static_cast<float>(y)));
      }
    }
    if (c.settings.kind == NoiseKind::Simplex) {
      EXPECT_GE(lo, -1.0f);
      EXPECT_LE(hi, 1.0f);
      // A field stuck near zero would pass the two bounds above, so it must also reach some way to
      // either side.
      EXPECT_LT(lo, -0.3f) << "the noise swings both ways";
      EXPECT_GT(hi, 0.3f);
    } else {
      EXPECT_GE(lo, 0.0f);
      EXPECT_LE(hi, 1.5f);
      EXPECT_GT(hi - lo, 0.3f);
    }
  }
}

TEST(NoiseField, TheSameSettingsGiveTheSameTexelsAndAnotherSeedOthers) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const TextureImage a = NoiseField(c.settings).image();
    const TextureImage b = NoiseField(c.settings).image();
    EXPECT_TRUE(std::equal(a.bytes().begin(), a.bytes().end(), b.bytes().begin()));
    NoiseSettings other = c.settings;
    other.seed += 1;
    const TextureImage d = NoiseField(other).image();
    int same = 0;
    for (size_t i = 0; i < a.bytes().size(); ++i)
      same += a.bytes()[i] == d.bytes()[i] ? 1 : 0;
    // With 256 levels some texels match by chance, so up to a tenth of the 65536 may.
    EXPECT_LT(same, static_cast<int>(a.bytes().size()) / 10);
  }
}

TEST(NoiseField, CellularFrequencyIsAWholeNumberOfCellsAcross) {
  // 0.022 features per texel over 256 texels is 5.6, rounded to 6 cells each way: 36 feature points, each the
  // only low point of the distance to the nearest one.
  const std::vector<float> v =
      NoiseField({.kind = NoiseKind::Cellular, .seed = 7, .frequency = 0.022f}).values();
  // Normalising scales all values alike and keeps their order, so it does not move the low points.
  int minima = 0;
  for (int y = 0; y < 256; ++y) {
    for (int x = 0; x < 256; ++x) {
      bool lowest = true;
      for (int dy = -1; dy <= 1 && lowest; ++dy) {
        for (int dx = -1; dx <= 1 && lowest; ++dx) {
          // Neighbours wrap round the edges, as the field does, so a point near a border is
          // counted once. Adding 256 first keeps the remainder from going negative: x = 0 with dx
          // = -1 reads column 255. The comparison is strict, so two equal texels at a low point
          // would both be passed over.
          if (dx != 0 || dy != 0) lowest = at(v, x, y) < at(v, (x + dx + 256) % 256, (y + dy + 256) % 256);
        }
      }
      minima += lowest ? 1 : 0;
    }
  }
  EXPECT_EQ(minima, 36);
}

}  // namespace
}  // namespace qv::render
