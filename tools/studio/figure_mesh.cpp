/*
 * Builds the geometry of figures: a rig of bone offsets, indexed meshes, skin weights taken from
 * the distance to bones, and tubes swept along a path. A Sweep turns a length u along its path and
 * an angle theta into a surface point, by way of the centre line, a local frame and the
 * interpolated cross-section. add_sweep_grid samples it ring by ring into a FigureMesh, usually at
 * the u values from sweep_us. Sweeps are fixed by their constructor, which measures the path
 * before it sizes the caps.
 */
#include "tools/studio/figure_mesh.h"

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <numbers>

namespace qavrin::studio {
namespace {

constexpr float PI = std::numbers::pi_v<float>;

// With n = 2 this returns c and the section is an ellipse; a larger n pushes the diagonals out
// towards a rectangle, so 0.707 becomes 0.841 for n = 4. The sign is put back afterwards because
// pow of a negative base with a fractional exponent is not a number.
float superellipse(float c, float n) {
  const float m = std::pow(std::abs(c), 2.0f / n);
  return c < 0 ? -m : m;
}

float segment_distance(glm::vec3 p, glm::vec3 a, glm::vec3 b) {
  const glm::vec3 ab = b - a;
  const float len2 = glm::dot(ab, ab);
  // Clamping measures to the nearer end when the point lies beyond the segment. A segment of no
  // length counts as the point a.
  const float t = len2 > 0 ? std::clamp(glm::dot(p - a, ab) / len2, 0.0f, 1.0f) : 0.0f;
  return glm::length(p - (a + ab * t));
}

// Passes through p1 at t = 0 and p2 at t = 1; p0 and p3 only shape the slopes there.
glm::vec3 catmull_rom(glm::vec3 p0, glm::vec3 p1, glm::vec3 p2, glm::vec3 p3, float t) {
  const float t2 = t * t, t3 = t2 * t;
  return 0.5f * ((2.0f * p1) + (-p0 + p2) * t + (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) * t2 +
                 (-p0 + 3.0f * p1 - 3.0f * p2 + p3) * t3);
}

}  // namespace

int Rig::add(std::string name, std::string_view parent, glm::vec3 global_position) {
  const int p = parent.empty() ? -1 : find(parent);
  assert((parent.empty() || p >= 0) && "add the parent bone first");
  // Bones are given in global positions but stored relative to the parent: a child at (0, 100, 0)
  // under a parent at (0, 90, 0) stores (0, 10, 0). Later moves of the parent therefore carry the
  // child along.
  const glm::vec3 local = p < 0 ? global_position : global_position - global(p);
  bones.push_back({std::move(name), p, local});
  return static_cast<int>(bones.size()) - 1;
}

int Rig::find(std::string_view name) const {
  for (std::size_t i = 0; i < bones.size(); ++i) {
    if (bones[i].name == name) return static_cast<int>(i);
  }
  return -1;
}

glm::vec3 Rig::global(int bone) const {
  glm::vec3 p(0);
  for (int b = bone; b >= 0; b = bones[static_cast<std::size_t>(b)].parent)
    p += bones[static_cast<std::size_t>(b)].local;
  return p;
}

// The lowest index wins, so where a bone branches, the order of add() calls decides which child
// skin_weights() aims the bone at.
int Rig::first_child(int bone) const {
  for (std::size_t i = 0; i < bones.size(); ++i) {
    if (bones[i].parent == bone) return static_cast<int>(i);
  }
  return -1;
}

void FigureMesh::compute_normals() {
  normals.assign(positions.size(), glm::vec3(0));
  for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
    const glm::vec3 a = positions[indices[t]], b = positions[indices[t + 1]], c = positions[indices[t + 2]];
    // The cross product is left unnormalised: its length is twice the triangle's area, so large
    // triangles weigh more. Only vertices shared by index are smoothed together.
    const glm::vec3 n = glm::cross(b - a, c - a);
    for (int k = 0; k < 3; ++k)
      normals[indices[t + static_cast<std::size_t>(k)]] += n;
  }
  for (glm::vec3& n : normals) {
    const float len = glm::length(n);
    // A vertex without triangles, or with triangles that cancel out, gets an upward normal instead
    // of a division by zero.
    n = len > 1e-12f ? n / len : glm::vec3(0, 1, 0);
  }
}

// The other mesh must not be this one, since its arrays are read while these grow. Normals, uvs
// and skin are joined without padding, so both meshes should have them or neither.
void FigureMesh::append(const FigureMesh& other) {
  const auto base = static_cast<std::uint32_t>(positions.size());
  positions.insert(positions.end(), other.positions.begin(), other.positions.end());
  normals.insert(normals.end(), other.normals.begin(), other.normals.end());
  uvs.insert(uvs.end(), other.uvs.begin(), other.uvs.end());
  skin.insert(skin.end(), other.skin.begin(), other.skin.end());
  for (std::uint32_t i : other.indices)
    indices.push_back(base + i);
  for (const FloatAttribute& f : other.floats) {
    auto it =
        std::find_if(floats.begin(), floats.end(), [&](const FloatAttribute& g) { return g.name == f.name; });
    if (it == floats.end()) {
      // An attribute new to this mesh is zero for the vertices already here: 100 old and 20 new
      // vertices give 100 zeros and then 20 values. The resize at the end does the same for
      // attributes the other mesh lacks.
      floats.push_back({f.name, std::vector<float>(base, 0.0f)});
      it = floats.end() - 1;
    }
    it->values.insert(it->values.end(), f.values.begin(), f.values.end());
  }
  for (FloatAttribute& f : floats)
    f.values.resize(positions.size(), 0.0f);
}

Skin4 skin_weights(const Rig& rig, const std::vector<int>& candidates, glm::vec3 point) {
  struct Pick {
    int bone;
    float w;
  };
  std::vector<Pick> picks;
  for (int b : candidates) {
    const glm::vec3 a = rig.global(b);
    const int child = rig.first_child(b);
    glm::vec3 e;
    if (child >= 0) {
      e = rig.global(child);
    } else {
      const int parent = rig.bones[static_cast<std::size_t>(b)].parent;
      const glm::vec3 dir = parent >= 0 ? a - rig.global(parent) : glm::vec3(0, 1, 0);
      const float len = glm::length(dir);
      // A bone without children has no end point, so it is drawn out 3 units in the direction from
      // its parent.
      e = a + (len > 0 ? dir / len : glm::vec3(0, 1, 0)) * 3.0f;
    }
    const float d = segment_distance(point, a, e);
    // The weight falls with the fourth power of distance, so the nearest bone dominates: 0.94 at
    // distance 1 but 0.06 at distance 2. The constant caps it at 16 on the bone itself, where it
    // would otherwise be infinite.
    picks.push_back({b, 1.0f / (d * d * d * d + 0.0625f)});
  }
  // Stable, so that bones at equal distance keep the order of the candidates and the result is
  // repeatable.
  std::stable_sort(picks.begin(), picks.end(), [](const Pick& x, const Pick& y) { return x.w > y.w; });
  Skin4 out;
  out.weights = glm::vec4(0);
  float sum = 0;
  for (std::size_t k = 0; k < 4 && k < picks.size(); ++k)
    sum += picks[k].w;
  for (std::size_t k = 0; k < 4 && k < picks.size(); ++k) {
    out.joints[k] = static_cast<std::uint16_t>(picks[k].bone);
    out.weights[static_cast<int>(k)] = picks[k].w / sum;
  }
  // Weights far below a percent only blur the file; fold them into the largest.
  float dropped = 0;
  // Slot 0 holds the largest weight after the sort and is skipped. Moving the small ones there
  // keeps the sum at 1: 0.99, 0.007, 0.002, 0.001 becomes 0.993, 0.007, 0, 0.
  for (int k = 1; k < 4; ++k) {
    if (out.weights[k] < 0.004f) {
      dropped += out.weights[k];
      out.weights[k] = 0;
      out.joints[static_cast<std::size_t>(k)] = 0;
    }
  }
  out.weights[0] += dropped;
  return out;
}

// Needs at least two path points, a forward that is not zero, and keys in ascending s, where s is
// the fraction of the path from 0 to 1.
Sweep::Sweep(std::vector<glm::vec3> path, glm::vec3 forward, std::vector<SweepKey> keys, float start_cap,
             float end_cap, float squareness)
    : _path(std::move(path)),
      _forward(glm::normalize(forward)),
      _keys(std::move(keys)),
      _squareness(squareness) {
  assert(_path.size() >= 2 && !_keys.empty());
  _arc.push_back(0);
  for (std::size_t i = 1; i < _path.size(); ++i)
    _arc.push_back(_arc.back() + glm::length(_path[i] - _path[i - 1]));
  _length = _arc.back();
  const SweepKey k0 = key_at(0), k1 = key_at(1);
  // Caps are given relative to the smaller half-width at their end: start_cap 0.5 with fore 3 and
  // side 2 makes a cap 1 unit long.
  _cap0 = start_cap * std::min(k0.fore, k0.side);
  _cap1 = end_cap * std::min(k1.fore, k1.side);
}

SweepKey Sweep::key_at(float s) const {
  if (s <= _keys.front().s) return _keys.front();
  if (s >= _keys.back().s) return _keys.back();
  for (std::size_t i = 1; i < _keys.size(); ++i) {
    if (s <= _keys[i].s) {
      const SweepKey& a = _keys[i - 1];
      const SweepKey& b = _keys[i];
      const float t = (s - a.s) / std::max(b.s - a.s, 1e-6f);
      // Smooth between keys so the outline has no kinks.
      const float w = t * t * (3 - 2 * t);
      return {s, a.fore + (b.fore - a.fore) * w, a.side + (b.side - a.side) * w};
    }
  }
  return _keys.back();
}

glm::vec3 Sweep::centre(float u) const {
  u = std::clamp(u, 0.0f, _length);
  std::size_t i = 1;
  // Finds the path segment that contains u. With points at lengths 0, 10 and 25, u = 12 lies in
  // the second segment at t = 2 / 15. Lengths are those of the straight segments, not of the curve
  // through them.
  while (i + 1 < _arc.size() && _arc[i] < u)
    ++i;
  const float span = std::max(_arc[i] - _arc[i - 1], 1e-6f);
  const float t = (u - _arc[i - 1]) / span;
  const glm::vec3 p1 = _path[i - 1], p2 = _path[i];
  // The end segments lack an outer neighbour, so one is mirrored from the segment itself.
  const glm::vec3 p0 = i >= 2 ? _path[i - 2] : p1 - (p2 - p1);
  const glm::vec3 p3 = i + 1 < _path.size() ? _path[i + 1] : p2 + (p2 - p1);
  return catmull_rom(p0, p1, p2, p3, t);
}

glm::vec3 Sweep::tangent(float u) const {
  const float h = 0.05f;
  // At the ends one sample is clamped, which makes the difference one-sided instead of leaving the
  // path.
  const float a = std::clamp(u - h, 0.0f, _length), b = std::clamp(u + h, 0.0f, _length);
  const glm::vec3 d = centre(b) - centre(a);
  const float len = glm::length(d);
  return len > 1e-9f ? d / len : glm::normalize(_path.back() - _path.front());
}

glm::vec3 Sweep::frame_forward(glm::vec3 t) const {
  // Removes the part of forward that runs along the unit tangent t, leaving a direction across the
  // path. Where the path runs along forward nothing remains, and an axis well away from t takes
  // over.
  glm::vec3 a = _forward - t * glm::dot(_forward, t);
  const float len = glm::length(a);
  if (len < 1e-4f) {
    a = glm::abs(t.y) < 0.9f ? glm::vec3(0, 1, 0) : glm::vec3(0, 0, 1);
    a -= t * glm::dot(a, t);
  }
  return glm::normalize(a);
}

glm::vec3 Sweep::point(float u, float theta) const {
  float at = u, scale = 1, along = 0;
  if (u < 0) {
    // A cap is a quarter turn: as u goes from 0 to -_cap0 the ring shrinks with the cosine and
    // moves out with the sine. With _cap0 = 2 and u = -1 the ring has 0.707 of its size and sits
    // 1.414 before the start; at u = -2 it is a single point.
    const float phi = std::min(-u / std::max(_cap0, 1e-6f), 1.0f) * PI * 0.5f;
    at = 0;
    scale = std::cos(phi);
    along = -_cap0 * std::sin(phi);
  } else if (u > _length) {
    const float phi = std::min((u - _length) / std::max(_cap1, 1e-6f), 1.0f) * PI * 0.5f;
    at = _length;
    scale = std::cos(phi);
    along = _cap1 * std::sin(phi);
  }
  const glm::vec3 t = tangent(at);
  const glm::vec3 a = frame_forward(t);
  // Theta 0 points forward and a quarter turn points along b. For a path going up y with forward
  // on z, b is +x.
  const glm::vec3 b = glm::cross(t, a);
  const SweepKey k = key_at(_length > 0 ? at / _length : 0);
  const float fa = superellipse(std::cos(theta), _squareness),
              fb = superellipse(std::sin(theta), _squareness);
  return centre(at) + t * along + scale * (a * (k.fore * fa) + b * (k.side * fb));
}

glm::vec3 Sweep::normal(float u, float theta) const {
  const float du = 0.02f, dt = 0.002f;
  const float u0 = std::max(u - du, u_min()), u1 = std::min(u + du, u_max());
  const glm::vec3 pu = point(u1, theta) - point(u0, theta);
  const glm::vec3 pt = point(u, theta + dt) - point(u, theta - dt);
  // This order of the factors makes the normal point outwards, and add_sweep_grid winds its
  // triangles to match.
  glm::vec3 n = glm::cross(pt, pu);
  if (glm::length(n) < 1e-7f) {
    // At a pole the ring has shrunk to a point: the normal runs along the path.
    return u < _length * 0.5f ? -tangent(0) : tangent(_length);
  }
  return glm::normalize(n);
}

glm::vec3 Sweep::offset_point(float u, float theta, float outset) const {
  return point(u, theta) + normal(u, theta) * outset;
}

void add_sweep_grid(FigureMesh& mesh, const Sweep& sweep, const SweepGrid& grid,
                    std::vector<glm::vec2>* coords) {
  const int n = grid.segments;
  std::vector<int> ring_start;  // first vertex of each ring
  std::vector<bool> pole;
  for (float u : grid.us) {
    // A ring at either extreme becomes one vertex. The tolerance takes up rounding in the u
    // values.
    const bool is_pole = u <= sweep.u_min() + 1e-4f || u >= sweep.u_max() - 1e-4f;
    ring_start.push_back(mesh.vertex_count());
    pole.push_back(is_pole);
    const int count = is_pole ? 1 : n;
    for (int j = 0; j < count; ++j) {
      const float theta = 2.0f * PI * static_cast<float>(j) / static_cast<float>(n);
      const float extra = grid.extra_outset ? grid.extra_outset(u, theta) : 0.0f;
      mesh.positions.push_back(sweep.offset_point(u, theta, grid.outset + extra));
      mesh.uvs.push_back({static_cast<float>(j) / static_cast<float>(n), u});
      if (coords) coords->push_back({u, theta});
    }
  }
  auto vertex = [&](std::size_t ring, int j) -> std::uint32_t {
    // The angle index wraps, so the last quad of a ring closes on its first vertex.
    return static_cast<std::uint32_t>(ring_start[ring] + (pole[ring] ? 0 : (j % n)));
  };
  auto tri = [&](std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    // Beside a pole two corners of a quad are the same vertex; dropping that triangle leaves a
    // clean fan.
    if (a == b || b == c || a == c) return;
    if (grid.inward) std::swap(b, c);
    mesh.indices.insert(mesh.indices.end(), {a, b, c});
  };
  for (std::size_t i = 0; i + 1 < grid.us.size(); ++i) {
    for (int j = 0; j < n; ++j) {
      const std::uint32_t v00 = vertex(i, j), v01 = vertex(i, j + 1), v10 = vertex(i + 1, j),
                          v11 = vertex(i + 1, j + 1);
      // Counter-clockwise seen from outside as long as grid.us ascends. Normals are not filled in
      // here.
      tri(v00, v01, v10);
      tri(v01, v11, v10);
    }
  }
}

std::vector<float> sweep_us(const Sweep& sweep, float a, float b, float spacing_cm) {
  a = std::max(a, sweep.u_min());
  b = std::min(b, sweep.u_max());
  // The spacing is an upper limit and must be positive: 0 to 10 at 3 gives 4 steps of 2.5, so 5
  // values including both ends.
  const int count = std::max(1, static_cast<int>(std::ceil((b - a) / spacing_cm)));
  std::vector<float> us;
  for (int i = 0; i <= count; ++i)
    us.push_back(a + (b - a) * static_cast<float>(i) / static_cast<float>(count));
  return us;
}

glm::quat euler(float x, float y, float z) {
  // Angles are in radians. The rightmost factor acts first: x, then y, then z, about fixed axes.
  return glm::angleAxis(z, glm::vec3(0, 0, 1)) * glm::angleAxis(y, glm::vec3(0, 1, 0)) *
         glm::angleAxis(x, glm::vec3(1, 0, 0));
}

}  // namespace qavrin::studio
