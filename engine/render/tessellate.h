// Renderer-independent geometry for the canvas: triangulation, anti-aliased fills and strokes, rounded box
// outlines. Nothing here touches GL, so all of it is unit-tested on its own.
//
// Anti-aliasing is geometric: every edge gets a `fringe` (normally one target pixel) wide band whose outer
// side is transparent, so the rasteriser's colour interpolation draws the coverage ramp. Callers pass points
// already in target pixels for fills and strokes, so the fringe is one pixel whatever the canvas transform.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/render/box_style.h"
#include "engine/render/color.h"
#include "engine/render/geometry.h"

namespace qv::render {

struct Vertex2D {
  Vec2 pos;            // target pixels, top-left origin
  Vec2 uv{0, 0};       // texture coordinates; ignored unless textured
  uint32_t color = 0;  // premultiplied RGBA8, bytes in r, g, b, a order
  float textured = 0;  // 0: colour only (draws with any texture bound), 1: colour times texture
};

struct Mesh2D {
  std::vector<Vertex2D> vertices;
  std::vector<uint32_t> indices;  // triangles

  uint32_t add(Vec2 pos, uint32_t color) {
    vertices.push_back({pos, {0, 0}, color, 0});
    return static_cast<uint32_t>(vertices.size() - 1);
  }
  void triangle(uint32_t a, uint32_t b, uint32_t c) { indices.insert(indices.end(), {a, b, c}); }
  void quad(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    indices.insert(indices.end(), {a, b, c, a, c, d});
  }
  void clear() {
    vertices.clear();
    indices.clear();
  }
};

// Premultiplies and packs; `opacity` multiplies alpha (and so, premultiplied, every channel).
uint32_t pack_color(Color c, float opacity = 1);

// Signed area; positive when the points run clockwise on screen (y down).
float polygon_area(std::span<const Vec2> points);
bool is_convex(std::span<const Vec2> points);

// Ear-clipping triangulation of a simple polygon of either winding. Returns index triples into `points`.
// A self-intersecting or degenerate outline still yields triangles (never loops forever), just not exact
// ones.
std::vector<uint32_t> triangulate_polygon(std::span<const Vec2> points);

// Fills a simple polygon (convex or concave). fringe 0 draws hard edges.
void fill_polygon(Mesh2D& mesh, std::span<const Vec2> points, uint32_t color, float fringe);

enum class LineCap { Butt, Square, Round };
enum class PathEnds { Open, Closed };

struct Stroke {
  float width = 1;  // target pixels; widths under one fringe fade out instead of thinning below a pixel
  LineCap cap = LineCap::Butt;
  PathEnds ends = PathEnds::Open;
};

// Joins are mitred up to twice the half-width and bevelled beyond that.
void stroke_polyline(Mesh2D& mesh, std::span<const Vec2> points, const Stroke& stroke, uint32_t color,
                     float fringe);

// How many segments keep a curve of `radius` within `tolerance` of the true arc over `angle` radians.
int arc_segments(float radius, float angle, float tolerance = 0.2f);

// Appends segments+1 points of an ellipse arc from angle `from` to `to` (radians; 0 is +x, pi/2 is +y, i.e.
// down on screen).
void append_arc(std::vector<Vec2>& out, Vec2 center, Vec2 radii, float from, float to, int segments);

// Corner order everywhere: top-left, top-right, bottom-right, bottom-left (clockwise on screen).
using CornerShape = std::array<Vec2, 4>;    // elliptical radii per corner
using CornerSegments = std::array<int, 4>;  // arc segments per corner; 0 makes a sharp corner

// Appends a clockwise outline whose point count depends only on `segments` (sum of segments+1 per corner),
// so two outlines with the same segments pair point by point (see fill_between).
void append_rounded_rect(std::vector<Vec2>& out, const Rect& rect, const CornerShape& radii,
                         const CornerSegments& segments);

// Fills the band between two closed outlines of equal point count, colour interpolated from a to b.
void fill_between(Mesh2D& mesh, std::span<const Vec2> a, uint32_t color_a, std::span<const Vec2> b,
                  uint32_t color_b);
// Fills a convex outline with a triangle fan.
void fill_convex(Mesh2D& mesh, std::span<const Vec2> points, uint32_t color);

// Scales radii down together so that no two corners on a side overlap.
CornerRadii fit_radii(const Rect& rect, const CornerRadii& radii);

// A whole rounded box (shadow, border, fill) in design pixels, mapped to target pixels by `to_target`. The
// fringe is one target pixel.
void tessellate_box(Mesh2D& mesh, const Rect& rect, const BoxStyle& style, const Transform2D& to_target,
                    float opacity);

}  // namespace qv::render
