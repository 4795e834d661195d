/*
 * Builds meshes from known sizes and checks them against hand-worked counts, bounds, edge pairing
 * and facing. The table from cases() drives the first three tests, each of which builds it afresh,
 * so an entry added there goes through all of them. The edge and normal tests read the raw arrays,
 * while the counts test also passes the data through Mesh::create. The last test leaves the table
 * aside and feeds in sizes and counts beyond the allowed range.
 */
#include "engine/render/primitives.h"

#include <gtest/gtest.h>

#include <glm/geometric.hpp>

#include <cmath>
#include <functional>
#include <map>
#include <numbers>
#include <string>
#include <tuple>
#include <vector>

namespace qv::render {
namespace {

// Yes demands that no edge lacks a partner. No demands at least one such edge, so an open shape
// that came out sealed fails too.
enum class Closed { No, Yes };

// The expected counts are of stored vertices, with seam and pole repeats included, and are written
// as products to show the columns, rows and bands behind them.
struct Case {
  std::string name;
  MeshData data;
  int vertices;
  int triangles;
  Aabb bounds;
  Closed closed;
  // The point the surface bulges away from, nearest to `p` (the centre for a convex shape).
  std::function<glm::vec3(glm::vec3 p)> inside;
};

// Fits a shape that is convex about the origin and has no face through it. On a face through the
// origin the outward distance would be 0 and the strict comparison in the normals test would fail.
glm::vec3 at_origin(glm::vec3) {
  return {0, 0, 0};
}

std::vector<Case> cases() {
  std::vector<Case> out;
  // Six faces of four corners give 24 vertices: a corner is stored once for each of its three
  // faces, because each face has its own normal.
  out.push_back({"box",
                 box_mesh({.size = {2, 1, 0.5f}}),
                 24,
                 12,
                 {{-1, -0.5f, -0.25f}, {1, 0.5f, 0.25f}},
                 Closed::Yes,
                 at_origin});
  // One and two subdivisions make 2 × 3 quads, so 3 × 4 vertices and 12 triangles. The inside
  // point lies one unit under each surface point, which makes up the outward side.
  out.push_back({"plane",
                 plane_mesh({.size = {4, 2}, .subdivide_width = 1, .subdivide_depth = 2}),
                 3 * 4,
                 12,
                 {{-2, 0, -1}, {2, 0, 1}},
                 Closed::No,
                 [](glm::vec3 p) { return glm::vec3(p.x, -1, p.z); }});
  // 25 columns (the seam twice) × 13 rows; the two pole bands have one triangle per segment.
  out.push_back({"sphere",
                 sphere_mesh({.radius = 0.26f, .height = 0.52f, .radial_segments = 24, .rings = 12}),
                 25 * 13,
                 24 * 10 * 2 + 24 * 2,
                 {{-0.26f, -0.26f, -0.26f}, {0.26f, 0.26f, 0.26f}},
                 Closed::Yes,
                 at_origin});
  // Height 1 gives a vertical half axis of 0.5 against a radius of 1, so here the normals no
  // longer run along the line from the centre.
  out.push_back({"stretched sphere",
                 sphere_mesh({.radius = 1, .height = 1, .radial_segments = 8, .rings = 4}),
                 9 * 5,
                 8 * 2 * 2 + 8 * 2,
                 {{-1, -0.5f, -1}, {1, 0.5f, 1}},
                 Closed::Yes,
                 at_origin});
  // The dome (25 × 9) and its base disc (centre and rim rows).
  out.push_back({"half sphere",
                 half_sphere_mesh({.radius = 0.285f, .height = 0.285f, .radial_segments = 24, .rings = 8}),
                 25 * 9 + 25 * 2,
                 24 * 7 * 2 + 24 + 24,
                 {{-0.285f, 0, -0.285f}, {0.285f, 0.285f, 0.285f}},
                 Closed::Yes,
                 [](glm::vec3) { return glm::vec3(0, 0.1f, 0); }});
  // Two ends of 7 rows each; the band between the equators is the straight part.
  out.push_back({"capsule",
                 capsule_mesh({.radius = 0.17f, .height = 0.5f, .radial_segments = 16, .rings = 6}),
                 17 * 14,
                 16 * 11 * 2 + 16 * 2,
                 {{-0.17f, -0.25f, -0.17f}, {0.17f, 0.25f, 0.17f}},
                 Closed::Yes,
                 [](glm::vec3 p) { return glm::vec3(0, std::clamp(p.y, -0.08f, 0.08f), 0); }});
  // A height of 0.2 is below twice the radius and is raised to 1, which leaves no straight part.
  // The two ends of 3 rows share one equator, hence 5 rows and not 6.
  out.push_back({"round capsule",
                 capsule_mesh({.radius = 0.5f, .height = 0.2f, .radial_segments = 8, .rings = 2}),
                 9 * 5,
                 8 * 2 * 2 + 8 * 2,
                 {{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}},
                 Closed::Yes,
                 at_origin});
  // The side has 2 rows of 21 vertices, and each cap adds a centre row and a rim row. Twenty
  // segments put vertices exactly on both axes, so the bounds reach the full radius.
  out.push_back(
      {"cylinder",
       cylinder_mesh({.top_radius = 0.2f, .bottom_radius = 0.2f, .height = 0.03f, .radial_segments = 20}),
       21 * 2 + 2 * 21 * 2,
       20 * 2 + 2 * 20,
       {{-0.2f, -0.015f, -0.2f}, {0.2f, 0.015f, 0.2f}},
       Closed::Yes,
       at_origin});
  // Seven sides: the widest points in x lie at 4/7 of a half turn from +z, the far side in z at 6/7.
  const float cone_x = 2.3f * std::sin(4 * std::numbers::pi_v<float> / 7);
  // This is negative, about -2.07, while the vertex at angle 0 reaches +2.3: with an odd number of
  // sides the bounds are lopsided in z.
  const float cone_z = 2.3f * std::cos(6 * std::numbers::pi_v<float> / 7);
  // The top radius of 0 gives no top cap, and its row is a pole with one triangle per segment: 7
  // for the side and 7 for the base.
  out.push_back(
      {"cone",
       cylinder_mesh({.top_radius = 0, .bottom_radius = 2.3f, .height = 5.4f, .radial_segments = 7}),
       8 * 2 + 8 * 2,
       7 + 7,
       {{-cone_x, -2.7f, cone_z}, {cone_x, 2.7f, 2.3f}},
       Closed::Yes,
       at_origin});
  // Two rings make 3 rows and 2 bands. With both caps off, the top and bottom rims remain as edges
  // without a partner.
  out.push_back({"open tube",
                 cylinder_mesh({.top_radius = 1.5f,
                                .bottom_radius = 0.9f,
                                .height = 46,
                                .radial_segments = 20,
                                .rings = 2,
                                .cap_top = false,
                                .cap_bottom = false}),
                 21 * 3,
                 20 * 2 * 2,
                 {{-1.5f, -23, -1.5f}, {1.5f, 23, 1.5f}},
                 Closed::No,
                 [](glm::vec3 p) { return glm::vec3(0, p.y, 0); }});
  // No row has radius 0, so each of the 12 bands has two triangles for each of its 32 segments.
  out.push_back({"torus",
                 torus_mesh({.inner_radius = 1, .outer_radius = 2, .rings = 32, .ring_segments = 12}),
                 33 * 13,
                 32 * 12 * 2,
                 {{-2, -0.5f, -2}, {2, 0.5f, 2}},
                 Closed::Yes,
                 [](glm::vec3 p) {
                   // The nearest point on the tube's centre circle, whose radius is (1 + 2) / 2 =
                   // 1.5. The second component of `flat` is z, which is why it goes into the third
                   // place below.
                   const glm::vec2 flat = glm::normalize(glm::vec2(p.x, p.z)) * 1.5f;
                   return glm::vec3(flat.x, 0, flat.y);
                 }});
  return out;
}

TEST(Primitives, CountsAndBounds) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    auto mesh = Mesh::create(c.data);
    // Has to stop the test on failure, since the lines below dereference the mesh.
    ASSERT_TRUE(mesh.has_value()) << mesh.error().message;
    EXPECT_EQ((*mesh)->vertex_count(), c.vertices);
    EXPECT_EQ((*mesh)->triangle_count(), c.triangles);
    const Aabb& box = (*mesh)->aabb();
    for (int axis = 0; axis < 3; ++axis) {
      EXPECT_NEAR(box.min[axis], c.bounds.min[axis], 1e-4f) << "axis " << axis;
      EXPECT_NEAR(box.max[axis], c.bounds.max[axis], 1e-4f) << "axis " << axis;
    }
    for (const glm::vec2& uv : c.data.uvs) {
      // v gets some slack because the arcs work it out as a difference of heights over the span,
      // which may round to just outside 0..1.
      ASSERT_TRUE(uv.x >= 0 && uv.x <= 1 && uv.y >= -1e-6f && uv.y <= 1 + 1e-6f) << uv.x << ", " << uv.y;
    }
  }
}

// Vertices at the same place (a seam, a pole, the rim of a cap) count as one.
std::vector<int> welded(const MeshData& data) {
  std::map<std::tuple<long, long, long>, int> ids;
  std::vector<int> out;
  for (const glm::vec3& p : data.positions) {
    // Rounds to steps of 0.0001, so 0.26 becomes 2600. Sines and cosines leave tiny differences
    // between vertices meant to coincide, and an exact comparison would tear the seams open.
    const auto key = std::make_tuple(std::lround(p.x * 1e4), std::lround(p.y * 1e4), std::lround(p.z * 1e4));
    // emplace() keeps the existing entry when the place is known; otherwise the place takes the
    // next number from 0. The result has one id per vertex, in the order of the positions.
    out.push_back(ids.emplace(key, static_cast<int>(ids.size())).first->second);
  }
  return out;
}

// Each triangle adds its three edges with their direction: corners 0, 1, 2 give 0→1, 1→2 and 2→0.
// On a closed surface with even winding, the neighbour across 0→1 holds 1→0.
TEST(Primitives, ClosedShapesHaveEveryEdgeOnceEachWay) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const std::vector<int> id = welded(c.data);
    std::map<std::pair<int, int>, int> edges;
    const auto& ix = c.data.indices;
    for (size_t t = 0; t < ix.size(); t += 3) {
      const int v[3] = {id[ix[t]], id[ix[t + 1]], id[ix[t + 2]]};
      // A triangle with two corners at one place, such as 5, 5, 7, would add 5→7 and 7→5 and so
      // look like a pair of its own.
      ASSERT_TRUE(v[0] != v[1] && v[1] != v[2] && v[0] != v[2]) << "a triangle of no area at " << t / 3;
      for (int k = 0; k < 3; ++k)
        ++edges[{v[k], v[(k + 1) % 3]}];
    }
    int open = 0;
    for (const auto& [edge, count] : edges) {
      ASSERT_EQ(count, 1) << "an edge shared by triangles of the same winding";
      // An edge without its reverse is on a border of the surface.
      if (!edges.contains({edge.second, edge.first})) ++open;
    }
    if (c.closed == Closed::Yes) {
      EXPECT_EQ(open, 0) << "holes in a closed shape";
    } else {
      EXPECT_GT(open, 0);
    }
  }
}

// Compares three directions pairwise: the winding's face normal, the stored vertex normals and the
// way out from the case's inside point. A flipped winding or a flipped normal therefore fails even
// if the other one is right.
TEST(Primitives, NormalsAreUnitLengthAndPointOutwardsAsTheTrianglesFace) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const MeshData& d = c.data;
    ASSERT_EQ(d.normals.size(), d.positions.size());
    for (const glm::vec3& n : d.normals)
      ASSERT_NEAR(glm::length(n), 1.0f, 1e-5f);
    for (size_t t = 0; t < d.indices.size(); t += 3) {
      const glm::vec3 a = d.positions[d.indices[t]];
      const glm::vec3 b = d.positions[d.indices[t + 1]];
      const glm::vec3 e = d.positions[d.indices[t + 2]];
      // For corners that run counter-clockwise as seen from outside, this cross product points
      // outwards.
      const glm::vec3 face = glm::normalize(glm::cross(b - a, e - a));
      const glm::vec3 mid = (a + b + e) / 3.0f;
      ASSERT_GT(glm::dot(face, mid - c.inside(mid)), 0.0f) << "triangle " << t / 3 << " faces inwards";
      for (int k = 0; k < 3; ++k) {
        const uint32_t v = d.indices[t + k];
        ASSERT_GT(glm::dot(d.normals[v], d.positions[v] - c.inside(d.positions[v])), 0.0f)
            << "the normal of vertex " << v << " points inwards";
        // Smooth normals lean away from the flat face, so they only have to be on its side, not
        // equal to it.
        ASSERT_GT(glm::dot(d.normals[v], face), 0.0f) << "vertex " << v << " of triangle " << t / 3;
      }
    }
  }
}

TEST(Primitives, SizesAndCountsOutOfRangeStillMakeAShape) {
  const MeshData few = sphere_mesh({.radius = 1, .height = 2, .radial_segments = 1, .rings = 0});
  EXPECT_EQ(few.positions.size(), 4u * 3u) << "3 segments around and 2 rings at least";
  // 512 segments are left after clamping: 513 columns, times 2 rows, times the side and two caps,
  // makes 3078 vertices.
  const MeshData many = cylinder_mesh({.radial_segments = 1 << 30});
  EXPECT_EQ(many.positions.size(), static_cast<size_t>((MAX_SEGMENTS + 1) * 2 * 3));
  // The negative width counts as 0. The box is flat but still writes its indices, so its vertices
  // are kept.
  EXPECT_TRUE(box_mesh({.size = {-1, 1, 1}}).positions.size() == 24u);
  // Both sizes end up as 0, every row is a pole, and no triangle comes out; the emptied data must
  // still be accepted as a mesh.
  EXPECT_TRUE(Mesh::create(capsule_mesh({.radius = -1, .height = NAN})).has_value());
  EXPECT_TRUE(cylinder_mesh({.top_radius = 0, .bottom_radius = 0}).positions.empty());
}

}  // namespace
}  // namespace qv::render
