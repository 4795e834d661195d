// Road::build: the strip mesh (kept apart from road.cpp, which links no renderer).
#include <glm/geometric.hpp>

#include <memory>

#include "engine/render/color.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/srgb.h"
#include "engine/scene3d/mesh_instance3d.h"
#include "kit/road.h"

namespace qavrin::Road {
namespace {

using qv::render::MeshData;

// Tangents at every point of a polyline, each the planar direction from the point before to the point after
// (the point itself at either end); a point whose neighbours share their planar place takes its neighbour's.
std::vector<glm::vec3> tangents(const std::vector<glm::vec3>& pts) {
  const std::size_t n = pts.size();
  std::vector<glm::vec3> t(n, glm::vec3(0));
  std::vector<bool> ok(n, false);
  for (std::size_t k = 0; k < n; ++k) {
    // Looking one point back and one ahead averages the bend at a joint. The two spans that meet
    // there share this tangent, and so share their edge points, which leaves no gap between them.
    const glm::vec3 a = pts[k == 0 ? 0 : k - 1], b = pts[k + 1 < n ? k + 1 : k];
    const glm::vec3 d = planar_dir(a, b, glm::vec3(0));
    // planar_dir returns either a unit vector or the zero fallback, so the length is about 1 or
    // exactly 0 and 0.5 separates the two.
    ok[k] = glm::length(d) > 0.5f;
    t[k] = d;
  }
  // Stays (0, 0, 1) when no point has a tangent of its own, so the result never holds a zero
  // vector.
  glm::vec3 last{0, 0, 1};
  bool seen = false;
  for (std::size_t k = 0; k < n; ++k) {
    if (ok[k]) {
      last = t[k];
      seen = true;
    } else if (seen) {
      t[k] = last;
    }
  }
  // Those before the first good tangent take it.
  glm::vec3 first = last;
  for (std::size_t k = 0; k < n; ++k) {
    if (ok[k]) {
      first = t[k];
      break;
    }
  }
  // With ok = {no, yes, no, yes}, point 2 already took point 1's tangent in the pass above, and
  // point 0 takes it here.
  for (std::size_t k = 0; k < n && !ok[k]; ++k)
    t[k] = first;
  return t;
}

// Appends three corners of its own for each triangle, shared with no other, so the shading is flat
// and a surface's corner count is three times its triangles. The normal follows the winding a, b,
// c.
void triangle(MeshData& m, glm::vec3 a, glm::vec3 b, glm::vec3 c, glm::vec2 ua, glm::vec2 ub, glm::vec2 uc,
              glm::vec4 color) {
  glm::vec3 n = glm::cross(b - a, c - a);
  const float len = glm::length(n);
  // Coincident stones give triangles of no area; the upward normal avoids dividing by zero.
  n = len > 0 ? n / len : glm::vec3(0, 1, 0);
  for (auto [p, uv] : {std::pair{a, ua}, std::pair{b, ub}, std::pair{c, uc}}) {
    m.positions.push_back(p);
    m.normals.push_back(n);
    m.uvs.push_back(uv);
    m.colors.push_back(color);
  }
}

// Vertex colours go to the material as albedo, so the sRGB hex value is converted to linear first;
// alpha is 1.
glm::vec4 linear(std::string_view hex) {
  const qv::render::Color c = qv::render::Color::from_hex(hex);
  return {qv::render::srgb_to_linear(c.r), qv::render::srgb_to_linear(c.g), qv::render::srgb_to_linear(c.b),
          1};
}

std::shared_ptr<qv::render::StandardMaterial> plain_material() {
  auto m = std::make_shared<qv::render::StandardMaterial>();
  m->set_vertex_color(qv::render::VertexColor::AsAlbedo);
  m->set_roughness(0.95f);
  m->set_cull_mode(qv::render::CullMode::Disabled);
  return m;
}

}  // namespace

std::unique_ptr<qv::scene3d::MeshInstance3D> build(const Floats& x, const Floats& y, const Floats& z,
                                                   const Floats& r, const Kinds& kinds, const Kinds& segs,
                                                   float bottom_y) {
  // Collected apart over all runs, because a surface is one contiguous range of corners.
  MeshData tops, walls;
  const glm::vec4 top_col = linear("9a8274"), wall_col = linear("4a3428");
  for (const std::vector<int>& run : runs(kinds, segs)) {
    if (run.size() < 2) continue;
    const float hw = r[run[0]];
    std::vector<glm::vec3> pts;
    for (int i : run)
      pts.push_back({x[i], y[i], z[i]});
    // The default fallback (0, 0, 1) applies when the first two stones share their planar place.
    // The direction has no y, so the added back point is level with the first stone.
    const glm::vec3 back = planar_dir(pts[0], pts[1]);
    pts.insert(pts.begin(), pts[0] - back * hw);
    const std::vector<glm::vec3> t = tangents(pts);
    std::vector<glm::vec3> L, R, LB, RB;
    std::vector<float> arc;
    float s = 0;
    for (std::size_t k = 0; k < pts.size(); ++k) {
      // Arc length is measured in 3D from the back point, so the texture does not stretch on
      // slopes.
      if (k > 0) s += glm::distance(pts[k - 1], pts[k]);
      arc.push_back(s);
      // For a strip heading along +z this is +x, so L lies on the -x side and R on the +x side.
      const glm::vec3 n{t[k].z, 0, -t[k].x};
      L.push_back(pts[k] - n * hw);
      R.push_back(pts[k] + n * hw);
      LB.push_back({L.back().x, bottom_y, L.back().z});
      RB.push_back({R.back().x, bottom_y, R.back().z});
    }
    for (std::size_t k = 0; k + 1 < pts.size(); ++k) {
      const float v0 = arc[k] / TILE_M, v1 = arc[k + 1] / TILE_M;
      // This winding makes the top normals point up and, with bottom_y below the stones, the wall
      // normals point outward. Each span adds 6 top corners and 12 wall corners; the strip's two
      // ends get no wall.
      triangle(tops, L[k], L[k + 1], R[k], {0, v0}, {0, v1}, {1, v0}, top_col);
      triangle(tops, R[k], L[k + 1], R[k + 1], {1, v0}, {0, v1}, {1, v1}, top_col);
      const glm::vec2 o{0};
      triangle(walls, L[k], LB[k], L[k + 1], o, o, o, wall_col);
      triangle(walls, L[k + 1], LB[k], LB[k + 1], o, o, o, wall_col);
      triangle(walls, R[k], R[k + 1], RB[k], o, o, o, wall_col);
      triangle(walls, RB[k], R[k + 1], RB[k + 1], o, o, o, wall_col);
    }
  }
  if (tops.positions.empty()) return nullptr;
  MeshData all = std::move(tops);
  // Must be read before the walls are appended: it is both the size of the top surface and the
  // start of the wall surface.
  const auto top_corners = static_cast<uint32_t>(all.positions.size());
  all.positions.insert(all.positions.end(), walls.positions.begin(), walls.positions.end());
  all.normals.insert(all.normals.end(), walls.normals.begin(), walls.normals.end());
  all.uvs.insert(all.uvs.end(), walls.uvs.begin(), walls.uvs.end());
  all.colors.insert(all.colors.end(), walls.colors.begin(), walls.colors.end());
  const auto wall_corners = static_cast<uint32_t>(walls.positions.size());
  all.surfaces.push_back({.name = "top", .first = 0, .count = top_corners, .material = plain_material()});
  all.surfaces.push_back(
      {.name = "walls", .first = top_corners, .count = wall_corners, .material = plain_material()});
  auto mesh = qv::render::Mesh::create(std::move(all));
  // Null therefore also means that the mesh could not be created, not just that there was no run
  // to lay.
  if (!mesh) return nullptr;
  auto node = std::make_unique<qv::scene3d::MeshInstance3D>("Road");
  node->set_mesh(std::move(*mesh));
  return node;
}

}  // namespace qavrin::Road
