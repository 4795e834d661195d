#include "engine/render/primitives.h"

#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

namespace qv::render {
namespace {

constexpr float PI = std::numbers::pi_v<float>;

int clamp_count(int count, int least) {
  return std::clamp(count, least, MAX_SEGMENTS);
}

float non_negative(float size) {
  return std::isfinite(size) ? std::max(size, 0.0f) : 0.0f;
}

// One row of a surface of revolution: a circle of radius `r` at height `y`, whose normal has the radial part
// `normal.x` and the vertical part `normal.y`.
struct Row {
  float r;
  float y;
  glm::vec2 normal;
  float v;
};

enum class UvMap {
  Around,  // u around the axis, v from the row
  Flat,    // the disc seen from above, u along +x and v along +z
};

// Turns `rows` about the y axis. The rows walk the outside of the shape downwards (from its top over its
// side to its bottom), which makes the triangles face out. A row of radius 0 is a pole: its band has one
// triangle per segment instead of two, and a band between two rows at the same place is left out, so no
// triangle has zero area.
void lathe(MeshData& out, const std::vector<Row>& rows, int segments, UvMap uv = UvMap::Around,
           float flat_radius = 1.0f) {
  const auto first = static_cast<uint32_t>(out.positions.size());
  const int columns = segments + 1;
  for (const Row& row : rows) {
    const glm::vec2 n = glm::length(row.normal) > 0 ? glm::normalize(row.normal) : glm::vec2(0, 1);
    for (int i = 0; i < columns; ++i) {
      const float u = static_cast<float>(i) / static_cast<float>(segments);
      // The last column repeats the first exactly, so the seam closes without a crack.
      const float angle = i == segments ? 0.0f : 2 * PI * u;
      const float s = std::sin(angle);
      const float c = std::cos(angle);
      out.positions.push_back({row.r * s, row.y, row.r * c});
      out.normals.push_back({n.x * s, n.y, n.x * c});
      if (uv == UvMap::Flat) {
        const float k = flat_radius > 0 ? row.r / flat_radius : 0.0f;
        out.uvs.push_back({0.5f + 0.5f * k * s, 0.5f + 0.5f * k * c});
      } else {
        out.uvs.push_back({u, row.v});
      }
    }
  }
  for (size_t k = 0; k + 1 < rows.size(); ++k) {
    const Row& upper = rows[k];
    const Row& lower = rows[k + 1];
    if (upper.r == lower.r && upper.y == lower.y) continue;
    for (int i = 0; i < segments; ++i) {
      const uint32_t a = first + static_cast<uint32_t>(k * columns + i);
      const uint32_t b = a + 1;
      const uint32_t c = a + static_cast<uint32_t>(columns);
      const uint32_t d = c + 1;
      if (upper.r > 0 && lower.r > 0) {
        out.indices.insert(out.indices.end(), {a, c, d, a, d, b});
      } else if (lower.r > 0) {
        out.indices.insert(out.indices.end(), {a, c, d});
      } else if (upper.r > 0) {
        out.indices.insert(out.indices.end(), {a, c, b});
      }
    }
  }
}

// A flat disc at height `y` facing up (`up`) or down.
void disc(MeshData& out, float radius, float y, bool up, int segments) {
  const Row centre{0, y, {0, up ? 1.0f : -1.0f}, 0};
  const Row rim{radius, y, {0, up ? 1.0f : -1.0f}, 1};
  if (up) {
    lathe(out, {centre, rim}, segments, UvMap::Flat, radius);
  } else {
    lathe(out, {rim, centre}, segments, UvMap::Flat, radius);
  }
}

// The rows of an ellipse quarter or half: the angle from the top pole runs from `from` to `to` in `steps`,
// about the centre height `cy`, with the vertical half axis `h`. v is the height's share of the whole shape
// from `top` down over `span`.
void add_arc(std::vector<Row>& rows, float radius, float h, float cy, float from, float to, int steps,
             float top, float span) {
  for (int k = 0; k <= steps; ++k) {
    const float phi = from + (to - from) * static_cast<float>(k) / static_cast<float>(steps);
    const float s = k == steps && to == PI ? 0.0f : std::sin(phi);
    const float c = std::cos(phi);
    const float r = radius * s;
    const float y = cy + h * c;
    // The normal of an ellipse of half axes radius and h at this angle.
    const glm::vec2 normal{radius > 0 ? s / radius : 0.0f, h > 0 ? c / h : 0.0f};
    rows.push_back({r, y, normal, span > 0 ? (top - y) / span : 0.0f});
  }
}

// A shape too small to have any triangle has no vertices either, so that it still makes a valid mesh.
MeshData finished(MeshData out) {
  if (out.indices.empty()) out = MeshData{};
  return out;
}

}  // namespace

MeshData box_mesh(const BoxShape& shape) {
  const glm::vec3 half{non_negative(shape.size.x) / 2, non_negative(shape.size.y) / 2,
                       non_negative(shape.size.z) / 2};
  struct Face {
    glm::vec3 normal, right, up;  // right × up = normal, so the quad winds counter-clockwise from outside
  };
  const Face faces[] = {
      {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}}, {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
      {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}}, {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
      {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}},
  };
  MeshData out;
  for (const Face& f : faces) {
    const auto first = static_cast<uint32_t>(out.positions.size());
    const glm::vec2 corners[] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (const glm::vec2& q : corners) {
      out.positions.push_back((f.normal + q.x * f.right + q.y * f.up) * half);
      out.normals.push_back(f.normal);
      out.uvs.push_back({(q.x + 1) / 2, (1 - q.y) / 2});
    }
    out.indices.insert(out.indices.end(), {first, first + 1, first + 2, first, first + 2, first + 3});
  }
  return finished(std::move(out));
}

MeshData plane_mesh(const PlaneShape& shape) {
  const float width = non_negative(shape.size.x);
  const float depth = non_negative(shape.size.y);
  const int nx = clamp_count(shape.subdivide_width + 1, 1);
  const int nz = clamp_count(shape.subdivide_depth + 1, 1);
  MeshData out;
  for (int j = 0; j <= nz; ++j) {
    for (int i = 0; i <= nx; ++i) {
      const float u = static_cast<float>(i) / static_cast<float>(nx);
      const float v = static_cast<float>(j) / static_cast<float>(nz);
      out.positions.push_back({(u - 0.5f) * width, 0.0f, (v - 0.5f) * depth});
      out.normals.push_back({0, 1, 0});
      out.uvs.push_back({u, v});
    }
  }
  const auto row = static_cast<uint32_t>(nx + 1);
  for (int j = 0; j < nz; ++j) {
    for (int i = 0; i < nx; ++i) {
      const uint32_t a = static_cast<uint32_t>(j) * row + static_cast<uint32_t>(i);
      out.indices.insert(out.indices.end(), {a, a + row, a + row + 1, a, a + row + 1, a + 1});
    }
  }
  return finished(std::move(out));
}

MeshData sphere_mesh(const SphereShape& shape) {
  const float radius = non_negative(shape.radius);
  const float h = non_negative(shape.height) / 2;
  std::vector<Row> rows;
  add_arc(rows, radius, h, 0.0f, 0.0f, PI, clamp_count(shape.rings, 2), h, 2 * h);
  MeshData out;
  lathe(out, rows, clamp_count(shape.radial_segments, 3));
  return finished(std::move(out));
}

MeshData half_sphere_mesh(const HalfSphereShape& shape) {
  const float radius = non_negative(shape.radius);
  const float height = non_negative(shape.height);
  const int segments = clamp_count(shape.radial_segments, 3);
  std::vector<Row> rows;
  add_arc(rows, radius, height, 0.0f, 0.0f, PI / 2, clamp_count(shape.rings, 1), height, height);
  rows.back().y = 0.0f;  // cos(pi / 2) is not quite 0 in floats; the dome meets its base exactly
  MeshData out;
  lathe(out, rows, segments);
  disc(out, radius, 0.0f, false, segments);
  return finished(std::move(out));
}

MeshData capsule_mesh(const CapsuleShape& shape) {
  const float radius = non_negative(shape.radius);
  const float height = std::max(non_negative(shape.height), 2 * radius);
  const float straight = height / 2 - radius;  // half the length of the straight part
  const int rings = clamp_count(shape.rings, 1);
  std::vector<Row> rows;
  add_arc(rows, radius, radius, straight, 0.0f, PI / 2, rings, height / 2, height);
  if (straight <= 0) rows.pop_back();  // a round capsule's two equators are one row
  add_arc(rows, radius, radius, -straight, PI / 2, PI, rings, height / 2, height);
  // Both arcs end on the equator with a vertical part of exactly 0.
  for (Row& row : rows) {
    if (std::abs(row.normal.y) < 1e-6f) row.normal.y = 0.0f;
  }
  MeshData out;
  lathe(out, rows, clamp_count(shape.radial_segments, 3));
  return finished(std::move(out));
}

MeshData cylinder_mesh(const CylinderShape& shape) {
  const float top = non_negative(shape.top_radius);
  const float bottom = non_negative(shape.bottom_radius);
  const float height = non_negative(shape.height);
  const int segments = clamp_count(shape.radial_segments, 3);
  const int rings = clamp_count(shape.rings, 1);
  MeshData out;
  if (height > 0 && (top > 0 || bottom > 0)) {
    // The side's normal stands at right angles to its slope, tilted up where it narrows towards the top.
    const glm::vec2 normal{height, bottom - top};
    std::vector<Row> rows;
    for (int k = 0; k <= rings; ++k) {
      const float t = static_cast<float>(k) / static_cast<float>(rings);
      rows.push_back({top + (bottom - top) * t, height / 2 - height * t, normal, t});
    }
    lathe(out, rows, segments);
  }
  if (shape.cap_top && top > 0) disc(out, top, height / 2, true, segments);
  if (shape.cap_bottom && bottom > 0) disc(out, bottom, -height / 2, false, segments);
  return finished(std::move(out));
}

MeshData torus_mesh(const TorusShape& shape) {
  const float inner = non_negative(shape.inner_radius);
  const float outer = std::max(non_negative(shape.outer_radius), inner);
  const float centre = (inner + outer) / 2;
  const float tube = (outer - inner) / 2;
  const int around = clamp_count(shape.ring_segments, 3);
  // Around the tube from its top, outwards and down first, then in under it and back up the inside.
  std::vector<Row> rows;
  for (int k = 0; k <= around; ++k) {
    const float psi = k == around ? 0.0f : 2 * PI * static_cast<float>(k) / static_cast<float>(around);
    rows.push_back({centre + tube * std::sin(psi),
                    tube * std::cos(psi),
                    {std::sin(psi), std::cos(psi)},
                    static_cast<float>(k) / static_cast<float>(around)});
  }
  MeshData out;
  if (tube > 0) lathe(out, rows, clamp_count(shape.rings, 3));
  return finished(std::move(out));
}

}  // namespace qv::render
