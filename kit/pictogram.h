// Pictogram: what every vector pictogram of the app is drawn with. A pictogram is laid out in units of its
// radius `r` about its centre `c`, x to the right and y downward, so the same drawing serves every size.
//
//   ci.draw_line(Pictogram::at(c, r, -0.6f, 0), Pictogram::at(c, r, 0.6f, 0), 0.2f * r, col);
//   Pictogram::rounded(ci, Pictogram::box_at(c, r, -0.5f, -0.4f, 1.0f, 0.8f), 0.1f * r, col);
#pragma once

#include <numbers>

#include "engine/render/box_style.h"
#include "engine/render/canvas.h"

namespace qavrin::Pictogram {

using qv::render::Canvas;
using qv::render::Color;
using qv::render::Rect;
using qv::render::Vec2;

inline constexpr float PI = std::numbers::pi_v<float>;

// The point `x`, `y` radii from the centre.
inline Vec2 at(Vec2 c, float r, float x, float y) {
  return {c.x + x * r, c.y + y * r};
}

// The rectangle whose top-left corner is `x`, `y` radii from the centre, `w` by `h` radii.
inline Rect box_at(Vec2 c, float r, float x, float y, float w, float h) {
  return {c.x + x * r, c.y + y * r, w * r, h * r};
}

// `rect` filled in `col` with every corner rounded to `radius`, with no border or shadow.
inline void rounded(Canvas& ci, const Rect& rect, float radius, Color col) {
  qv::render::BoxStyle style;
  style.fill = col;
  style.corner_radius = qv::render::CornerRadii::all(radius);
  ci.draw_box(rect, style);
}

}  // namespace qavrin::Pictogram
