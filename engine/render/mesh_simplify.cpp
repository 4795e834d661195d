#include "engine/render/mesh_simplify.h"

#include <meshoptimizer.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <utility>

namespace qv::render {

std::vector<uint32_t> simplify_triangles(std::span<const glm::vec3> positions,
                                         std::span<const uint32_t> indices, SimplifyTarget target,
                                         float* achieved_error) {
  assert(std::all_of(indices.begin(), indices.end(), [&](uint32_t i) { return i < positions.size(); }) &&
         "an index past the positions; Mesh::create refuses such arrays, so build the mesh first");
  std::vector<uint32_t> out(indices.size());
  const float ratio = std::clamp(target.ratio, 0.0f, 1.0f);
  const std::size_t wanted = static_cast<std::size_t>(std::llround(indices.size() / 3 * ratio)) * 3;
  float error = 0.0f;
  const std::size_t kept =
      indices.empty()
          ? 0
          : meshopt_simplify(out.data(), indices.data(), indices.size(), &positions[0].x, positions.size(),
                             sizeof(glm::vec3), wanted, std::max(target.error, 0.0f), 0, &error);
  out.resize(kept);
  if (achieved_error) *achieved_error = error;
  return out;
}

namespace {

// Null when no surface lost a triangle. An empty surface list is one surface of every corner.
Result<std::shared_ptr<Mesh>> reduce(const MeshData& base, SimplifyTarget target) {
  if (base.indices.empty()) return fail("simplify: a mesh without an index list is not reduced");
  MeshData data = base;
  if (data.surfaces.empty())
    data.surfaces.push_back({.first = 0, .count = static_cast<uint32_t>(base.indices.size())});
  std::vector<uint32_t> indices;
  indices.reserve(base.indices.size());
  bool reduced = false;
  for (MeshSurface& surface : data.surfaces) {
    const std::span<const uint32_t> corners(base.indices.data() + surface.first, surface.count);
    std::vector<uint32_t> fewer = simplify_triangles(base.positions, corners, target);
    reduced = reduced || fewer.size() < corners.size();
    surface.first = static_cast<uint32_t>(indices.size());
    surface.count = static_cast<uint32_t>(fewer.size());
    indices.insert(indices.end(), fewer.begin(), fewer.end());
  }
  if (!reduced) return std::shared_ptr<Mesh>();
  data.indices = std::move(indices);
  return Mesh::create(std::move(data));
}

}  // namespace

Result<std::shared_ptr<Mesh>> simplify_mesh(const MeshData& data, SimplifyTarget target) {
  auto mesh = reduce(data, target);
  if (mesh && !*mesh) return Mesh::create(data);
  return mesh;
}

namespace {

// A mesh keeps its surfaces (with the materials set since) apart from the arrays it was made from.
MeshData arrays_of(const Mesh& mesh) {
  MeshData data = mesh.data();
  data.surfaces.clear();
  for (int i = 0; i < mesh.surface_count(); ++i)
    data.surfaces.push_back(mesh.surface(i));
  return data;
}

}  // namespace

void reduce_mesh(WorkerPool& pool, const Object& owner, const Mesh& mesh, std::vector<SimplifyTarget> targets,
                 std::function<void(MeshReductions)> done) {
  // The copy is the job's own: the worker reads nothing the main thread can change. The materials travel as
  // shared pointers that the worker copies and never touches.
  pool.submit(
      owner, JobPriority::Normal,
      [data = arrays_of(mesh), targets = std::move(targets)] {
        MeshReductions out;
        for (const SimplifyTarget& target : targets) {
          auto reduced = reduce(data, target);
          out.push_back(reduced ? std::move(*reduced) : nullptr);
        }
        return out;
      },
      [done = std::move(done)](MeshReductions lods) { done(std::move(lods)); });
}

}  // namespace qv::render
