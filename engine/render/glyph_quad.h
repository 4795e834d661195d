// What the text engine hands the canvas to draw a run of glyphs from its Alpha8 atlas.
#pragma once

#include "engine/render/geometry.h"

namespace qv::render {

struct GlyphQuad {
  Rect dst{};  // design pixels, top-left origin, y down (before the canvas transform)
  Rect uv{};   // normalized atlas coordinates, (0,0) top-left of the atlas image
};

}  // namespace qv::render
