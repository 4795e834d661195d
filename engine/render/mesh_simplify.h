// Mesh reduction for levels of detail: coarser triangle lists over a mesh's unchanged vertices.
//
// Only index lists change: every vertex array (positions, normals, uvs, colours, custom channels, joints and
// weights) is carried over as it is, so attributes and skin weights stay exact and a reduced mesh can share
// the skeleton and materials of its base. Each surface is reduced on its own and keeps its material; the
// simplifier keeps the mesh's borders and the seams where vertices share a position.
//
// The work is CPU only and touches nothing but its inputs, so reduce_mesh runs it on the worker pool and
// hands the finished meshes to a callback on the main thread:
//
//   reduce_mesh(pool, *this, mesh, {{.ratio = 0.5f}, {.ratio = 0.25f}},
//               [this](MeshReductions lods) { _lods = std::move(lods); });
#pragma once

#include <glm/vec3.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "engine/core/error.h"
#include "engine/core/worker_pool.h"
#include "engine/render/mesh.h"

namespace qv::render {

struct SimplifyTarget {
  float ratio = 0.25f;  // share of the triangles to keep, 0 to 1
  float error = 0.05f;  // the deformation allowed, relative to the mesh's extent (0.01 = 1 %)
};

// A coarser triangle list over the same positions (every index below positions.size()), stopping short of the
// target where the shape or its borders would break. `achieved_error` (when given) gets the relative error
// reached.
std::vector<uint32_t> simplify_triangles(std::span<const glm::vec3> positions,
                                         std::span<const uint32_t> indices, SimplifyTarget target,
                                         float* achieved_error = nullptr);

// The mesh with each surface's triangles reduced toward `target`, materials kept. Meshes drawn without an
// index list are refused.
Result<std::shared_ptr<Mesh>> simplify_mesh(const MeshData& data, SimplifyTarget target);

// One reduced mesh per target, in order; a target the simplifier could not reduce at all gives null (the
// base is as good).
using MeshReductions = std::vector<std::shared_ptr<Mesh>>;

// Reduces a copy of the mesh's arrays on the pool; `done` runs on the main thread with the meshes, unless
// `owner` is freed first (then nothing is delivered). Main thread only.
void reduce_mesh(WorkerPool& pool, const Object& owner, const Mesh& mesh, std::vector<SimplifyTarget> targets,
                 std::function<void(MeshReductions)> done);

}  // namespace qv::render
