/*
 * Scales the strip outside the safe area at each window edge to design pixels, axis by axis, then
 * raises it to its minimum. The size check also prevents a division by zero; without usable sizes
 * only the minimums remain.
 */
#include "kit/page/insets.h"

#include <algorithm>

namespace qavrin {

Insets safe_insets(qv::render::Vec2 viewport, qv::render::Vec2 window, const qv::render::Rect& safe_area) {
  Insets in;
  if (window.x > 0 && window.y > 0 && !safe_area.is_empty()) {
    // Each margin's share of the window, times the viewport.
    in.left = safe_area.left() * viewport.x / window.x;
    in.top = safe_area.top() * viewport.y / window.y;
    // The far edges are measured back from the window's size: (2560 - 2400) * 1280 / 2560 = 80.
    in.right = (window.x - safe_area.right()) * viewport.x / window.x;
    in.bottom = (window.y - safe_area.bottom()) * viewport.y / window.y;
  }
  in.left = std::max(in.left, MIN_SIDE_INSET);
  in.right = std::max(in.right, MIN_SIDE_INSET);
  in.top = std::max(in.top, MIN_EDGE_INSET);
  in.bottom = std::max(in.bottom, MIN_EDGE_INSET);
  return in;
}

}  // namespace qavrin
