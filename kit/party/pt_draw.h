// PtDraw: the painter of the party screens: rounded cards with gradients, lips, borders, shadows and glows,
// pictures cut to rounded or round outlines, stars and round portraits. It keeps no state: every length is in
// the canvas item's own units, and the size unit `em` that some shapes scale by is the caller's (each party
// screen works out its own from its size and hands it to its widgets).
//
//   PtDraw::BoxOptions card;
//   card.radius = 1.2f * em;
//   card.stops = {{0, Color::from_hex("fff6dc")}, {1, Color::from_hex("ffeab5")}};
//   PtDraw::paint_box(canvas, size(), card);
//   PtDraw::draw_portrait_circle(canvas, {40, 40}, 30, my_tex.get(), em);
#pragma once

#include <memory>
#include <span>
#include <vector>

#include "engine/render/box_style.h"
#include "engine/render/canvas.h"
#include "engine/render/color.h"
#include "engine/render/geometry.h"
#include "engine/render/image.h"

namespace qavrin::PtDraw {

using qv::render::Canvas;
using qv::render::Color;
using qv::render::Image;
using qv::render::Rect;
using qv::render::Vec2;

// A picture the party screens show (a portrait, a thumbnail, an icon); shared, never changed once made.
using Tex = std::shared_ptr<const Image>;

// The size unit before a screen has fitted itself, in canvas units.
inline constexpr float DEFAULT_EM = 20;

// A gradient stop: position 0..1, rising from one stop to the next.
struct Stop {
  float pos = 0;
  Color color;
};
using Stops = std::vector<Stop>;

// What paint_box paints; lengths in the item's units.
struct BoxOptions {
  float radius = 30;
  Stops stops{{0, qv::render::colors::WHITE}, {1, qv::render::colors::WHITE}};
  float angle = 180;  // degrees: 180 top to bottom, 90 left to right, 0 bottom to top
  float border_w = 0;
  Color border_col = qv::render::colors::WHITE;
  float edge_h = 0;  // the lip under the body
  Color edge_col{0, 0, 0, 0.15f};
  Color shadow_col{0.43f, 0.24f, 0.59f, 0.2f};
  float shadow_size = 0;  // cut to whole units
  float shadow_dy = 0;
  float glow_top = 0;  // height of the glow band along the body's top
};

// The outline of `rect` with rounded corners, clockwise on screen from the top edge's right end: four
// quarter arcs of `segments` steps (top right, bottom right, bottom left, top left), the radius clamped to
// 0..(half the shorter side - 0.6), and every edge of 28 units or more cut into pieces of about 14.
// NOTE: no two neighbouring points are equal (also not the last and the first): a corner of radius 0 is one
// point, so strokes and fills along the outline never meet a zero-length segment.
std::vector<Vec2> rounded_poly(const Rect& rect, float radius, int segments = 8);

// The gradient's colour at `pos` (clamped to 0..1); the last stop's past the stops; white with no stops.
Color grad_at(const Stops& stops, float pos);

// One colour per point: the gradient laid along the direction of `angle_deg` so that the rectangle's two
// extreme corners along it fall on 0 and 1.
std::vector<Color> grad_colors(std::span<const Vec2> points, const Rect& rect, float angle_deg,
                               const Stops& stops);

// A flat box: that fill, every corner rounded to the radius cut to whole units, and the shadow.
qv::render::BoxStyle flat_box(Color color, float radius, Color shadow = qv::render::colors::TRANSPARENT,
                              float shadow_size = 0, float shadow_dy = 0);

// A card from the origin over `size`: shadow, lip, border, gradient body, glow. Nothing when the body (the
// size less the lip) is under 4 units either way.
void paint_box(Canvas& canvas, Vec2 size, const BoxOptions& options);

// The picture stretched over `rect` and cut to its rounded outline. An empty picture draws nothing.
void draw_tex_rounded(Canvas& canvas, const Image& tex, const Rect& rect, float radius,
                      Color tint = qv::render::colors::WHITE);

// A filled five-pointed star with one point straight up.
void draw_star(Canvas& canvas, Vec2 center, float radius, Color color);

// A round portrait: shadow, white ring, warm backdrop, then the picture's upper middle magnified 1.7 times,
// or a painted silhouette without a usable picture. A picture of no width or no height is not usable (the
// texture mapping divides by its aspect). Returns whether the picture was drawn.
bool draw_portrait_circle(Canvas& canvas, Vec2 center, float radius, const Image* tex, float em,
                          float alpha = 1);

// Whether a picture can be drawn: pixels present, width and height above 0.
bool usable(const Image* tex);

}  // namespace qavrin::PtDraw
