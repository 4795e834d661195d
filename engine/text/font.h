// A Font: a chain of faces at one pixel size, with an optional outline. Values, cheap to copy; the faces are
// owned elsewhere (loaded once for the app) and a Font reads a freed face as missing.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/object.h"
#include "engine/text/font_face.h"

namespace qv::text {

struct FontMetrics {
  float ascent = 0;       // pixels above the baseline
  float descent = 0;      // pixels below the baseline, positive
  float line_height = 0;  // ascent + descent: the height of one line, baseline to baseline without spacing
};

struct Font {
  std::vector<Weak<const FontFace>> faces;  // primary first, then fallbacks in the order they are tried
  int size_px = 16;                         // em size in pixels, 1..1024
  int outline_px = 0;                       // outline radius in pixels drawn under the fill; 0 = none

  Font() = default;
  Font(std::vector<Weak<const FontFace>> chain, int size, int outline = 0)
      : faces(std::move(chain)), size_px(size), outline_px(outline) {}

  Font with_size(int size) const { return Font(faces, size, outline_px); }
  Font with_outline(int outline) const { return Font(faces, size_px, outline); }

  // Null when the index is out of range or that face has been freed.
  const FontFace* face(int index) const {
    return index >= 0 && index < static_cast<int>(faces.size()) ? faces[index].get() : nullptr;
  }
  // The largest ascent and descent over the chain, so a line fits whichever face its glyphs come from.
  FontMetrics metrics() const;
};

}  // namespace qv::text
