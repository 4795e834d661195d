/*
 * Turns a sorted list of colour stops into RGBA8 texels. The constructor normalises the stops
 * once, so at() can binary search them, and both image builders take their colours from at() and
 * store them through put(). gradient_image() evaluates the gradient at every texel, while
 * colorize() evaluates it 256 times and then only looks bytes up.
 */
#include "engine/render/gradient_texture.h"

#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>

namespace qv::render {
namespace {

constexpr int MAX_SIZE = 4096;

// Clamped before scaling, so a colour channel above 1 saturates instead of wrapping in the cast;
// 0.5 becomes 127.5 and rounds to 128.
uint8_t to_byte(float v) {
  return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}

void put(std::span<uint8_t> bytes, size_t texel, const Color& c) {
  bytes[texel * 4 + 0] = to_byte(c.r);
  bytes[texel * 4 + 1] = to_byte(c.g);
  bytes[texel * 4 + 2] = to_byte(c.b);
  bytes[texel * 4 + 3] = to_byte(c.a);
}

}  // namespace

Gradient::Gradient(std::vector<GradientStop> stops) : _stops(std::move(stops)) {
  if (_stops.empty()) _stops = {{0, colors::BLACK}, {1, colors::WHITE}};
  // A NaN offset would break the ordering that the sort and the binary search depend on, so
  // non-finite offsets become 0.
  for (GradientStop& s : _stops)
    s.offset = std::isfinite(s.offset) ? std::clamp(s.offset, 0.0f, 1.0f) : 0.0f;
  // Stable, so stops sharing an offset keep the caller's order, which decides the colour on each
  // side of a hard edge.
  std::stable_sort(_stops.begin(), _stops.end(),
                   [](const GradientStop& a, const GradientStop& b) { return a.offset < b.offset; });
}

Color Gradient::at(float t) const {
  // These two exits also guarantee that the search below finds a stop with another one before it.
  // Even +infinity takes the first colour.
  if (!std::isfinite(t) || t <= _stops.front().offset) return _stops.front().color;
  if (t >= _stops.back().offset) return _stops.back().color;
  // The last stop at or before t, and the one after it.
  auto after = std::upper_bound(_stops.begin(), _stops.end(), t,
                                [](float value, const GradientStop& s) { return value < s.offset; });
  const GradientStop& b = *after;
  const GradientStop& a = *(after - 1);
  // With stops at 0.2 and 0.6, t = 0.3 gives k = 0.1 / 0.4 = 0.25.
  const float k = b.offset > a.offset ? (t - a.offset) / (b.offset - a.offset) : 1.0f;
  return {a.color.r + (b.color.r - a.color.r) * k, a.color.g + (b.color.g - a.color.g) * k,
          a.color.b + (b.color.b - a.color.b) * k, a.color.a + (b.color.a - a.color.a) * k};
}

TextureImage gradient_image(const Gradient& gradient, Vec2i size, const GradientFill& fill) {
  const int w = std::clamp(size.x, 1, MAX_SIZE);
  const int h = std::clamp(size.y, 1, MAX_SIZE);
  TextureImage out(w, h, TexelFormat::Rgba8);
  const glm::vec2 axis = fill.to - fill.from;
  const float length2 = glm::dot(axis, axis);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const glm::vec2 uv{(static_cast<float>(x) + 0.5f) / static_cast<float>(w),
                         (static_cast<float>(y) + 0.5f) / static_cast<float>(h)};
      const glm::vec2 d = uv - fill.from;
      float t = 0;
      // When `from` equals `to` there is no direction to divide by; t stays 0 and the whole image
      // gets the first stop's colour.
      if (length2 > 0) {
        t = fill.shape == GradientFill::Shape::Linear ? glm::dot(d, axis) / length2
                                                      : std::sqrt(glm::dot(d, d) / length2);
      }
      put(out.bytes(), static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x),
          gradient.at(t));
    }
  }
  return out;
}

TextureImage colorize(const TextureImage& values, const Gradient& gradient) {
  if (values.is_empty() || values.format() != TexelFormat::L8) return {};
  // One colour per byte value, worked out once.
  Color table[256];
  for (int i = 0; i < 256; ++i)
    table[i] = gradient.at(static_cast<float>(i) / 255.0f);
  TextureImage out(values.width(), values.height(), TexelFormat::Rgba8);
  std::span<const uint8_t> in = values.bytes();
  // L8 has one byte per texel, so i is both the source byte and the target texel.
  for (size_t i = 0; i < in.size(); ++i)
    put(out.bytes(), i, table[in[i]]);
  return out;
}

}  // namespace qv::render
