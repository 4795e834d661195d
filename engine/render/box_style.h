// The look of a rounded box: fill, per-corner radius, per-side border, soft drop shadow. Lengths are in
// design pixels.
#pragma once

#include "engine/render/color.h"
#include "engine/render/geometry.h"

namespace qv::render {

struct CornerRadii {
  float top_left = 0, top_right = 0, bottom_right = 0, bottom_left = 0;

  static constexpr CornerRadii all(float r) { return {r, r, r, r}; }
  bool operator==(const CornerRadii&) const = default;
};

struct BorderWidths {
  float left = 0, top = 0, right = 0, bottom = 0;

  static constexpr BorderWidths all(float w) { return {w, w, w, w}; }
  bool is_zero() const { return left <= 0 && top <= 0 && right <= 0 && bottom <= 0; }
  bool operator==(const BorderWidths&) const = default;
};

struct BoxStyle {
  Color fill = colors::WHITE;   // alpha 0 draws no centre (a border-only frame)
  CornerRadii corner_radius{};  // radii larger than the box are scaled down together so corners never overlap
  BorderWidths border_width{};  // drawn inside the box: the border does not grow it
  Color border_color = colors::BLACK;
  Color shadow_color = colors::TRANSPARENT;  // alpha 0 draws no shadow
  float shadow_size = 0;                     // how far the shadow fades out beyond the box
  Vec2 shadow_offset{0, 0};
};

}  // namespace qv::render
