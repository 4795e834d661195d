/*
 * Builds road meshes from small hand-made courses and inspects the resulting corners directly,
 * without drawing them. One test checks surface sizes, strip width, start and texture coordinates
 * for two runs; the other checks the null result and that degenerate stones give finite numbers.
 * The corner ranges used rely on runs being emitted in course order, with 6 top corners per span.
 */
#include <gtest/gtest.h>

#include <glm/geometric.hpp>

#include <cmath>

#include "engine/render/mesh.h"
#include "engine/scene3d/mesh_instance3d.h"
#include "kit/road.h"

namespace qavrin {
namespace {

// Parallel arrays with one entry per stone; add() extends all six together so that their indices
// stay aligned.
struct Stones {
  Road::Floats x, y, z, r;
  Road::Kinds kinds, segs;
  void add(float sx, float sy, float sz, float sr, std::string kind = "path", std::string seg = "a") {
    x.push_back(sx), y.push_back(sy), z.push_back(sz), r.push_back(sr);
    kinds.push_back(std::move(kind)), segs.push_back(std::move(seg));
  }
  std::unique_ptr<qv::scene3d::MeshInstance3D> build() const {
    return Road::build(x, y, z, r, kinds, segs, -1.0f);
  }
};

TEST(RoadMesh, LaysOneStripPerRunWithItsFirstStonesWidth) {
  Stones s;
  s.add(0, 0, 0, 1.5f);
  s.add(0, 0, 4, 0.8f);
  s.add(0, 0, 8, 2.0f);
  // A stone of another kind ends run a, whose last radius of 2.0 must not widen its strip.
  s.add(0, 0, 12, 1, "");
  s.add(5, 0, 0, 1.0f, "path", "b");
  s.add(5, 0, 3, 1.0f, "path", "b");
  auto node = s.build();
  ASSERT_TRUE(node);
  const auto& mesh = *node->mesh();
  ASSERT_EQ(mesh.surface_count(), 2);
  // Run a: the inserted back point and three centres give three spans; run b two points and one more.
  EXPECT_EQ(mesh.surface(0).count, (3u + 2u) * 6u);
  EXPECT_EQ(mesh.surface(1).count, (3u + 2u) * 12u);
  const auto& d = mesh.data();
  float min_x = 1e9f, max_x = -1e9f, min_z = 1e9f, max_v = 0;
  // Run a's three spans fill the first 18 top corners. Its arc is 1.5 m of back piece plus 8 m
  // between centres, hence 9.5.
  for (uint32_t i = 0; i < 3 * 6; ++i) {
    min_x = std::min(min_x, d.positions[i].x);
    max_x = std::max(max_x, d.positions[i].x);
    min_z = std::min(min_z, d.positions[i].z);
    max_v = std::max(max_v, d.uvs[i].y);
  }
  EXPECT_FLOAT_EQ(min_x, -1.5f) << "the whole run keeps the first stone's half width";
  EXPECT_FLOAT_EQ(max_x, 1.5f);
  EXPECT_FLOAT_EQ(min_z, -1.5f) << "the strip starts at the first stone's back edge";
  EXPECT_NEAR(max_v, 9.5f / Road::TILE_M, 1e-5f) << "v runs along the arc length";
  float run_b_min_v = 1e9f;
  for (uint32_t i = 3 * 6; i < 5 * 6; ++i)
    run_b_min_v = std::min(run_b_min_v, d.uvs[i].y);
  EXPECT_FLOAT_EQ(run_b_min_v, 0) << "each run starts its texture again";
  for (uint32_t i = mesh.surface(1).first; i < mesh.surface(1).first + mesh.surface(1).count; ++i)
    EXPECT_TRUE(d.positions[i].y == 0 || d.positions[i].y == -1.0f);
}

TEST(RoadMesh, BuildsNothingWithoutARunOfTwoAndNoNaNForCoincidentStones) {
  Stones lone;
  lone.add(0, 0, 0, 1);
  lone.add(0, 0, 3, 1, "");
  EXPECT_FALSE(lone.build());

  Stones twins;
  twins.add(0, 0, 0, 1);
  // The repeated centre yields triangles of no area, and the next stone, straight above, has no
  // planar direction from it; these are the two places where a division by zero could arise.
  twins.add(0, 0, 0, 1);
  twins.add(0, 0.5f, 0, 1);
  twins.add(2, 0.5f, 0, 1);
  auto node = twins.build();
  ASSERT_TRUE(node);
  for (const glm::vec3& p : node->mesh()->data().positions)
    ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
  for (const glm::vec3& n : node->mesh()->data().normals)
    ASSERT_TRUE(std::isfinite(n.x) && std::isfinite(n.y) && std::isfinite(n.z));
}

}  // namespace
}  // namespace qavrin
