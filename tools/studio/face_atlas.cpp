/*
 * Draws each eye and mouth picture from ellipses, capsules and strokes on a transparent square
 * cell, then copies the pictures into one atlas. The drawing functions leave room around the
 * shapes; enlarge() scales a cell about its centre, and place() writes it to its grid position.
 * The resting face takes the same route without place() and with the same enlargement factors, so
 * both must change together. Later shapes cover earlier ones, so the order of the drawing calls is
 * part of each picture.
 */
#include "tools/studio/face_atlas.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>

namespace qavrin::studio {
namespace {

constexpr float PI = std::numbers::pi_v<float>;
const Rgba LINE = hex(0x2B1D18), WHITE = hex(0xFFFFFF), IRIS = hex(0x6B4430), PUPIL = hex(0x150E0C);
const Rgba LIP = hex(0x7A2E2A), INSIDE = hex(0x5E1A26), TONGUE = hex(0xE3788A), BLUSH = hex(0xF08A9A, 0.5f);

struct P2 {
  float x, y;
};

// A thick line through the points f(t), t running 0..1.
void stroke(Pixels& p, const std::function<P2(float)>& f, float width, Rgba c, int steps = 48) {
  P2 a = f(0);
  for (int i = 1; i <= steps; ++i) {
    const P2 b = f(static_cast<float>(i) / static_cast<float>(steps));
    // Capsules have round ends, so neighbouring pieces meet without a notch on the outer side of a
    // bend. Callers that draw a straight line pass fewer steps, 8 or 10.
    fill_capsule(p, a.x, a.y, b.x, b.y, width * 0.5f, c);
    a = b;
  }
}

// An arc of the ellipse around (cx, cy) from angle a0 to a1 (radians, y down, 0 to the right).
std::function<P2(float)> arc(float cx, float cy, float rx, float ry, float a0, float a1) {
  // Captured by value, because the function is called after arc() has returned. With y down,
  // angles between 0 and PI lie below the centre: the smile's arc passes PI / 2 at its lowest
  // point, y = 40 + 40 = 80. Negative angles bulge upwards.
  return [=](float t) {
    const float a = a0 + (a1 - a0) * t;
    return P2{cx + rx * std::cos(a), cy + ry * std::sin(a)};
  };
}

// Clears every pixel above the line y = y0 + slope * (x - 64): the lid of a half-open eye.
void clear_above(Pixels& p, float y0, float slope) {
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      const float edge = y0 + slope * (static_cast<float>(x) - 64.0f);
      // The share of the pixel above the line, which works out as edge - y, clamped. With edge =
      // 62.3, row 61 gets 1 and vanishes, row 62 gets 0.3 and keeps 70 percent of its alpha, and
      // row 63 stays as it is, so the cut is soft.
      const float k = std::clamp(edge - (static_cast<float>(y) + 0.5f) + 0.5f, 0.0f, 1.0f);
      std::uint8_t* px = p.at(x, y);
      // Only alpha is scaled. The old colour stays in the cleared pixels, which is one reason why
      // enlarge() has to weight colour by alpha.
      px[3] = static_cast<std::uint8_t>(std::lround(px[3] * (1.0f - k)));
    }
  }
}

// Nothing clips the iris, so look_x, look_y and iris_r alone keep it inside the outline. The shy
// eye's iris reaches down to y = 70 + 14 + 23 = 107, and the outline ends at 66 + 44 = 110.
void open_eye(Pixels& p, float look_x, float look_y, float iris_r) {
  fill_ellipse(p, 64, 66, 36, 44, LINE);
  fill_ellipse(p, 64, 66, 32, 40, WHITE);
  fill_circle(p, 64 + look_x, 70 + look_y, iris_r, IRIS);
  fill_circle(p, 64 + look_x, 70 + look_y, iris_r * 0.5f, PUPIL);
  fill_circle(p, 64 + look_x + iris_r * 0.38f, 70 + look_y - iris_r * 0.42f, iris_r * 0.3f, WHITE);
  fill_circle(p, 64 + look_x - iris_r * 0.35f, 70 + look_y + iris_r * 0.4f, iris_r * 0.14f, WHITE);
}

Pixels eye(int index) {
  Pixels p(FACE_CELL_PX, FACE_CELL_PX);
  switch (index) {
    case 0:  // half-closed
      open_eye(p, 0, 4, 26);
      // Cut after the eye and before the lid, or the cut would also take the upper half of the
      // stroke. The lid's arc peaks at 110 - 48 = 62, the height of the cut.
      clear_above(p, 62, 0);
      stroke(p, arc(64, 110, 44, 48, -PI * 0.78f, -PI * 0.22f), 8, LINE);
      break;
    case 1:  // closed
      stroke(p, arc(64, 52, 36, 26, PI * 0.12f, PI * 0.88f), 9, LINE);
      stroke(
          p,
          [](float t) {
            return P2{36 - 8 * t, 72 + 4 * t};
          },
          5, LINE, 8);
      break;
    case 2:  // happy
      stroke(p, arc(64, 86, 36, 32, -PI * 0.9f, -PI * 0.1f), 10, LINE);
      break;
    case 3:  // surprised
      fill_circle(p, 64, 64, 46, LINE);
      fill_circle(p, 64, 64, 42, WHITE);
      fill_circle(p, 64, 66, 19, IRIS);
      fill_circle(p, 64, 66, 9, PUPIL);
      fill_circle(p, 71, 58, 6, WHITE);
      break;
    case 4:  // sad: the lid slants down to the outside, the eye wet and bright
      open_eye(p, 0, 6, 25);
      clear_above(p, 52, 0.32f);
      // Runs along the line of the cut above, from y = 39.84 at x = 26 to y = 64.16 at x = 102,
      // and hides its edge. The constants in both places must stay equal.
      stroke(
          p,
          [](float t) {
            return P2{26 + 76 * t, 52 + 0.32f * (26 + 76 * t - 64)};
          },
          7, LINE, 10);
      fill_circle(p, 50, 96, 5, hex(0xBFE6FF, 0.9f));
      break;
    default:  // shy: looking down under a low lid, with a blush
      open_eye(p, -6, 14, 23);
      clear_above(p, 66, -0.1f);
      stroke(
          p,
          [](float t) {
            return P2{26 + 76 * t, 66 - 0.1f * (26 + 76 * t - 64)};
          },
          7, LINE, 10);
      fill_ellipse(p, 64, 116, 34, 9, BLUSH);
      break;
  }
  return p;
}

Pixels mouth(int index) {
  Pixels p(FACE_CELL_PX, FACE_CELL_PX);
  switch (index) {
    case 0:  // smile
      stroke(p, arc(64, 40, 44, 40, PI * 0.15f, PI * 0.85f), 9, LIP);
      break;
    case 1:  // flat
      fill_capsule(p, 30, 66, 98, 66, 4.5f, LIP);
      break;
    case 2:  // sad
      stroke(p, arc(64, 98, 40, 32, -PI * 0.85f, -PI * 0.15f), 9, LIP);
      break;
    case 3:  // laugh: an open D with the upper teeth and the tongue
      fill_ellipse(p, 64, 52, 48, 52, LIP);
      fill_ellipse(p, 64, 52, 44, 48, INSIDE);
      // Has to come before the upper lip, which is centred on y = 50 and would lose its upper
      // half.
      clear_above(p, 50, 0);
      fill_round_rect(p, 26, 50, 102, 62, 5, WHITE);
      fill_ellipse(p, 64, 94, 24, 10, TONGUE);
      fill_capsule(p, 18, 50, 110, 50, 4, LIP);
      break;
    case 4:  // oh
      fill_ellipse(p, 64, 66, 16, 19, LIP);
      fill_ellipse(p, 64, 66, 12, 15, INSIDE);
      break;
    case 5:  // A
      fill_ellipse(p, 64, 64, 26, 34, LIP);
      fill_ellipse(p, 64, 64, 22, 30, INSIDE);
      fill_ellipse(p, 64, 84, 14, 8, TONGUE);
      break;
    case 6:  // E: wide, with the teeth showing
      fill_ellipse(p, 64, 66, 42, 18, LIP);
      fill_ellipse(p, 64, 66, 38, 14, INSIDE);
      fill_round_rect(p, 34, 54, 94, 62, 3, WHITE);
      break;
    default:  // O: round, lips pushed out
      fill_ellipse(p, 64, 64, 22, 26, LIP);
      fill_ellipse(p, 64, 64, 14, 18, INSIDE);
      fill_ellipse(p, 64, 72, 8, 6, TONGUE);
      break;
  }
  return p;
}

// The picture enlarged about the cell's centre (bilinear, on premultiplied colour), so that it fills its
// face region.
Pixels enlarge(const Pixels& src, float k) {
  Pixels out(src.width, src.height);
  const float c = static_cast<float>(src.width) * 0.5f;
  auto texel = [&](int x, int y, int ch) -> float {
    if (x < 0 || y < 0 || x >= src.width || y >= src.height) return 0;
    const std::uint8_t* p = src.at(x, y);
    return ch == 3 ? p[3] / 255.0f : p[ch] / 255.0f * (p[3] / 255.0f);
  };
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      // Maps the centre of an output pixel back into the source. For a 128 px cell and k = 1.32, x
      // = 0 reads from 15.4 and x = 127 from 111.6, so anything drawn outside that span is
      // cropped. The one centre c serves both axes, so the picture must be square.
      const float sx = (static_cast<float>(x) + 0.5f - c) / k + c - 0.5f,
                  sy = (static_cast<float>(y) + 0.5f - c) / k + c - 0.5f;
      const int x0 = static_cast<int>(std::floor(sx)), y0 = static_cast<int>(std::floor(sy));
      const float fx = sx - static_cast<float>(x0), fy = sy - static_cast<float>(y0);
      float v[4];
      for (int ch = 0; ch < 4; ++ch) {
        v[ch] = (texel(x0, y0, ch) * (1 - fx) + texel(x0 + 1, y0, ch) * fx) * (1 - fy) +
                (texel(x0, y0 + 1, ch) * (1 - fx) + texel(x0 + 1, y0 + 1, ch) * fx) * fy;
      }
      const float a = v[3];
      // Divides the alpha back out, since the stored pixels are not premultiplied; a fully
      // transparent pixel has nothing to divide by.
      out.set(x, y, a > 0 ? Rgba{v[0] / a, v[1] / a, v[2] / a, a} : Rgba{0, 0, 0, 0});
    }
  }
  return out;
}

void place(Pixels& atlas, const Pixels& cell, int index) {
  // Mouth 5 is cell 13, which gives column 1 and row 3, or the pixel offset (128, 384).
  const int ox = (index % FACE_GRID) * FACE_CELL_PX, oy = (index / FACE_GRID) * FACE_CELL_PX;
  for (int y = 0; y < FACE_CELL_PX; ++y) {
    std::copy_n(cell.at(0, y), FACE_CELL_PX * 4, atlas.at(ox, oy + y));
  }
}

}  // namespace

Pixels resting_eye() {
  Pixels p(FACE_CELL_PX, FACE_CELL_PX);
  open_eye(p, 0, 4, 26);
  return enlarge(p, 1.32f);
}

Pixels resting_mouth() {
  Pixels p(FACE_CELL_PX, FACE_CELL_PX);
  stroke(p, arc(64, 44, 30, 24, PI * 0.2f, PI * 0.8f), 8, LIP);
  return enlarge(p, 1.2f);
}

Pixels face_atlas() {
  Pixels atlas(FACE_CELL_PX * FACE_GRID, FACE_CELL_PX * FACE_GRID);
  // The counts must match the switches: an index past the listed cases would draw the default
  // picture again.
  for (int i = 0; i < FACE_EYES; ++i)
    place(atlas, enlarge(eye(i), 1.32f), eye_cell(i));
  for (int m = 0; m < FACE_MOUTHS; ++m)
    place(atlas, enlarge(mouth(m), 1.2f), mouth_cell(m));
  return atlas;
}

}  // namespace qavrin::studio
