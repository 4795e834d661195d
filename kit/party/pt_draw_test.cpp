/*
 * Checks the drawing helpers by their return values alone, with no canvas: outline points of a
 * rounded box, colours along a gradient, whether an image can be used, and the options of a plain
 * box. Most tests hold a small table of inputs with hand-worked results and loop over its rows.
 * The tests share no state, so their order does not matter. Coordinates have y growing downwards.
 */
#include "kit/party/pt_draw.h"

#include <gtest/gtest.h>

#include <glm/geometric.hpp>

#include <algorithm>

namespace qavrin {
namespace {

using PtDraw::Stops;
using qv::render::Color;
using qv::render::Rect;
using qv::render::Vec2;

// Both ends are left out, so an edge cut into n pieces counts n - 1. It looks for y near 0, so the
// rect under test must have its top at 0.
int points_on_top_edge_between(const std::vector<Vec2>& points, float from_x, float to_x) {
  return static_cast<int>(std::count_if(points.begin(), points.end(), [&](Vec2 p) {
    return std::abs(p.y) < 1e-3f && p.x > from_x + 1e-3f && p.x < to_x - 1e-3f;
  }));
}

TEST(PtDraw, RoundedPolyClampsTheRadiusAndCutsLongEdges) {
  const struct {
    Rect rect;
    float radius;
    float used_radius;   // where the first point (the top edge's right end) lands: right - radius
    int top_edge_inner;  // points strictly inside the straight top edge
  } cases[] = {
      {{0, 0, 100, 40}, 30, 19.4f, 3},  // clamped to half the short side less 0.6; 61.2 long: 4 pieces
      {{0, 0, 140, 100}, 20, 20, 6},    // a 100-unit edge: floor(100 / 14) = 7 pieces
      {{0, 0, 67, 100}, 20, 20, 0},     // a 27-unit edge stays whole
      {{0, 0, 100, 40}, -5, 0, 6},      // a negative radius is none
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.radius);
    const auto points = PtDraw::rounded_poly(c.rect, c.radius);
    ASSERT_FALSE(points.empty());
    EXPECT_NEAR(points.front().x, c.rect.right() - c.used_radius, 1e-3f);
    EXPECT_NEAR(points.front().y, c.rect.top(), 1e-3f);
    // The straight part lies between the two corner arcs, so each end moves in by the used radius:
    // 19.4 to 80.6 in the first row.
    EXPECT_EQ(
        points_on_top_edge_between(points, c.rect.left() + c.used_radius, c.rect.right() - c.used_radius),
        c.top_edge_inner);
    for (const Vec2& p : points) {
      EXPECT_GE(p.x, c.rect.left() - 1e-3f);
      EXPECT_LE(p.x, c.rect.right() + 1e-3f);
      EXPECT_GE(p.y, c.rect.top() - 1e-3f);
      EXPECT_LE(p.y, c.rect.bottom() + 1e-3f);
    }
    // The modulo joins the last point to the first, so the closing edge is measured too. The bound
    // follows from the floor: 27 units stay one piece, 28 become two of 14.
    for (size_t i = 0; i < points.size(); ++i)
      EXPECT_LT(glm::distance(points[i], points[(i + 1) % points.size()]), 28.0f) << "an edge left long";
  }
}

TEST(PtDraw, RoundedPolyOfRadiusZeroHasNoRepeatedPoints) {
  // The first rect is too small for its edges to be cut; the second has edges that are, so corners
  // and cut points are both checked for doubles.
  for (const Rect rect : {Rect{0, 0, 10, 10}, Rect{5, 5, 100, 40}}) {
    const auto points = PtDraw::rounded_poly(rect, 0);
    ASSERT_GE(points.size(), 4u);
    for (size_t i = 0; i < points.size(); ++i) {
      EXPECT_GT(glm::distance(points[i], points[(i + 1) % points.size()]), 1e-3f)
          << "points " << i << " and the next coincide";
    }
  }
  // The four corners and nothing else on a small square, clockwise from the top right.
  const auto square = PtDraw::rounded_poly({0, 0, 10, 10}, 0);
  ASSERT_EQ(square.size(), 4u);
  EXPECT_EQ(square[0], Vec2(10, 0));
  EXPECT_EQ(square[1], Vec2(10, 10));
  EXPECT_EQ(square[2], Vec2(0, 10));
  EXPECT_EQ(square[3], Vec2(0, 0));
}

TEST(PtDraw, GradAtBlendsBetweenNeighbouringStops) {
  const Color a{1, 0, 0, 1}, b{0, 1, 0, 1}, c{0, 0, 1, 1};
  const Stops two{{0, a}, {1, b}};
  // The middle stop is off centre, so a blend must scale by its own segment: 0.26 is halfway from
  // 0 to 0.52, and 0.76 halfway from 0.52 to 1.
  const Stops three{{0, a}, {0.52f, b}, {1, c}};
  const struct {
    const Stops* stops;
    float pos;
    Color want;
  } cases[] = {
      {&two, -0.5f, a},
      {&two, 2, b},
      {&two, 0.5f, {0.5f, 0.5f, 0, 1}},
      {&three, 0.26f, {0.5f, 0.5f, 0, 1}},
      {&three, 0.76f, {0, 0.5f, 0.5f, 1}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.pos);
    const Color got = PtDraw::grad_at(*k.stops, k.pos);
    EXPECT_NEAR(got.r, k.want.r, 1e-4f);
    EXPECT_NEAR(got.g, k.want.g, 1e-4f);
    EXPECT_NEAR(got.b, k.want.b, 1e-4f);
  }
  const Stops one{{0, c}};
  EXPECT_EQ(PtDraw::grad_at(one, 0.7f), c);
}

TEST(PtDraw, GradColorsRunAlongTheAngle) {
  const Stops black_white{{0, {0, 0, 0, 1}}, {1, {1, 1, 1, 1}}};
  // The rect starts away from the origin, so positions must be taken relative to it: at 90 degrees
  // x = 10 gives 0 and x = 210 gives 1.
  const Rect rect{10, 20, 200, 50};
  const Vec2 points[4] = {{10, 20}, {210, 20}, {210, 70}, {10, 70}};  // tl, tr, br, bl
  const struct {
    float angle;
    float want[4];
  } cases[] = {
      {90, {0, 1, 1, 0}},   // left to right
      {180, {0, 0, 1, 1}},  // top to bottom
      {0, {1, 1, 0, 0}},    // bottom to top
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.angle);
    const auto colors = PtDraw::grad_colors(points, rect, c.angle, black_white);
    ASSERT_EQ(colors.size(), 4u);
    for (int i = 0; i < 4; ++i)
      EXPECT_NEAR(colors[i].r, c.want[i], 1e-4f) << i;
  }
}

TEST(PtDraw, APictureWithoutHeightOrWidthIsNotUsable) {
  qv::render::Image ok;
  ok.width = 2;
  ok.height = 2;
  ok.pixels.assign(16, 255);
  // The copies keep their 16 bytes of pixels (2 x 2 x 4), so only the zero side can make them
  // unusable.
  qv::render::Image flat = ok;
  flat.height = 0;
  qv::render::Image thin = ok;
  thin.width = 0;
  EXPECT_TRUE(PtDraw::usable(&ok));
  EXPECT_FALSE(PtDraw::usable(&flat));
  EXPECT_FALSE(PtDraw::usable(&thin));
  EXPECT_FALSE(PtDraw::usable(nullptr));
}

TEST(PtDraw, FlatBoxCutsTheRadiusToWholeUnits) {
  const auto box = PtDraw::flat_box({1, 0, 0, 1}, 7.8f, {0, 0, 0, 0.5f}, 3, 2);
  EXPECT_EQ(box.corner_radius, qv::render::CornerRadii::all(7));
  EXPECT_EQ(box.shadow_size, 3);
  EXPECT_EQ(box.shadow_offset, Vec2(0, 2));
}

}  // namespace
}  // namespace qavrin
