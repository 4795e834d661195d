// How the design space (720x1280 portrait or 1280x720 landscape) maps onto a window of any size.
// The design space is what the UI is laid out in; the scale turns design pixels into window (drawable)
// pixels.
#pragma once

#include <glm/vec2.hpp>

#include "engine/render/geometry.h"
#include "engine/render/image.h"

namespace qv::render {

using Vec2i = glm::ivec2;

inline constexpr Vec2i DESIGN_PORTRAIT{720, 1280};
inline constexpr Vec2i DESIGN_LANDSCAPE{1280, 720};

enum class StretchAspect {
  Keep,        // letterbox: the whole design is shown at the largest scale that fits; bars fill the rest
  KeepWidth,   // the design width always fills the window; a taller window shows more design height.
               // A window wider than the design's aspect gets bars left and right instead.
  KeepHeight,  // the design height always fills the window; a wider window shows more design width.
               // A window taller than the design's aspect gets bars above and below instead.
};

struct StretchFit {
  Vec2 visible_size{};   // design pixels shown, origin at the design's top-left; >= the design size
  float scale = 1;       // window pixels per design pixel
  PixelRect viewport{};  // window pixels the design space covers (top-left origin); outside it are the bars
};

// `window` is in drawable pixels. A non-positive window or design size gives a zero scale and an empty
// viewport (nothing to draw into), never a division by zero.
StretchFit fit_design(Vec2i window, Vec2i design, StretchAspect aspect);

// The largest size of the design's aspect that fits `area` (a display's usable part, in screen coordinates),
// rounded down so it never spills over; smaller or larger than the design alike. An empty area (the display
// does not say) or design gives the design size unchanged.
Vec2i fit_window_size(Vec2i design, Vec2i area);

}  // namespace qv::render
