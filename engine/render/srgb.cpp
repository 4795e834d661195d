/*
 * Converts colours channel by channel through two scalar curves; the colour overloads build on
 * them and keep alpha out.
 */
#include "engine/render/srgb.h"

#include <cmath>

namespace qv::render {

float srgb_to_linear(float c) {
  return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

// The cut-offs match, 0.04045 / 12.92 being about 0.0031308, so values round-trip; negatives stay
// on the linear branch, away from pow.
float linear_to_srgb(float c) {
  return c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
}

Color srgb_to_linear(Color c) {
  return {srgb_to_linear(c.r), srgb_to_linear(c.g), srgb_to_linear(c.b), c.a};
}

Color linear_to_srgb(Color c) {
  return {linear_to_srgb(c.r), linear_to_srgb(c.g), linear_to_srgb(c.b), c.a};
}

glm::vec3 linear_rgb(Color srgb) {
  return {srgb_to_linear(srgb.r), srgb_to_linear(srgb.g), srgb_to_linear(srgb.b)};
}

glm::vec3 linear_rgb_from_hex(uint32_t rgb) {
  return linear_rgb(Color::from_rgba8((rgb >> 16) & 0xff, (rgb >> 8) & 0xff, rgb & 0xff));
}

}  // namespace qv::render
