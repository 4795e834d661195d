/*
 * Checks the canvas geometry by measuring the meshes it produces rather than comparing vertex
 * lists. The helpers integrate alpha over a mesh and test whether a point lies in an outline, so
 * most tests reduce to comparing an area with one worked out by hand. Shared outlines are also run
 * reversed, because filling must not depend on winding. The remaining tests look at vertex
 * extents, point counts or packed colour values. No GL context is needed.
 */
#include "engine/render/tessellate.h"

#include <gtest/gtest.h>
#include <glm/common.hpp>
#include <glm/geometric.hpp>

#include <cmath>
#include <numbers>

namespace qv::render {
namespace {

constexpr float PI = std::numbers::pi_v<float>;
// White with alpha 255, so the coverage of a mesh drawn in it equals its painted area.
constexpr uint32_t OPAQUE = 0xffffffffu;

float triangle_area(Vec2 a, Vec2 b, Vec2 c) {
  return std::abs((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y)) * 0.5f;
}

// The integral of alpha over the mesh: what the rasteriser would paint, in pixels of full coverage.
float coverage(const Mesh2D& mesh) {
  // Colour varies linearly across a triangle, so the integral of alpha is exactly the mean of the
  // three corner alphas times the area. A fringe triangle with two opaque corners and one
  // transparent corner counts for 2/3 of its area.
  double sum = 0;
  for (size_t i = 0; i + 2 < mesh.indices.size(); i += 3) {
    const Vertex2D& a = mesh.vertices[mesh.indices[i]];
    const Vertex2D& b = mesh.vertices[mesh.indices[i + 1]];
    const Vertex2D& c = mesh.vertices[mesh.indices[i + 2]];
    double alpha = ((a.color >> 24) + (b.color >> 24) + (c.color >> 24)) / (3.0 * 255.0);
    sum += triangle_area(a.pos, b.pos, c.pos) * alpha;
  }
  return static_cast<float>(sum);
}

// Even-odd test: a ray from p towards +x flips the result at each edge it crosses.
bool inside(std::span<const Vec2> poly, Vec2 p) {
  bool in = false;
  for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
    // One strict and one non-strict side make a vertex level with p count once for the two edges
    // that pass through it. It also rules out horizontal edges, so the division below never has a
    // zero divisor.
    if ((poly[i].y > p.y) != (poly[j].y > p.y) &&
        p.x < (poly[j].x - poly[i].x) * (p.y - poly[i].y) / (poly[j].y - poly[i].y) + poly[i].x)
      in = !in;
  }
  return in;
}

std::vector<Vec2> reversed(std::vector<Vec2> p) {
  std::reverse(p.begin(), p.end());
  return p;
}

std::vector<Vec2> star(Vec2 c, float outer, float inner, int tips) {
  std::vector<Vec2> p;
  for (int i = 0; i < 2 * tips; ++i) {
    // Even indices are tips and odd ones are notches, half a tip spacing apart, which makes every
    // second corner concave.
    float r = i % 2 ? inner : outer, t = PI * static_cast<float>(i) / static_cast<float>(tips);
    p.push_back(c + Vec2(r * std::cos(t), r * std::sin(t)));
  }
  return p;
}

const std::vector<Vec2> L_SHAPE = {{0, 0}, {40, 0}, {40, 10}, {10, 10}, {10, 30}, {0, 30}};  // area 600
// A 50 by 10 bar with three 10 by 30 teeth: 500 + 900 = 1400.
const std::vector<Vec2> COMB = {{0, 0},   {50, 0},  {50, 40}, {40, 40}, {40, 10}, {30, 10},
                                {30, 40}, {20, 40}, {20, 10}, {10, 10}, {10, 40}, {0, 40}};  // area 1400

TEST(Tessellate, TriangulationCoversConcavePolygonsExactly) {
  const std::vector<Vec2> shapes[] = {L_SHAPE, reversed(L_SHAPE), COMB, reversed(COMB),
                                      star({50, 50}, 40, 15, 5)};
  for (const auto& shape : shapes) {
    auto tris = triangulate_polygon(shape);
    // A simple polygon of n points splits into n - 2 triangles. With that count, centroids inside
    // and a matching total area, gaps and overlaps have little room to hide.
    ASSERT_EQ(tris.size(), (shape.size() - 2) * 3);
    float sum = 0;
    for (size_t i = 0; i < tris.size(); i += 3) {
      Vec2 a = shape[tris[i]], b = shape[tris[i + 1]], c = shape[tris[i + 2]];
      sum += triangle_area(a, b, c);
      EXPECT_TRUE(inside(shape, (a + b + c) / 3.0f)) << "a triangle lies outside the polygon";
    }
    EXPECT_NEAR(sum, std::abs(polygon_area(shape)), 1e-3f);
  }
}

TEST(Tessellate, AntiAliasedFillCoversTheShapeArea) {
  std::vector<Vec2> square = {{10, 10}, {30, 10}, {30, 30}, {10, 30}};
  std::vector<Vec2> circle;
  append_arc(circle, {50, 50}, {20, 20}, 0, 2 * PI, 64);
  // The full-turn arc ends on its starting point, and the outline closes itself, so the duplicate
  // is dropped to leave 64 points.
  circle.pop_back();
  struct Case {
    std::vector<Vec2> points;
    float area;
  };
  const Case cases[] = {{square, 400},
                        {reversed(square), 400},
                        {L_SHAPE, 600},
                        {reversed(COMB), 1400},
                        {circle, std::abs(polygon_area(circle))}};
  for (const Case& c : cases) {
    Mesh2D mesh;
    fill_polygon(mesh, c.points, OPAQUE, 1.0f);
    // A fringe turned the wrong way would add or lose about half the perimeter.
    EXPECT_NEAR(coverage(mesh), c.area, c.area * 0.01f);
  }
}

TEST(Tessellate, DegeneratePolygonsDrawNothing) {
  // In order: no points, too few points, all on one line, and all in one place.
  const std::vector<Vec2> cases[] = {
      {}, {{1, 1}, {5, 5}}, {{0, 0}, {10, 0}, {20, 0}}, {{3, 3}, {3, 3}, {3, 3}, {3, 3}}};
  for (const auto& points : cases) {
    Mesh2D mesh;
    fill_polygon(mesh, points, OPAQUE, 1.0f);
    EXPECT_TRUE(mesh.indices.empty());
  }
}

TEST(Tessellate, StrokeCoverageMatchesWidthAndCaps) {
  const std::vector<Vec2> line = {{10, 10}, {110, 10}};
  const std::vector<Vec2> square = {{0, 0}, {50, 0}, {50, 50}, {0, 50}};
  struct Case {
    std::vector<Vec2> points;
    Stroke stroke;
    float area;
  };
  // The square cap adds half the width at both ends, so 100 becomes 106; two round caps add one
  // full circle of radius 3. The closed square is 54² - 46² = 800, the same as its perimeter times
  // the width.
  const Case cases[] = {
      {line, {6, LineCap::Butt, PathEnds::Open}, 100 * 6},
      {line, {6, LineCap::Square, PathEnds::Open}, 106 * 6},
      {line, {6, LineCap::Round, PathEnds::Open}, 100 * 6 + PI * 9},
      {line, {0.5f, LineCap::Butt, PathEnds::Open}, 100 * 0.5f},   // hairline: fades, keeps its ink
      {square, {4, LineCap::Butt, PathEnds::Closed}, 4 * 50 * 4},  // mitred corners, exact
  };
  for (const Case& c : cases) {
    Mesh2D mesh;
    stroke_polyline(mesh, c.points, c.stroke, OPAQUE, 1.0f);
    EXPECT_NEAR(coverage(mesh), c.area, c.area * 0.02f) << "width " << c.stroke.width;
  }
}

TEST(Tessellate, SharpTurnsAreBevelledNotSpiked) {
  // The path turns back on itself at about 4.6 degrees, where an uncut mitre would stick out
  // roughly 125 pixels.
  const std::vector<Vec2> hairpin = {{0, 0}, {100, 0}, {0, 8}};
  Mesh2D mesh;
  stroke_polyline(mesh, hairpin, {10, LineCap::Butt, PathEnds::Open}, OPAQUE, 1.0f);
  const float reach = 5.5f;  // half-width plus half a fringe
  for (const Vertex2D& v : mesh.vertices) {
    float nearest = 1e9f;
    for (size_t i = 0; i + 1 < hairpin.size(); ++i) {
      Vec2 a = hairpin[i], d = hairpin[i + 1] - a;
      // Clamping keeps the nearest point on the segment, so vertices beyond an end are measured to
      // that end point.
      float t = std::clamp(glm::dot(v.pos - a, d) / glm::dot(d, d), 0.0f, 1.0f);
      nearest = std::min(nearest, glm::distance(v.pos, a + d * t));
    }
    EXPECT_LE(nearest, reach * 1.01f) << v.pos.x << "," << v.pos.y;
  }
}

TEST(Tessellate, RoundedRectOutlinesPairUpAndHaveTheRightArea) {
  const Rect rect{0, 0, 100, 50};
  const CornerShape radii = {Vec2{10, 10}, Vec2{20, 20}, Vec2{0, 0}, Vec2{5, 5}};
  const CornerSegments segments = {8, 8, 0, 4};
  std::vector<Vec2> a, b;
  append_rounded_rect(a, rect, radii, segments);
  append_rounded_rect(b, rect.grown(3), radii, segments);
  EXPECT_EQ(a.size(), 9u + 9u + 1u + 5u);
  EXPECT_EQ(a.size(), b.size());
  // A rounded corner of radius r loses r² - πr²/4 against a square one; the sharp corner loses
  // nothing.
  const float corner_loss = (4 - PI) / 4 * (10 * 10 + 20 * 20 + 5 * 5);
  EXPECT_NEAR(polygon_area(a), 100 * 50 - corner_loss, 4.0f);  // chords cut about 3 px² off the arcs
  EXPECT_GT(polygon_area(a), 0) << "outlines run clockwise on screen";
}

TEST(Tessellate, OversizedRadiiShrinkTogether) {
  struct Case {
    Rect rect;
    CornerRadii in, out;
  };
  // Two radii of 60 need 120 on a side of 50, so all shrink by 50/120 to 25. In the last case the
  // left side is tightest: 80 on 50 gives 0.625, which also takes 40 to 25, and the negative
  // radius becomes 0.
  const Case cases[] = {
      {{0, 0, 100, 50}, CornerRadii::all(10), CornerRadii::all(10)},
      {{0, 0, 100, 50}, CornerRadii::all(60), CornerRadii::all(25)},
      {{0, 0, 100, 50}, {80, 40, 0, -5}, {50, 25, 0, 0}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(fit_radii(c.rect, c.in), c.out);
}

TEST(Tessellate, BoxFillCoversItsArea) {
  BoxStyle style;
  style.corner_radius = CornerRadii::all(12);
  const Transform2D scale2 = Transform2D::scaling({2, 2});
  Mesh2D mesh;
  tessellate_box(mesh, {0, 0, 100, 60}, style, scale2, 1.0f);
  // Doubling both axes multiplies the area by 4; the four corners together lose (4 - π) · 12².
  const float area = 4 * (100 * 60 - (4 - PI) * 144);
  EXPECT_NEAR(coverage(mesh), area, area * 0.005f);

  // A border adds nothing to the box's outer edge; a shadow reaches out by its size past the offset box.
  style.border_width = BorderWidths::all(4);
  style.shadow_color = colors::BLACK;
  style.shadow_size = 8;
  style.shadow_offset = {0, 5};
  Mesh2D framed;
  tessellate_box(framed, {0, 0, 100, 60}, style, Transform2D{}, 1.0f);
  Vec2 lo(1e9f), hi(-1e9f);
  for (const Vertex2D& v : framed.vertices) {
    lo = glm::min(lo, v.pos);
    hi = glm::max(hi, v.pos);
  }
  // The shadow spans the box grown by 8 and moved down by 5: x from -8 to 108, y from -8 + 5 = -3
  // to 60 + 8 + 5 = 73.
  EXPECT_NEAR(lo.x, -8, 0.01f);
  EXPECT_NEAR(lo.y, -3, 0.01f);
  EXPECT_NEAR(hi.x, 108, 0.01f);
  EXPECT_NEAR(hi.y, 73, 0.01f);
}

TEST(Tessellate, PacksPremultipliedColour) {
  // Alpha is the top byte and red the lowest. Green is 0.5 · 0.5 · 255 = 63.75, rounded to 0x40;
  // red is 127.5, rounded to 0x80.
  EXPECT_EQ(pack_color({1, 0.5f, 0, 0.5f}), 0x80004080u);
  EXPECT_EQ(pack_color({1, 1, 1, 1}, 0.5f), 0x80808080u);
  EXPECT_EQ(pack_color({1, 1, 1, 1}, 0), 0u);
}

}  // namespace
}  // namespace qv::render
