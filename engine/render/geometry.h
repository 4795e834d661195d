// The small value types of 2D drawing: points, rectangles and affine transforms in design pixels
// (origin top-left, y down).
#pragma once

#include <glm/vec2.hpp>

#include <algorithm>
#include <cmath>

namespace qv::render {

using Vec2 = glm::vec2;

struct Rect {
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;

  float left() const { return x; }
  float top() const { return y; }
  float right() const { return x + width; }
  float bottom() const { return y + height; }
  Vec2 position() const { return {x, y}; }
  Vec2 size() const { return {width, height}; }
  Vec2 center() const { return {x + width * 0.5f, y + height * 0.5f}; }
  bool is_empty() const { return width <= 0 || height <= 0; }
  bool contains(Vec2 p) const { return p.x >= x && p.y >= y && p.x < right() && p.y < bottom(); }

  Rect grown(float by) const { return {x - by, y - by, width + 2 * by, height + 2 * by}; }
  Rect intersected(const Rect& o) const {
    float l = std::max(x, o.x), t = std::max(y, o.y);
    float r = std::min(right(), o.right()), b = std::min(bottom(), o.bottom());
    return {l, t, std::max(0.0f, r - l), std::max(0.0f, b - t)};
  }
  bool operator==(const Rect&) const = default;
};

// 2D affine transform: p' = (a*x + c*y + tx, b*x + d*y + ty). Composition reads like the stack it comes
// from: parent * child applies child first.
struct Transform2D {
  float a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

  static Transform2D translation(Vec2 t) { return {1, 0, 0, 1, t.x, t.y}; }
  static Transform2D scaling(Vec2 s) { return {s.x, 0, 0, s.y, 0, 0}; }
  // Radians, clockwise on screen (y points down).
  static Transform2D rotation(float radians) {
    float cs = std::cos(radians), sn = std::sin(radians);
    return {cs, sn, -sn, cs, 0, 0};
  }

  Vec2 apply(Vec2 p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
  Vec2 apply_vector(Vec2 v) const { return {a * v.x + c * v.y, b * v.x + d * v.y}; }
  Transform2D operator*(const Transform2D& o) const {
    return {a * o.a + c * o.b, b * o.a + d * o.b,        a * o.c + c * o.d,
            b * o.c + d * o.d, a * o.tx + c * o.ty + tx, b * o.tx + d * o.ty + ty};
  }
  // Geometric mean of the axis scales: how many output pixels one unit spans on average.
  float average_scale() const { return std::sqrt(std::abs(a * d - b * c)); }
  bool is_axis_aligned() const { return b == 0 && c == 0; }
  bool operator==(const Transform2D&) const = default;
};

}  // namespace qv::render
