/*
 * Turns rectangles, gradients and pictures into polygons, boxes and circles for the canvas. Most
 * card shapes start from rounded_poly(), whose points then receive either a colour from
 * grad_colors() or a texture position. Within each painter the order of the draw calls is the
 * layering, back to front, so moving a call changes what covers what.
 */
#include "kit/party/pt_draw.h"

#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qavrin::PtDraw {
namespace {

constexpr float DEG = std::numbers::pi_v<float> / 180.0f;
// Edges at least this long are split, into pieces of about half of it.
constexpr float SPLIT_AT = 28;
// Gradients are coloured only at outline points, so a long edge needs points in between to show
// the stops that fall inside it.
constexpr float PIECE = 14;

Color mix(Color a, Color b, float k) {
  return {a.r + (b.r - a.r) * k, a.g + (b.g - a.g) * k, a.b + (b.b - a.b) * k, a.a + (b.a - a.a) * k};
}

Color faded(Color c, float alpha) {
  return c.with_alpha(c.a * alpha);
}

bool same_point(Vec2 a, Vec2 b) {
  return glm::distance(a, b) < 1e-4f;
}

// The outline of the overlap of two discs (convex): the points of each rim that lie inside the other disc,
// ordered by angle about their mean.
std::vector<Vec2> disc_inside(Vec2 c1, float r1, Vec2 c2, float r2) {
  // Each rim is sampled every 5.6 degrees. The exact crossings of the two rims are not computed,
  // so the tips there are slightly blunted.
  constexpr int N = 64;
  std::vector<Vec2> points;
  for (int i = 0; i < N; ++i) {
    const float a = 2 * std::numbers::pi_v<float> * i / N;
    const Vec2 dir{std::cos(a), std::sin(a)};
    if (const Vec2 p = c1 + r1 * dir; glm::distance(p, c2) <= r2) points.push_back(p);
    if (const Vec2 p = c2 + r2 * dir; glm::distance(p, c1) <= r1) points.push_back(p);
  }
  // Discs that do not meet give no points, and fewer than three enclose no area.
  if (points.size() < 3) return {};
  Vec2 mean{0, 0};
  for (const Vec2& p : points)
    mean += p;
  mean /= static_cast<float>(points.size());
  // The loop mixes the points of both rims. The shape is convex and the mean lies inside it, so
  // sorting by angle joins them into an outline that does not cross itself.
  std::sort(points.begin(), points.end(), [&](Vec2 a, Vec2 b) {
    return std::atan2(a.y - mean.y, a.x - mean.x) < std::atan2(b.y - mean.y, b.x - mean.x);
  });
  return points;
}

}  // namespace

std::vector<Vec2> rounded_poly(const Rect& rect, float radius, int segments) {
  segments = std::max(segments, 1);
  // A 100 by 40 rectangle allows a radius up to 19.4. The outer max keeps the limit from going
  // negative for sides under 1.2, because std::clamp needs its bounds in order.
  const float limit = std::max(0.0f, std::min(rect.width, rect.height) * 0.5f - 0.6f);
  const float r = std::clamp(radius, 0.0f, limit);
  const struct {
    Vec2 center;
    float start_deg;
  } corners[] = {
      {{rect.right() - r, rect.top() + r}, -90},
      {{rect.right() - r, rect.bottom() - r}, 0},
      {{rect.left() + r, rect.bottom() - r}, 90},
      {{rect.left() + r, rect.top() + r}, 180},
  };
  std::vector<Vec2> arcs;
  arcs.reserve(4 * (segments + 1));
  for (const auto& corner : corners) {
    for (int i = 0; i <= segments; ++i) {
      const float a = (corner.start_deg + 90.0f * i / segments) * DEG;
      const Vec2 p = corner.center + r * Vec2{std::cos(a), std::sin(a)};
      if (arcs.empty() || !same_point(arcs.back(), p)) arcs.push_back(p);
    }
  }
  // The outline is closed, so the last point also neighbours the first and repeats of it are
  // dropped.
  while (arcs.size() > 1 && same_point(arcs.back(), arcs.front()))
    arcs.pop_back();

  std::vector<Vec2> out;
  out.reserve(arcs.size() * 2);
  for (size_t i = 0; i < arcs.size(); ++i) {
    const Vec2 a = arcs[i];
    const Vec2 b = arcs[(i + 1) % arcs.size()];
    out.push_back(a);
    const float length = glm::distance(a, b);
    if (length < SPLIT_AT) continue;
    // An edge of 100 units gives 7 pieces and so 6 added points about 14.3 apart; one of exactly
    // 28 gets a single midpoint.
    const int pieces = static_cast<int>(std::floor(length / PIECE));
    for (int k = 1; k < pieces; ++k)
      out.push_back(a + (b - a) * (static_cast<float>(k) / pieces));
  }
  return out;
}

Color grad_at(const Stops& stops, float pos) {
  if (stops.empty()) return qv::render::colors::WHITE;
  pos = std::clamp(pos, 0.0f, 1.0f);
  for (size_t i = 0; i + 1 < stops.size(); ++i) {
    const Stop& lo = stops[i];
    const Stop& hi = stops[i + 1];
    // Finds the first stop at or past the position. With stops at 0, 0.62 and 1, position 0.81
    // skips the first pair and lies halfway through the second. The floor on the divisor covers
    // two stops at the same position.
    if (hi.pos < pos) continue;
    const float k = std::clamp((pos - lo.pos) / std::max(hi.pos - lo.pos, 0.0001f), 0.0f, 1.0f);
    return mix(lo.color, hi.color, k);
  }
  return stops.back().color;
}

std::vector<Color> grad_colors(std::span<const Vec2> points, const Rect& rect, float angle_deg,
                               const Stops& stops) {
  const Vec2 d{std::sin(angle_deg * DEG), -std::cos(angle_deg * DEG)};
  // The rectangle's length as measured along the direction. At 180 degrees a 200 by 60 rectangle
  // gives 60, so a point on the top edge gets -30 / 60 + 0.5 = 0 and one on the bottom edge gets
  // 1.
  const float extent = std::max(std::abs(rect.width * d.x) + std::abs(rect.height * d.y), 0.0001f);
  const Vec2 center = rect.center();
  std::vector<Color> out;
  out.reserve(points.size());
  for (const Vec2& p : points)
    out.push_back(grad_at(stops, glm::dot(p - center, d) / extent + 0.5f));
  return out;
}

qv::render::BoxStyle flat_box(Color color, float radius, Color shadow, float shadow_size, float shadow_dy) {
  qv::render::BoxStyle style;
  style.fill = color;
  style.corner_radius = qv::render::CornerRadii::all(std::floor(std::max(radius, 0.0f)));
  style.shadow_color = shadow;
  style.shadow_size = shadow_size;
  style.shadow_offset = {0, shadow_dy};
  return style;
}

void paint_box(Canvas& canvas, Vec2 size, const BoxOptions& o) {
  const Rect body{0, 0, size.x, size.y - o.edge_h};
  if (body.width < 4 || body.height < 4) return;
  if (o.shadow_size > 0) {
    // The fill is transparent, so this call adds only the shadow, lowered by a further 0.4 of the
    // lip's height.
    canvas.draw_box(body, flat_box(qv::render::colors::TRANSPARENT, o.radius, o.shadow_col,
                                   std::floor(o.shadow_size), o.shadow_dy + 0.4f * o.edge_h));
  }
  if (o.edge_h > 0) {
    // The lip is a full copy of the body shifted down; the body painted later hides all but its
    // lower rim.
    canvas.draw_box({body.x, body.y + o.edge_h, body.width, body.height}, flat_box(o.edge_col, o.radius));
  }
  // The border is a filled shape, not a stroke: the inner body covers it except for a frame
  // border_w wide.
  if (o.border_w > 0) canvas.draw_polygon(rounded_poly(body, o.radius), o.border_col);
  const Rect inner{body.x + o.border_w, body.y + o.border_w, body.width - 2 * o.border_w,
                   body.height - 2 * o.border_w};
  if (!inner.is_empty()) {
    // Taking the border off the radius keeps the inner and outer corners concentric, so the frame
    // has an even width around them.
    const std::vector<Vec2> outline = rounded_poly(inner, std::max(o.radius - o.border_w, 0.0f));
    // An anti-aliased fill under the gradient gives the body a smooth edge.
    canvas.draw_polygon(outline, grad_at(o.stops, 0.5f));
    canvas.draw_polygon_colors(outline, grad_colors(outline, inner, o.angle, o.stops));
  }
  if (o.glow_top > 0) {
    canvas.draw_rect({inner.x + 0.35f * o.radius, inner.y + 1, inner.width - 0.7f * o.radius, o.glow_top},
                     Color{1, 1, 1, 0.35f});
  }
}

void draw_tex_rounded(Canvas& canvas, const Image& tex, const Rect& rect, float radius, Color tint) {
  // Besides skipping empty pictures, this keeps the division by the rectangle's size below from
  // meeting a zero.
  if (!usable(&tex) || rect.is_empty()) return;
  const std::vector<Vec2> outline = rounded_poly(rect, radius);
  std::vector<Vec2> uvs;
  uvs.reserve(outline.size());
  for (const Vec2& p : outline)
    uvs.push_back((p - rect.position()) / rect.size());
  canvas.draw_image_polygon(tex, outline, uvs, tint);
}

void draw_star(Canvas& canvas, Vec2 center, float radius, Color color) {
  Vec2 points[10];
  for (int i = 0; i < 10; ++i) {
    const float a = (-90.0f + i * 36.0f) * DEG;
    // Even steps are the tips and odd ones the notches, 36 degrees apart and starting straight up.
    const float r = i % 2 == 0 ? radius : 0.45f * radius;
    points[i] = center + r * Vec2{std::cos(a), std::sin(a)};
  }
  canvas.draw_polygon(points, color);
}

bool usable(const Image* tex) {
  return tex && tex->width > 0 && tex->height > 0 && !tex->pixels.empty();
}

bool draw_portrait_circle(Canvas& canvas, Vec2 c, float r, const Image* tex, float em, float alpha) {
  if (r <= 0) return false;
  canvas.draw_circle(c + Vec2{0, 0.12f * em}, r, Color{0.43f, 0.24f, 0.59f, 0.22f * alpha});
  canvas.draw_circle(c, r, Color{1, 1, 1, alpha});
  // The white disc stays visible as a ring 0.16 em wide; a radius no larger than that leaves no
  // room for a picture.
  const float ri = r - 0.16f * em;
  if (ri <= 0) return false;
  canvas.draw_circle(c, ri, faded(Color::from_hex("ffe6bd"), alpha));
  if (!usable(tex)) {
    const Color skin = faded(Color::from_hex("c99a6a"), alpha);
    canvas.draw_circle(c + Vec2{0, -0.18f * ri}, 0.34f * ri, skin);
    // The body is the part of its disc inside the circle, so it never runs over what lies below.
    const auto body = disc_inside(c + Vec2{0, 0.92f * ri}, 0.62f * ri, c, ri);
    if (body.size() >= 3) canvas.draw_polygon(body, skin);
    return false;
  }
  const float d = 2 * ri;
  const float aspect = static_cast<float>(tex->height) / static_cast<float>(tex->width);
  Vec2 points[48];
  Vec2 uvs[48];
  for (int i = 0; i < 48; ++i) {
    const float a = i * 7.5f * DEG;
    points[i] = c + ri * Vec2{std::cos(a), std::sin(a)};
    const Vec2 local = points[i] - (c - Vec2{ri, ri});
    // Magnifies about the point half across and 0.08 down. For a square picture u runs from about
    // 0.21 to 0.79 and v from about 0.03 to 0.62. Dividing v by the aspect keeps the proportions
    // of a picture that is not square.
    uvs[i] = {0.5f + (local.x / d - 0.5f) / 1.7f, (0.08f + (local.y / d - 0.08f) / 1.7f) / aspect};
  }
  canvas.draw_image_polygon(*tex, points, uvs, Color{1, 1, 1, alpha});
  return true;
}

}  // namespace qavrin::PtDraw
