#include "engine/render/gradient_texture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qv::render {
namespace {

void expect_color(const Color& got, const Color& want, float tolerance = 1e-5f) {
  EXPECT_NEAR(got.r, want.r, tolerance);
  EXPECT_NEAR(got.g, want.g, tolerance);
  EXPECT_NEAR(got.b, want.b, tolerance);
  EXPECT_NEAR(got.a, want.a, tolerance);
}

Color texel(const TextureImage& image, int x, int y) {
  return Color::from_rgba8(image.byte_at(x, y, 0), image.byte_at(x, y, 1), image.byte_at(x, y, 2),
                           image.byte_at(x, y, 3));
}

TEST(Gradient, BlendsBetweenItsStopsInOrder) {
  const Color red{1, 0, 0, 1};
  const Color green{0, 1, 0, 0.5f};
  const Color blue{0, 0, 1, 0};
  // Given out of order, with a hard edge at 0.8 and an offset past the end.
  const Gradient g({{0.8f, blue}, {0.2f, red}, {0.8f, green}, {1.7f, red}});
  struct Case {
    float t;
    Color want;
  };
  const Case cases[] = {
      {-1, red},
      {0.2f, red},
      {0.5f, {0.5f, 0, 0.5f, 0.5f}},  // halfway from red to blue, the first of the two at 0.8
      {0.8f, green},                  // the later stop of an edge wins from it on
      {0.9f, {0.5f, 0.5f, 0, 0.75f}},
      {1, red},
      {2, red},
      {NAN, red},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    expect_color(g.at(c.t), c.want);
  }
  expect_color(Gradient().at(0.25f), {0.25f, 0.25f, 0.25f, 1});
}

TEST(Gradient, ImagesFollowALinearOrARadialFill) {
  // The beam above a portal: up its height, clear at the top.
  const Gradient beam(
      {{0, {1, 0.94f, 0.75f, 0}}, {0.7f, {1, 0.89f, 0.59f, 0.26f}}, {1, {1, 0.94f, 0.75f, 0.5f}}});
  const TextureImage tall = gradient_image(beam, {8, 128}, GradientFill::linear({0, 0}, {0, 1}));
  ASSERT_EQ(tall.width(), 8);
  ASSERT_EQ(tall.height(), 128);
  ASSERT_EQ(tall.format(), TexelFormat::Rgba8);
  for (int y : {0, 40, 89, 127}) {
    SCOPED_TRACE(y);
    const Color want = beam.at((static_cast<float>(y) + 0.5f) / 128);
    for (int x = 0; x < 8; ++x)
      expect_color(texel(tall, x, y), want, 0.6f / 255);
  }

  // A particle's dot: white in the middle fading out to the edge, clear in the corners.
  const Gradient dot({{0, colors::WHITE}, {0.55f, colors::WHITE.with_alpha(0.6f)}, {1, colors::TRANSPARENT}});
  const TextureImage round = gradient_image(dot, {64, 64}, GradientFill::radial({0.5f, 0.5f}, {1, 0.5f}));
  EXPECT_NEAR(texel(round, 32, 32).a, 1.0f, 0.02f);
  EXPECT_EQ(texel(round, 0, 0).a, 0.0f);
  EXPECT_EQ(texel(round, 63, 63).a, 0.0f);
  for (int k = 0; k < 64; ++k) {
    ASSERT_EQ(round.byte_at(k, 20, 3), round.byte_at(63 - k, 20, 3)) << "mirrored about the centre";
    ASSERT_EQ(round.byte_at(k, 20, 3), round.byte_at(20, k, 3)) << "round, not stretched";
  }
  // 0.55 of the radius out: 17.6 texels from the centre at 32.
  EXPECT_NEAR(texel(round, 32 + 17, 32).a, 0.6f, 0.03f);
}

TEST(Gradient, ColorizeSeesValuesThroughTheGradient) {
  TextureImage values(3, 1, TexelFormat::L8);
  values.set_byte(0, 0, 0, 0);
  values.set_byte(1, 0, 0, 51);
  values.set_byte(2, 0, 0, 255);
  const Gradient ramp({{0, {0, 0, 0, 1}}, {1, {1, 0.5f, 0, 1}}});
  const TextureImage out = colorize(values, ramp);
  ASSERT_EQ(out.format(), TexelFormat::Rgba8);
  expect_color(texel(out, 0, 0), {0, 0, 0, 1});
  expect_color(texel(out, 1, 0), {0.2f, 0.1f, 0, 1}, 0.6f / 255);
  expect_color(texel(out, 2, 0), {1, 0.5f, 0, 1}, 0.6f / 255);
  EXPECT_TRUE(colorize(TextureImage(2, 2, TexelFormat::Rgba8), ramp).is_empty());
}

}  // namespace
}  // namespace qv::render
