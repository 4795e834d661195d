#include "engine/render/tessellate.h"

#include <glm/common.hpp>
#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qv::render {

namespace {

constexpr float PI = std::numbers::pi_v<float>;
constexpr float EPS = 1e-4f;
constexpr float MITER_LIMIT = 2.0f;  // in half-widths; past it the join is bevelled

float cross(Vec2 a, Vec2 b) {
  return a.x * b.y - a.y * b.x;
}

// Working buffers reused across calls, so a frame of drawing does not allocate once they have grown.
struct Scratch {
  std::vector<Vec2> points, normals, dirs;
  std::vector<std::pair<uint32_t, uint32_t>> ribs;
  std::vector<uint32_t> ring, triangles;
  std::vector<Vec2> outline, units;
};

Scratch& scratch() {
  thread_local Scratch s;
  return s;
}

// Drops repeated points (and a closing repeat of the first), which would give zero-length edges and no
// direction to build normals from.
void clean_points(std::span<const Vec2> points, PathEnds ends, std::vector<Vec2>& out) {
  out.clear();
  for (Vec2 p : points) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
    if (out.empty() || glm::distance(out.back(), p) > EPS) out.push_back(p);
  }
  if (ends == PathEnds::Closed)
    while (out.size() > 1 && glm::distance(out.front(), out.back()) <= EPS)
      out.pop_back();
}

Vec2 normalized(Vec2 v) {
  float len = glm::length(v);
  return len > 0 ? v / len : Vec2(0, 0);
}

uint32_t scale_color(uint32_t c, float k) {
  if (k >= 1) return c;
  uint32_t out = 0;
  for (int i = 0; i < 4; ++i) {
    float ch = static_cast<float>((c >> (8 * i)) & 0xff) * k;
    out |= static_cast<uint32_t>(std::lround(ch)) << (8 * i);
  }
  return out;
}

// The offset direction at a polygon vertex whose adjacent outward edge normals are `a` and `b`, scaled so
// that moving by it moves both edges by one unit. Clamped so that needle-sharp corners do not spike far out.
Vec2 miter(Vec2 a, Vec2 b) {
  Vec2 avg = (a + b) * 0.5f;
  float len2 = glm::dot(avg, avg);
  if (len2 < 1e-6f) return a;
  return avg * std::min(1.0f / len2, 16.0f);
}

}  // namespace

uint32_t pack_color(Color c, float opacity) {
  auto byte = [](float v) { return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
  float a = std::clamp(c.a * opacity, 0.0f, 1.0f);
  return byte(c.r * a) | byte(c.g * a) << 8 | byte(c.b * a) << 16 | byte(a) << 24;
}

float polygon_area(std::span<const Vec2> p) {
  double sum = 0;
  for (size_t i = 0, n = p.size(); i < n; ++i) {
    Vec2 a = p[i], b = p[(i + 1) % n];
    sum += static_cast<double>(a.x) * b.y - static_cast<double>(b.x) * a.y;
  }
  return static_cast<float>(sum * 0.5);
}

bool is_convex(std::span<const Vec2> p) {
  size_t n = p.size();
  if (n < 3) return false;
  int sign = 0;
  for (size_t i = 0; i < n; ++i) {
    float c = cross(p[(i + 1) % n] - p[i], p[(i + 2) % n] - p[(i + 1) % n]);
    if (std::abs(c) < 1e-6f) continue;
    int s = c > 0 ? 1 : -1;
    if (sign == 0) sign = s;
    if (s != sign) return false;
  }
  return true;
}

namespace {

void triangulate_into(std::span<const Vec2> p, std::vector<uint32_t>& ring, std::vector<uint32_t>& tris) {
  tris.clear();
  const size_t n = p.size();
  if (n < 3) return;
  ring.resize(n);
  for (size_t i = 0; i < n; ++i)
    ring[i] = static_cast<uint32_t>(i);
  if (polygon_area(p) < 0) std::reverse(ring.begin(), ring.end());

  // With the ring clockwise on screen (positive area), a convex corner turns with positive cross product.
  auto is_ear = [&](size_t prev, size_t cur, size_t next) {
    Vec2 a = p[ring[prev]], b = p[ring[cur]], c = p[ring[next]];
    if (cross(b - a, c - b) <= 1e-9f) return false;
    for (size_t k = 0; k < ring.size(); ++k) {
      if (k == prev || k == cur || k == next) continue;
      Vec2 q = p[ring[k]];
      if (q == a || q == b || q == c) continue;
      if (cross(b - a, q - a) >= 0 && cross(c - b, q - b) >= 0 && cross(a - c, q - c) >= 0) return false;
    }
    return true;
  };

  size_t cur = 0;
  size_t misses = 0;
  while (ring.size() > 3) {
    size_t m = ring.size();
    size_t prev = (cur + m - 1) % m, next = (cur + 1) % m;
    if (is_ear(prev, cur, next) || misses >= m) {
      // misses >= m: no ear left (self-intersecting or degenerate input); clip anyway to finish.
      tris.insert(tris.end(), {ring[prev], ring[cur], ring[next]});
      ring.erase(ring.begin() + static_cast<std::ptrdiff_t>(cur));
      if (cur >= ring.size()) cur = 0;
      misses = 0;
    } else {
      cur = next;
      ++misses;
    }
  }
  tris.insert(tris.end(), {ring[0], ring[1], ring[2]});
}

}  // namespace

std::vector<uint32_t> triangulate_polygon(std::span<const Vec2> points) {
  std::vector<uint32_t> ring, tris;
  triangulate_into(points, ring, tris);
  return tris;
}

void fill_polygon(Mesh2D& mesh, std::span<const Vec2> points, uint32_t color, float fringe) {
  Scratch& sc = scratch();
  std::vector<Vec2>& p = sc.points;
  clean_points(points, PathEnds::Closed, p);
  const size_t n = p.size();
  if (n < 3) return;
  float area = polygon_area(p);
  if (std::abs(area) < 1e-6f) return;
  const bool convex = is_convex(p);
  const uint32_t base = static_cast<uint32_t>(mesh.vertices.size());

  if (fringe <= 0) {
    for (Vec2 q : p)
      mesh.add(q, color);
    if (convex) {
      for (uint32_t i = 1; i + 1 < n; ++i)
        mesh.triangle(base, base + i, base + i + 1);
    } else {
      triangulate_into(p, sc.ring, sc.triangles);
      for (uint32_t i : sc.triangles)
        mesh.indices.push_back(base + i);
    }
    return;
  }

  // Outward edge normals: for a clockwise-on-screen outline the outside of edge d is (d.y, -d.x).
  const float side = area > 0 ? 1.0f : -1.0f;
  std::vector<Vec2>& edge_normal = sc.normals;
  edge_normal.resize(n);
  for (size_t i = 0; i < n; ++i) {
    Vec2 d = normalized(p[(i + 1) % n] - p[i]);
    edge_normal[i] = Vec2(d.y, -d.x) * side;
  }
  const float half = fringe * 0.5f;
  // Vertices: inner (opaque) at base + 2i, outer (transparent) at base + 2i + 1.
  for (size_t i = 0; i < n; ++i) {
    Vec2 m = miter(edge_normal[(i + n - 1) % n], edge_normal[i]);
    mesh.add(p[i] - m * half, color);
    mesh.add(p[i] + m * half, 0);
  }
  if (convex) {
    for (uint32_t i = 1; i + 1 < n; ++i)
      mesh.triangle(base, base + 2 * i, base + 2 * (i + 1));
  } else {
    triangulate_into(p, sc.ring, sc.triangles);
    for (uint32_t i : sc.triangles)
      mesh.indices.push_back(base + 2 * i);
  }
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t j = (i + 1) % n;
    mesh.quad(base + 2 * i, base + 2 * j, base + 2 * j + 1, base + 2 * i + 1);
  }
}

void stroke_polyline(Mesh2D& mesh, std::span<const Vec2> points, const Stroke& stroke, uint32_t color,
                     float fringe) {
  PathEnds ends = stroke.ends;
  Scratch& sc = scratch();
  std::vector<Vec2>& p = sc.points;
  clean_points(points, ends, p);
  if (ends == PathEnds::Closed && p.size() < 3) ends = PathEnds::Open;
  const size_t n = p.size();
  if (n < 2 || stroke.width <= 0) return;
  const bool closed = ends == PathEnds::Closed;
  const bool aa = fringe > 0;
  const float half_width = stroke.width * 0.5f;
  const float core = aa ? std::max(0.0f, half_width - fringe * 0.5f) : half_width;
  const float outer = aa ? core + fringe : half_width;
  if (aa && stroke.width < fringe) color = scale_color(color, stroke.width / fringe);

  const size_t segments = closed ? n : n - 1;
  std::vector<Vec2>& dir = sc.dirs;
  std::vector<Vec2>& normal = sc.normals;
  dir.resize(segments);
  normal.resize(segments);
  for (size_t i = 0; i < segments; ++i) {
    dir[i] = normalized(p[(i + 1) % n] - p[i]);
    normal[i] = Vec2(-dir[i].y, dir[i].x);
  }

  // Square and butt ends: move the end points so that the half-coverage line sits where the path ends.
  const float cap_shift = (stroke.cap == LineCap::Square ? half_width : 0.0f) - (aa ? fringe * 0.5f : 0.0f);
  if (!closed && stroke.cap != LineCap::Round) {
    p.front() -= dir.front() * cap_shift;
    p.back() += dir.back() * cap_shift;
  }

  // A rib is the cross-section at one point: [outer+, core+, core-, outer-] (aa) or [core+, core-].
  const uint32_t per_rib = aa ? 4 : 2;
  auto add_rib = [&](Vec2 at, Vec2 v) {
    uint32_t first = static_cast<uint32_t>(mesh.vertices.size());
    if (aa) mesh.add(at + v * outer, 0);
    mesh.add(at + v * core, color);
    mesh.add(at - v * core, color);
    if (aa) mesh.add(at - v * outer, 0);
    return first;
  };
  auto connect = [&](uint32_t a, uint32_t b) {
    for (uint32_t k = 0; k + 1 < per_rib; ++k)
      mesh.quad(a + k, b + k, b + k + 1, a + k + 1);
  };

  auto& ribs = sc.ribs;  // first and last rib index of each point
  ribs.clear();
  for (size_t i = 0; i < n; ++i) {
    bool has_prev = closed || i > 0, has_next = closed || i + 1 < n;
    if (!has_prev || !has_next) {
      Vec2 nrm = has_next ? normal[i] : normal[i - 1];
      uint32_t r = add_rib(p[i], nrm);
      ribs.emplace_back(r, r);
      continue;
    }
    Vec2 a = normal[(i + segments - 1) % segments], b = normal[i % segments];
    Vec2 m = miter(a, b);
    if (glm::length(m) <= MITER_LIMIT) {
      uint32_t r = add_rib(p[i], m);
      ribs.emplace_back(r, r);
    } else {
      uint32_t ra = add_rib(p[i], a);
      uint32_t rb = add_rib(p[i], b);
      connect(ra, rb);
      ribs.emplace_back(ra, rb);
    }
  }
  for (size_t i = 0; i + 1 < n; ++i)
    connect(ribs[i].second, ribs[i + 1].first);
  if (closed) connect(ribs[n - 1].second, ribs[0].first);
  if (closed) return;

  auto add_cap = [&](uint32_t rib, Vec2 at, Vec2 out, Vec2 nrm) {
    if (stroke.cap == LineCap::Round) {
      int steps = std::max(2, arc_segments(outer, PI));
      uint32_t centre = mesh.add(at, color);
      uint32_t first = static_cast<uint32_t>(mesh.vertices.size());
      for (int k = 0; k <= steps; ++k) {
        float t = PI * static_cast<float>(k) / static_cast<float>(steps);
        Vec2 u = nrm * std::cos(t) + out * std::sin(t);
        mesh.add(at + u * core, color);
        if (aa) mesh.add(at + u * outer, 0);
      }
      uint32_t stride = aa ? 2 : 1;
      for (int k = 0; k < steps; ++k) {
        uint32_t c0 = first + k * stride, c1 = c0 + stride;
        mesh.triangle(centre, c0, c1);
        if (aa) mesh.quad(c0, c1, c1 + 1, c0 + 1);
      }
      return;
    }
    if (!aa) return;
    // A transparent copy of the end rib one fringe further out fades the flat end.
    uint32_t far = static_cast<uint32_t>(mesh.vertices.size());
    for (uint32_t k = 0; k < per_rib; ++k)
      mesh.add(mesh.vertices[rib + k].pos + out * fringe, 0);
    connect(rib, far);
  };
  add_cap(ribs.front().first, p.front(), -dir.front(), normal.front());
  add_cap(ribs.back().second, p.back(), dir.back(), -normal.back());
}

int arc_segments(float radius, float angle, float tolerance) {
  angle = std::abs(angle);
  if (radius <= tolerance) return std::clamp(static_cast<int>(std::ceil(angle / (PI * 0.5f))), 1, 4);
  float step = 2.0f * std::acos(1.0f - tolerance / radius);
  return std::clamp(static_cast<int>(std::ceil(angle / step)), 1, 512);
}

void append_arc(std::vector<Vec2>& out, Vec2 center, Vec2 radii, float from, float to, int segments) {
  segments = std::max(segments, 1);
  for (int k = 0; k <= segments; ++k) {
    float t = from + (to - from) * static_cast<float>(k) / static_cast<float>(segments);
    out.push_back(center + Vec2(radii.x * std::cos(t), radii.y * std::sin(t)));
  }
}

namespace {

// From each corner towards its arc centre, and the arc's start angle (clockwise on screen).
constexpr Vec2 INWARD[4] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
constexpr float START[4] = {PI, PI * 1.5f, 0, PI * 0.5f};

// The arc directions of every corner, in outline order; computed once per box, shared by all its outlines.
void corner_units(const CornerSegments& segments, std::vector<Vec2>& out) {
  out.clear();
  for (int c = 0; c < 4; ++c) {
    if (segments[c] <= 0) {
      out.push_back({0, 0});
      continue;
    }
    append_arc(out, {0, 0}, {1, 1}, START[c], START[c] + PI * 0.5f, segments[c]);
  }
}

void rounded_rect_points(const Rect& rect, const CornerShape& radii, const CornerSegments& segments,
                         std::span<const Vec2> units, const Transform2D& to_target, std::vector<Vec2>& out) {
  const Vec2 corner[4] = {{rect.left(), rect.top()},
                          {rect.right(), rect.top()},
                          {rect.right(), rect.bottom()},
                          {rect.left(), rect.bottom()}};
  size_t k = 0;
  for (int c = 0; c < 4; ++c) {
    if (segments[c] <= 0) {
      out.push_back(to_target.apply(corner[c]));
      ++k;
      continue;
    }
    const Vec2 r = glm::max(radii[c], Vec2(0, 0));
    const Vec2 centre = corner[c] + INWARD[c] * r;
    for (int j = 0; j <= segments[c]; ++j)
      out.push_back(to_target.apply(centre + r * units[k++]));
  }
}

}  // namespace

void append_rounded_rect(std::vector<Vec2>& out, const Rect& rect, const CornerShape& radii,
                         const CornerSegments& segments) {
  std::vector<Vec2> units;
  corner_units(segments, units);
  rounded_rect_points(rect, radii, segments, units, Transform2D{}, out);
}

void fill_between(Mesh2D& mesh, std::span<const Vec2> a, uint32_t color_a, std::span<const Vec2> b,
                  uint32_t color_b) {
  const size_t n = std::min(a.size(), b.size());
  if (n < 2) return;
  const uint32_t base = static_cast<uint32_t>(mesh.vertices.size());
  for (size_t i = 0; i < n; ++i) {
    mesh.add(a[i], color_a);
    mesh.add(b[i], color_b);
  }
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t j = (i + 1) % n;
    mesh.quad(base + 2 * i, base + 2 * j, base + 2 * j + 1, base + 2 * i + 1);
  }
}

void fill_convex(Mesh2D& mesh, std::span<const Vec2> points, uint32_t color) {
  if (points.size() < 3) return;
  const uint32_t base = static_cast<uint32_t>(mesh.vertices.size());
  for (Vec2 q : points)
    mesh.add(q, color);
  for (uint32_t i = 1; i + 1 < points.size(); ++i)
    mesh.triangle(base, base + i, base + i + 1);
}

CornerRadii fit_radii(const Rect& rect, const CornerRadii& r) {
  CornerRadii c{std::max(r.top_left, 0.0f), std::max(r.top_right, 0.0f), std::max(r.bottom_right, 0.0f),
                std::max(r.bottom_left, 0.0f)};
  float w = std::max(rect.width, 0.0f), h = std::max(rect.height, 0.0f);
  float k = 1;
  auto limit = [&](float side, float sum) {
    if (sum > side) k = std::min(k, side / sum);
  };
  limit(w, c.top_left + c.top_right);
  limit(w, c.bottom_left + c.bottom_right);
  limit(h, c.top_left + c.bottom_left);
  limit(h, c.top_right + c.bottom_right);
  return {c.top_left * k, c.top_right * k, c.bottom_right * k, c.bottom_left * k};
}

namespace {

// A rounded rect and all its offset outlines share one CornerSegments, so their points pair up.
struct BoxOutline {
  Rect rect;
  CornerShape radii;

  // The outline moved outwards by d (inwards for negative d): the sides move, the radii follow.
  BoxOutline offset(float d) const {
    Rect r = rect.grown(d);
    if (r.width < 0) r = {rect.center().x, r.y, 0, r.height};
    if (r.height < 0) r = {r.x, rect.center().y, r.width, 0};
    BoxOutline o{r, {}};
    for (int c = 0; c < 4; ++c)
      o.radii[c] = glm::max(radii[c] + Vec2(d, d), Vec2(0, 0));
    return o;
  }
  BoxOutline moved(Vec2 by) const { return {{rect.x + by.x, rect.y + by.y, rect.width, rect.height}, radii}; }

  std::vector<Vec2>& points(const CornerSegments& segments, std::span<const Vec2> units,
                            const Transform2D& to_target, std::vector<Vec2>& out) const {
    out.clear();
    rounded_rect_points(rect, radii, segments, units, to_target, out);
    return out;
  }
};

}  // namespace

void tessellate_box(Mesh2D& mesh, const Rect& rect, const BoxStyle& style, const Transform2D& to_target,
                    float opacity) {
  if (rect.width <= 0 || rect.height <= 0 || opacity <= 0) return;
  const float px = to_target.average_scale();
  if (px <= 0) return;
  const float fringe = 1.0f / px;  // one target pixel, in design pixels
  const float half = fringe * 0.5f;

  CornerRadii r = fit_radii(rect, style.corner_radius);
  const float rr[4] = {r.top_left, r.top_right, r.bottom_right, r.bottom_left};
  BoxOutline outer{rect, {}};
  for (int c = 0; c < 4; ++c)
    outer.radii[c] = Vec2(rr[c], rr[c]);

  const BorderWidths& bw = style.border_width;
  const float bl = std::max(bw.left, 0.0f), bt = std::max(bw.top, 0.0f);
  const float br = std::max(bw.right, 0.0f), bb = std::max(bw.bottom, 0.0f);
  BoxOutline inner{
      {rect.x + bl, rect.y + bt, std::max(0.0f, rect.width - bl - br), std::max(0.0f, rect.height - bt - bb)},
      {}};
  // Where the two sides of a corner have different borders the inner corner is an ellipse.
  const float side_x[4] = {bl, br, br, bl}, side_y[4] = {bt, bt, bb, bb};
  for (int c = 0; c < 4; ++c)
    inner.radii[c] = Vec2(std::max(0.0f, rr[c] - side_x[c]), std::max(0.0f, rr[c] - side_y[c]));

  const bool has_shadow =
      style.shadow_color.a > 0 && (style.shadow_size > 0 || style.shadow_offset != Vec2(0, 0));
  const float shadow_size = std::max(style.shadow_size, 0.0f);
  CornerSegments seg{};
  for (int c = 0; c < 4; ++c) {
    float reach = rr[c] + (has_shadow ? shadow_size : 0.0f);
    seg[c] = reach > 0 ? std::max(1, arc_segments((reach + fringe) * px, PI * 0.5f)) : 0;
  }

  // Each outline's vertices are emitted once and shared by the bands on both sides of it.
  std::vector<Vec2>& points = scratch().outline;
  std::vector<Vec2>& units = scratch().units;
  corner_units(seg, units);
  auto ring = [&](const BoxOutline& outline, uint32_t color) {
    const uint32_t base = static_cast<uint32_t>(mesh.vertices.size());
    for (Vec2 q : outline.points(seg, units, to_target, points))
      mesh.add(q, color);
    return base;
  };
  const uint32_t n = static_cast<uint32_t>(seg[0] + seg[1] + seg[2] + seg[3] + 4);
  auto band = [&](uint32_t a, uint32_t b) {
    for (uint32_t i = 0; i < n; ++i) {
      uint32_t j = (i + 1) % n;
      mesh.quad(a + i, a + j, b + j, b + i);
    }
  };
  auto fan = [&](uint32_t a) {
    for (uint32_t i = 1; i + 1 < n; ++i)
      mesh.triangle(a, a + i, a + i + 1);
  };

  if (has_shadow) {
    BoxOutline base = outer.moved(style.shadow_offset);
    const uint32_t solid = pack_color(style.shadow_color, opacity);
    if (shadow_size <= fringe) {
      uint32_t in = ring(base.offset(-half), solid);
      fan(in);
      band(in, ring(base.offset(half), 0));
    } else {
      // A blurred edge falls off like a smoothstep; four bands are enough to hide the steps.
      constexpr int BANDS = 4;
      uint32_t previous = ring(base, solid);
      fan(previous);
      for (int k = 1; k <= BANDS; ++k) {
        float t = static_cast<float>(k) / BANDS;
        float fade = 1.0f - t * t * (3.0f - 2.0f * t);
        uint32_t next = ring(base.offset(shadow_size * t), pack_color(style.shadow_color, opacity * fade));
        band(previous, next);
        previous = next;
      }
    }
  }

  const uint32_t fill = pack_color(style.fill, opacity);
  const bool has_border = !bw.is_zero() && style.border_color.a > 0;
  if (!has_border) {
    if (style.fill.a <= 0) return;
    uint32_t in = ring(outer.offset(-half), fill);
    fan(in);
    band(in, ring(outer.offset(half), 0));
    return;
  }
  const uint32_t border = pack_color(style.border_color, opacity);
  const uint32_t outer_in = ring(outer.offset(-half), border);
  band(outer_in, ring(outer.offset(half), 0));
  const uint32_t inner_out = ring(inner.offset(half), border);
  band(inner_out, outer_in);
  if (inner.rect.width <= 0 || inner.rect.height <= 0) return;
  // The border meets the centre in a one-pixel blend, so curved inner edges do not stair-step. With no
  // centre the blend fades the border out (premultiplied colours interpolate without a dark halo).
  const uint32_t inner_in = ring(inner.offset(-half), style.fill.a > 0 ? fill : 0);
  band(inner_in, inner_out);
  if (style.fill.a > 0) fan(inner_in);
}

}  // namespace qv::render
