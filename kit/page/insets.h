// How far a page keeps its content from each edge of the screen: the display's cut-outs and rounded corners
// (the safe area) turned into design pixels, never less than a small breathing margin.
#pragma once

#include "engine/render/geometry.h"

namespace qavrin {

struct Insets {
  float left = 0;
  float top = 0;
  float right = 0;
  float bottom = 0;

  bool operator==(const Insets&) const = default;
};

inline constexpr float MIN_SIDE_INSET = 16;  // left and right
inline constexpr float MIN_EDGE_INSET = 12;  // top and bottom

// `window` and `safe_area` in window pixels, `viewport` in design pixels. A window or safe area without a
// positive size counts as having no cut-outs.
Insets safe_insets(qv::render::Vec2 viewport, qv::render::Vec2 window, const qv::render::Rect& safe_area);

}  // namespace qavrin
