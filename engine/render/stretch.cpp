#include "engine/render/stretch.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace qv::render {

StretchFit fit_design(Vec2i window, Vec2i design, StretchAspect aspect) {
  StretchFit fit;
  if (window.x <= 0 || window.y <= 0 || design.x <= 0 || design.y <= 0) {
    fit.visible_size = Vec2(std::max(design.x, 0), std::max(design.y, 0));
    fit.scale = 0;
    return fit;
  }
  const float sx = static_cast<float>(window.x) / design.x;
  const float sy = static_cast<float>(window.y) / design.y;
  // Each aspect grows at most one axis and letterboxes otherwise, so the scale is always the smaller of the
  // two fits; what differs is which axis may show more than the design.
  fit.scale = std::min(sx, sy);
  const bool grow_height = aspect == StretchAspect::KeepWidth && sy > sx;
  const bool grow_width = aspect == StretchAspect::KeepHeight && sx > sy;
  Vec2 visible(design);
  if (grow_height) visible.y = window.y / fit.scale;
  if (grow_width) visible.x = window.x / fit.scale;
  fit.visible_size = visible;

  // Round the covered area to whole pixels and centre it, so bars are even and the edge is crisp.
  int w = grow_width ? window.x : std::min(window.x, static_cast<int>(std::lround(visible.x * fit.scale)));
  int h = grow_height ? window.y : std::min(window.y, static_cast<int>(std::lround(visible.y * fit.scale)));
  fit.viewport = {(window.x - w) / 2, (window.y - h) / 2, w, h};
  return fit;
}

Vec2i fit_window_size(Vec2i design, Vec2i area) {
  if (area.x <= 0 || area.y <= 0 || design.x <= 0 || design.y <= 0) return design;
  // Compared in integers: the axis that runs out first is filled exactly, the other follows the aspect.
  const int64_t dx = design.x, dy = design.y, ax = area.x, ay = area.y;
  if (ax * dy <= ay * dx) return {area.x, std::max<int>(1, static_cast<int>(ax * dy / dx))};
  return {std::max<int>(1, static_cast<int>(ay * dx / dy)), area.y};
}

}  // namespace qv::render
