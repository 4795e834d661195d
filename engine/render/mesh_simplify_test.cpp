/*
 * Builds wavy sheets in code and checks how their triangle lists shrink, first by direct calls and
 * then through the worker pool. The direct tests call simplify_mesh and simplify_triangles and
 * compare the result with the mesh made from the same data. The pool test hands reduce_mesh an
 * owner node and a callback, then runs the scene tree until no job is pending, since the callback
 * runs on the test's own thread.
 */
#include "engine/render/mesh_simplify.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <thread>

#include "engine/core/node.h"
#include "engine/core/scene_tree.h"

namespace qv::render {
namespace {

// A wavy sheet of n × n quads, split at its middle row into two surfaces, with a custom channel that
// numbers the vertices.
MeshData sheet(int n) {
  MeshData data;
  for (int y = 0; y <= n; ++y)
    for (int x = 0; x <= n; ++x) {
      // Both ends of 0..1 are included, so n quads take n + 1 vertices a side: sheet(40) has 41 ×
      // 41 = 1681.
      const float u = float(x) / n, v = float(y) / n;
      data.positions.push_back({u, 0.05f * std::sin(u * 6.0f) * std::cos(v * 5.0f), v});
      data.normals.push_back({0.0f, 1.0f, 0.0f});
      data.uvs.push_back({u, v});
    }
  MeshChannel ids{.name = "id", .components = 1};
  for (std::size_t i = 0; i < data.positions.size(); ++i)
    ids.values.push_back(float(i));
  data.custom.push_back(ids);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      // Rows are n + 1 vertices apart. With n = 40, the quad at x = 0, y = 1 has a = 41, b = 42, c
      // = 82, d = 83.
      const uint32_t a = y * (n + 1) + x, b = a + 1, c = a + n + 1, d = c + 1;
      data.indices.insert(data.indices.end(), {a, c, b, b, c, d});
    }
  // The split falls between two rows of quads when n is even: at n = 40 half is 4800 indices,
  // which is 20 rows of 240.
  const auto half = static_cast<uint32_t>(data.indices.size() / 2);
  data.surfaces = {
      {.name = "low", .first = 0, .count = half, .material = std::make_shared<StandardMaterial>()},
      {.name = "high", .first = half, .count = half, .material = std::make_shared<StandardMaterial>()}};
  return data;
}

std::set<uint32_t> corners_of(const Mesh& mesh, int surface) {
  const MeshSurface& s = mesh.surface(surface);
  return {mesh.data().indices.begin() + s.first, mesh.data().indices.begin() + s.first + s.count};
}

TEST(MeshSimplify, ReducesEachSurfaceOverTheSameVertices) {
  const MeshData data = sheet(40);
  auto base = Mesh::create(data);
  ASSERT_TRUE(base);
  auto reduced = simplify_mesh(data, {.ratio = 0.25f, .error = 0.05f});
  ASSERT_TRUE(reduced) << reduced.error().message;
  const Mesh& lod = **reduced;
  // 3200 triangles at a ratio of 0.25 leave 800, and the bound allows two more.
  EXPECT_LE(lod.triangle_count(), (*base)->triangle_count() / 4 + 2);
  EXPECT_GT(lod.triangle_count(), 0);

  // Every array but the index list is the base's, unchanged.
  EXPECT_EQ(lod.data().positions, (*base)->data().positions);
  EXPECT_EQ(lod.data().normals, (*base)->data().normals);
  EXPECT_EQ(lod.data().uvs, (*base)->data().uvs);
  ASSERT_EQ(lod.data().custom.size(), 1u);
  EXPECT_EQ(lod.data().custom[0].values, (*base)->data().custom[0].values);

  // Each surface keeps its name and material and uses only its own vertices.
  ASSERT_EQ(lod.surface_count(), 2);
  for (int s = 0; s < 2; ++s) {
    EXPECT_EQ(lod.surface(s).name, (*base)->surface(s).name);
    EXPECT_EQ(lod.surface(s).material, (*base)->surface(s).material);
    EXPECT_GT(lod.surface(s).count, 0u);
    // The vertices of the middle row belong to both surfaces, so they are in either set.
    const std::set<uint32_t> own = corners_of(**base, s);
    for (uint32_t corner : corners_of(lod, s))
      EXPECT_TRUE(own.contains(corner)) << "surface " << s;
  }
}

TEST(MeshSimplify, AnErrorBoundStopsShortOfTheRatio) {
  // A bumpy sheet cannot lose most of its triangles within a tiny error.
  MeshData data = sheet(20);
  for (auto& p : data.positions)
    p.y = 0.2f * std::sin(p.x * 20.0f) * std::sin(p.z * 20.0f);
  // Starts above the bound checked below, so that check fails if the error is never written.
  float error = 1.0f;
  const auto fewer =
      simplify_triangles(data.positions, data.indices, {.ratio = 0.05f, .error = 0.001f}, &error);
  // The sheet has 800 triangles, or 2400 indices. The ratio alone would allow 120 indices, so more
  // than that shows that the error bound ended the reduction.
  EXPECT_GT(fewer.size(), data.indices.size() / 20);
  EXPECT_LE(error, 0.001f);
  EXPECT_FALSE(simplify_mesh({.positions = data.positions}, {}));  // no index list
}

TEST(MeshSimplify, ReducesOnThePoolAndDeliversOnTheMainThread) {
  SceneTree tree;
  WorkerPool pool(tree, 2);
  auto base = Mesh::create(sheet(30));
  ASSERT_TRUE(base);
  Node owner("Owner");
  MeshReductions got;
  std::thread::id delivered_on;
  // The callback writes to locals by reference, so the tree has to finish the job before this test
  // returns.
  reduce_mesh(pool, owner, **base, {{.ratio = 0.5f}, {.ratio = 0.1f}}, [&](MeshReductions lods) {
    delivered_on = std::this_thread::get_id();
    got = std::move(lods);
  });
  ASSERT_TRUE(tree.run_until_realtime([&] { return pool.pending() == 0; }, 10.0));
  EXPECT_EQ(delivered_on, std::this_thread::get_id());
  ASSERT_EQ(got.size(), 2u);
  // A null entry would mean that its target removed no triangle.
  ASSERT_TRUE(got[0] && got[1]);
  EXPECT_LT(got[0]->triangle_count(), (*base)->triangle_count());
  EXPECT_LT(got[1]->triangle_count(), got[0]->triangle_count());

  // An owner freed before the work ends gets nothing.
  bool late = false;
  {
    // The node dies at the end of this block, before the tree runs again. The pending count must
    // still fall to zero for the dropped job.
    Node gone("Gone");
    reduce_mesh(pool, gone, **base, {{.ratio = 0.5f}}, [&](MeshReductions) { late = true; });
  }
  ASSERT_TRUE(tree.run_until_realtime([&] { return pool.pending() == 0; }, 10.0));
  EXPECT_FALSE(late);
}

}  // namespace
}  // namespace qv::render
