// Gradient: colour stops along 0..1, and the textures made from one at run time (the glow of a portal, the
// beam above it, the dot of a particle, the ramp a noise is seen through).
//
//   Gradient dot({{0, colors::WHITE}, {0.55f, colors::WHITE.with_alpha(0.6f)}, {1, colors::TRANSPARENT}});
//   auto texture = Texture::create(gradient_image(dot, {64, 64}, GradientFill::radial({0.5f, 0.5f}, {1,
//   0.5f})));
//
// Colours are blended as written (sRGB, straight alpha), like the gradients of the 2D painter.
#pragma once

#include <glm/vec2.hpp>

#include <vector>

#include "engine/render/color.h"
#include "engine/render/stretch.h"
#include "engine/render/texture.h"

namespace qv::render {

struct GradientStop {
  float offset = 0;  // 0..1
  Color color;
};

class Gradient {
 public:
  // Black to white without stops. Stops are kept sorted by offset (clamped to 0..1); of two at one offset,
  // the later one wins past it, which makes a hard edge.
  Gradient() = default;
  explicit Gradient(std::vector<GradientStop> stops);

  const std::vector<GradientStop>& stops() const { return _stops; }
  // The colour at `t`: the first stop's before it, the last one's after it, straight lines between.
  Color at(float t) const;

 private:
  std::vector<GradientStop> _stops{{0, colors::BLACK}, {1, colors::WHITE}};
};

// Where in a texture the gradient runs, in uv (0..1 across the texture, v down its rows).
struct GradientFill {
  enum class Shape { Linear, Radial };
  Shape shape = Shape::Linear;
  glm::vec2 from{0, 0};  // where the gradient is at 0
  glm::vec2 to{1, 0};    // where it reaches 1: along the line (Linear) or at that distance (Radial)

  static GradientFill linear(glm::vec2 from, glm::vec2 to) { return {Shape::Linear, from, to}; }
  static GradientFill radial(glm::vec2 centre, glm::vec2 edge) { return {Shape::Radial, centre, edge}; }
};

// An RGBA8 image of the gradient, sampled at texel centres; `size` is clamped to 1..4096.
TextureImage gradient_image(const Gradient& gradient, Vec2i size, const GradientFill& fill = {});
// An L8 image seen through the gradient (its start at 0, its end at 255), as RGBA8; empty for any other
// format.
TextureImage colorize(const TextureImage& values, const Gradient& gradient);

}  // namespace qv::render
