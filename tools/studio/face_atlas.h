// The face atlas of a skin-shaded body: six eye pictures and eight mouth pictures on a transparent ground,
// drawn in plain pixel code and stored as lossless WebP.
//
// Layout: a 4 × 4 grid of square cells, read row by row from the top left. Eye index i (0 half-closed,
// 1 closed, 2 happy, 3 surprised, 4 sad, 5 shy) is cell i; mouth index m (0 smile, 1 flat, 2 sad, 3 laugh,
// 4 oh, 5 A, 6 E, 7 O) is cell 8 + m; cells 6 and 7 are empty. Each picture fills its cell as the face
// region it is drawn into (the eye and mouth regions of the body's skin data): centred, upright.
#pragma once

#include <string>

#include "tools/studio/pixels.h"

namespace qavrin::studio {

inline constexpr int FACE_CELL_PX = 128;
inline constexpr int FACE_GRID = 4;
inline constexpr int FACE_EYES = 6;
inline constexpr int FACE_MOUTHS = 8;

// The cell of an eye or mouth picture, 0..15.
constexpr int eye_cell(int eye) {
  return eye;
}
constexpr int mouth_cell(int mouth) {
  return 8 + mouth;
}

Pixels face_atlas();

// The resting face that the body's own texture carries (the face a doll shows while no atlas picture is
// laid over it): an open eye looking ahead and a soft closed smile, each a cell like the atlas's, filling
// its face region the same way so that an atlas picture covers it exactly.
Pixels resting_eye();
Pixels resting_mouth();

}  // namespace qavrin::studio
