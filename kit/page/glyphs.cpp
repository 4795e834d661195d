/*
 * Paints each pictogram from a few filled shapes and thick strokes whose points and widths are all
 * multiples of `r`, so a glyph scales as a whole. There is no state between calls: a function
 * draws straight to the canvas, and later shapes cover earlier ones, which makes the order of the
 * calls part of the picture. Where parts must look like one piece they overlap a little.
 */
#include "kit/page/glyphs.h"

#include <array>
#include <cmath>

#include "kit/icons.h"
#include "kit/pictogram.h"

namespace qavrin::Glyphs {

using qv::render::LineCap;

namespace {

using Pictogram::at;
using Pictogram::box_at;
using Pictogram::PI;
using Pictogram::rounded;

// Shared by `bubble` and `captions`, so both keep one outline. The box ends at -0.7 + 1.2 = 0.5 r
// and the tail's base lies at 0.44 r, an overlap of 0.06 r.
void bubble_shape(Canvas& ci, Vec2 c, float r, Color col) {
  rounded(ci, box_at(c, r, -0.9f, -0.7f, 1.8f, 1.2f), 0.26f * r, col);
  // The tail starts inside the box so the two fills meet without a seam.
  const std::array tail{at(c, r, -0.56f, 0.44f), at(c, r, -0.14f, 0.44f), at(c, r, -0.62f, 0.9f)};
  ci.draw_polygon(tail, col);
}

}  // namespace

// Eight teeth, 45 degrees apart, start at 0.62 r, under the disc of 0.72 r, so no gap shows at
// their roots. The hole is painted rather than cut, so it must come last.
void gear(Canvas& ci, Vec2 c, float r, Color col, Color hole) {
  for (int i = 0; i < 8; ++i) {
    const float angle = static_cast<float>(i) * PI / 4;
    const Vec2 dir{std::cos(angle), std::sin(angle)};
    ci.draw_line(c + dir * (0.62f * r), c + dir * (0.98f * r), 0.3f * r, col);
  }
  ci.draw_circle(c, 0.72f * r, col);
  ci.draw_circle(c, 0.3f * r, hole);
}

void speaker(Canvas& ci, Vec2 c, float r, Color col, Sound sound) {
  // Box and cone as one outline, 1 r wide, opening to 1.6 r high at the mouth.
  const std::array body{at(c, r, -0.85f, -0.3f), at(c, r, -0.5f, -0.3f), at(c, r, 0.15f, -0.8f),
                        at(c, r, 0.15f, 0.8f),   at(c, r, -0.5f, 0.3f),  at(c, r, -0.85f, 0.3f)};
  ci.draw_polygon(body, col);
  if (sound == Sound::On) {
    // Both arcs share this centre. The inner one ends at x = -0.05 + 0.5 * cos(0.9) = 0.26 r; less
    // half its stroke that is 0.19 r, still right of the cone's mouth at 0.15 r.
    const Vec2 mid = at(c, r, -0.05f, 0);
    ci.draw_arc(mid, 0.5f * r, -0.9f, 0.9f, 0.14f * r, col, LineCap::Round);
    ci.draw_arc(mid, 0.85f * r, -0.9f, 0.9f, 0.14f * r, col, LineCap::Round);
  } else {
    const float w = 0.16f * r;
    ci.draw_line(at(c, r, 0.4f, -0.22f), at(c, r, 0.84f, 0.22f), w, col, LineCap::Round);
    ci.draw_line(at(c, r, 0.84f, -0.22f), at(c, r, 0.4f, 0.22f), w, col, LineCap::Round);
  }
}

void note(Canvas& ci, Vec2 c, float r, Color col) {
  const Vec2 head = at(c, r, -0.22f, 0.44f);
  // Sets the stem's right edge flush with the head's: its middle is at -0.22 + 0.36 - 0.07 = 0.07
  // r, and half its width more gives 0.14 r, where the head ends.
  const float stem_x = head.x + 0.36f * r - 0.07f * r;
  ci.draw_line({stem_x, head.y}, {stem_x, c.y - 0.8f * r}, 0.14f * r, col);
  ci.draw_line({stem_x, c.y - 0.76f * r}, at(c, r, 0.5f, -0.42f), 0.2f * r, col, LineCap::Round);
  ci.draw_circle(head, 0.36f * r, col);
}

void bubble(Canvas& ci, Vec2 c, float r, Color col) {
  bubble_shape(ci, c, r, col);
}

void captions(Canvas& ci, Vec2 c, float r, Color col, Color ink) {
  bubble_shape(ci, c, r, col);
  const float w = 0.14f * r;
  ci.draw_line(at(c, r, -0.6f, -0.32f), at(c, r, 0.6f, -0.32f), w, ink, LineCap::Round);
  ci.draw_line(at(c, r, -0.25f, 0.08f), at(c, r, 0.6f, 0.08f), w, ink, LineCap::Round);
}

void logout(Canvas& ci, Vec2 c, float r, Color col) {
  const float w = 0.18f * r;
  const std::array frame{at(c, r, 0.05f, -0.8f), at(c, r, -0.75f, -0.8f), at(c, r, -0.75f, 0.8f),
                         at(c, r, 0.05f, 0.8f)};
  ci.draw_polyline(frame, w, col, LineCap::Round);
  // The shaft leaves through the frame's open right side and stops at 0.78 r, just short of the
  // arrowhead's tip at 0.8 r.
  ci.draw_line(at(c, r, -0.35f, 0), at(c, r, 0.78f, 0), w, col, LineCap::Round);
  const std::array head{at(c, r, 0.48f, -0.3f), at(c, r, 0.8f, 0), at(c, r, 0.48f, 0.3f)};
  ci.draw_polyline(head, w, col, LineCap::Round);
}

void key(Canvas& ci, Vec2 c, float r, Color col) {
  const float w = 0.18f * r;
  const Vec2 ring = at(c, r, -0.45f, 0);
  ci.draw_ring(ring, 0.38f * r - w / 2, 0.38f * r + w / 2, col);
  // Starts in the middle of the ring's band, at -0.45 + 0.38 = -0.07 r. The round cap reaches back
  // 0.09 r to -0.16 r, exactly the edge of the hole, so a thicker shaft would poke into it.
  ci.draw_line({ring.x + 0.38f * r, c.y}, at(c, r, 0.86f, 0), w, col, LineCap::Round);
  ci.draw_line(at(c, r, 0.46f, 0), at(c, r, 0.46f, 0.3f), w, col, LineCap::Round);
  ci.draw_line(at(c, r, 0.76f, 0), at(c, r, 0.76f, 0.34f), w, col, LineCap::Round);
}

void parents(Canvas& ci, Vec2 c, float r, Color col) {
  Icons::figure(ci, at(c, r, -0.36f, -0.08f), 0.3f * r, 0.26f * r, 0.55f * r, 0.28f * r, col);
  Icons::figure(ci, at(c, r, 0.5f, 0.24f), 0.22f * r, 0.19f * r, 0.38f * r, 0.2f * r, col);
}

void friends(Canvas& ci, Vec2 c, float r, Color col) {
  for (float x : {-0.45f, 0.45f})
    Icons::figure(ci, at(c, r, x, 0.02f), 0.27f * r, 0.22f * r, 0.45f * r, 0.24f * r, col);
}

void back(Canvas& ci, Vec2 c, float r, Color col) {
  const std::array pts{at(c, r, -0.3f, -0.7f), at(c, r, 0.4f, 0), at(c, r, -0.3f, 0.7f)};
  ci.draw_polyline(pts, 0.28f * r, col, LineCap::Round);
}

}  // namespace qavrin::Glyphs
