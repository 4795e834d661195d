/*
 * Tests the parts of textures that need no GL context: half-float conversion, texel storage in
 * each format and the wait before a first upload, along with the sRGB curve.
 */
#include "engine/render/texture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/render/srgb.h"

namespace qv::render {
namespace {

TEST(Texture, HalfFloatsRoundToNearestEven) {
  struct Case {
    float in;
    uint16_t half;
  } cases[] = {
      {0.0f, 0x0000},
      {-0.0f, 0x8000},
      {1.0f, 0x3c00},
      {-2.0f, 0xc000},
      {65504.0f, 0x7bff},
      {65520.0f, 0x7c00},  // rounds up into infinity
      {1e-8f, 0x0000},
      {5.9604645e-8f, 0x0001},  // the smallest subnormal
      {6.1035156e-5f, 0x0400},  // the smallest normal
      {1.0009765625f, 0x3c01},
      {1.00048828125f, 0x3c00},  // a tie rounds to even
      {std::numeric_limits<float>::infinity(), 0x7c00},
  };
  // 65520 lies midway between 65504 and 65536, and the tie goes to the even side, which is
  // infinity. 1e-8 is under half the smallest subnormal, so it becomes zero.
  for (const Case& c : cases)
    EXPECT_EQ(float_to_half(c.in), c.half) << c.in;
  // NaN equals nothing, itself included, so it cannot sit in the table above.
  EXPECT_TRUE(std::isnan(half_to_float(float_to_half(std::nanf("")))));
  // The values cover both sides of the step from subnormal to normal (0x03ff, 0x0400), the largest
  // finite half and negative numbers.
  for (uint16_t h : {0x0001, 0x03ff, 0x0400, 0x3c00, 0x7bff, 0xc000, 0x8001})
    EXPECT_EQ(float_to_half(half_to_float(h)), h) << h;
}

TEST(Texture, ImagesHoldEachFormatsTexels) {
  TextureImage half(3, 2, TexelFormat::R16f);
  EXPECT_EQ(half.bytes().size(), 12u);
  half.set_float(2, 1, 12.34f);
  // Halves between 8 and 16 are 1/128 apart, so rounding is off by at most about 0.004.
  EXPECT_NEAR(half.float_at(2, 1), 12.34f, 0.01f);
  EXPECT_EQ(half.float_at(0, 0), 0.0f);
  TextureImage full(2, 2, TexelFormat::R32f);
  full.set_float(1, 0, 12.34f);
  EXPECT_EQ(full.float_at(1, 0), 12.34f);
  TextureImage rg(4, 4, TexelFormat::Rg8);
  rg.set_byte(3, 3, 1, 200);
  EXPECT_EQ(rg.byte_at(3, 3, 1), 200);
  // Texel 15 at two bytes each, second channel: byte 31, the last of 32.
  EXPECT_EQ(rg.bytes()[(3 * 4 + 3) * 2 + 1], 200);

  Image alpha(2, 1, PixelFormat::Alpha8);
  alpha.pixels = {7, 9};
  TextureImage l8 = TextureImage::from_image(alpha);
  EXPECT_EQ(l8.format(), TexelFormat::L8);
  EXPECT_EQ(l8.byte_at(1, 0), 9);
}

TEST(Texture, TexturesWaitForTheirFirstUploadWithoutAContext) {
  auto texture = Texture::create(TextureImage(8, 8, TexelFormat::L8));
  EXPECT_FALSE(texture->is_on_gpu());
  // Size and format may both change here, as the new image simply replaces the waiting one and no
  // upload is counted.
  texture->update(TextureImage(16, 4, TexelFormat::Rg8));
  EXPECT_EQ(texture->width(), 16);
  EXPECT_EQ(texture->format(), TexelFormat::Rg8);
  EXPECT_EQ(texture->upload_count(), 0);
}

TEST(Srgb, ConvertsWithThePiecewiseCurve) {
  EXPECT_FLOAT_EQ(srgb_to_linear(0.0f), 0.0f);
  EXPECT_FLOAT_EQ(srgb_to_linear(1.0f), 1.0f);
  EXPECT_NEAR(srgb_to_linear(0.5f), 0.21404f, 1e-5);
  EXPECT_NEAR(srgb_to_linear(0.04f), 0.04f / 12.92f, 1e-7);  // the straight foot
  EXPECT_NEAR(linear_to_srgb(srgb_to_linear(0.73f)), 0.73f, 1e-6);
  glm::vec3 c = linear_rgb_from_hex(0x19c3c4);
  EXPECT_NEAR(c.r, srgb_to_linear(0x19 / 255.0f), 1e-7);
  EXPECT_NEAR(c.g, srgb_to_linear(0xc3 / 255.0f), 1e-7);
  // Alpha is coverage rather than light, so the curve leaves it alone.
  EXPECT_EQ(srgb_to_linear(Color{1, 1, 1, 0.25f}).a, 0.25f);
}

}  // namespace
}  // namespace qv::render
