/*
 * Measures a line for a whole chain, skipping missing faces; with none left the metrics stay 0.
 */
#include "engine/text/font.h"

#include <algorithm>

namespace qv::text {

FontMetrics Font::metrics() const {
  FontMetrics m;
  for (int i = 0; i < static_cast<int>(faces.size()); ++i) {
    const FontFace* f = face(i);
    if (!f) continue;
    m.ascent = std::max(m.ascent, f->ascent(static_cast<float>(size_px)));
    m.descent = std::max(m.descent, f->descent(static_cast<float>(size_px)));
  }
  // Faces of 12/3 and 10/5 give 12 + 5 = 17.
  m.line_height = m.ascent + m.descent;
  return m;
}

}  // namespace qv::text
