// The geometry the studio builds figures from: a rig of named bones, skinned triangle meshes, and sweeps,
// the soft tubes and blobs (a path, a cross-section that changes along it, rounded ends) that bodies,
// garments and hair are made of.
//
// Units are those of the models: centimetres, y up, the figure facing +z with its left side toward +x. Bones
// carry translations only (their rest rotations are the identity), so a clip's rotation of a bone is its turn
// away from the rest pose in its parent's frame.
#pragma once

#include <glm/gtc/quaternion.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qavrin::studio {

struct Bone {
  std::string name;
  int parent = -1;     // a bone before this one, or -1 for the root
  glm::vec3 local{0};  // rest translation from the parent's joint
};

struct Rig {
  std::vector<Bone> bones;  // parents first

  int add(std::string name, std::string_view parent, glm::vec3 global_position);
  int find(std::string_view name) const;  // -1 when missing
  glm::vec3 global(int bone) const;
  // The first bone whose parent is `bone`, or -1.
  int first_child(int bone) const;
};

// Up to four influences per vertex, weights summing to 1.
struct Skin4 {
  std::array<std::uint16_t, 4> joints{0, 0, 0, 0};
  glm::vec4 weights{1, 0, 0, 0};
};

struct FloatAttribute {
  std::string name;  // a custom glTF attribute, "_TRIM" or "_FOOT"
  std::vector<float> values;
};

struct FigureMesh {
  std::vector<glm::vec3> positions;
  std::vector<glm::vec3> normals;
  std::vector<glm::vec2> uvs;
  std::vector<Skin4> skin;  // empty for a mesh that follows no skeleton
  std::vector<std::uint32_t> indices;
  std::vector<FloatAttribute> floats;

  int vertex_count() const { return static_cast<int>(positions.size()); }
  int triangle_count() const { return static_cast<int>(indices.size() / 3); }
  // Area-weighted normals of the triangles around each vertex.
  void compute_normals();
  // Appends `other` (its attributes must be the same kinds as this mesh's).
  void append(const FigureMesh& other);
};

// The weights a point gets from the bones it may follow: the inverse fourth power of its distance to each
// bone's segment (from the bone's joint to its first child's, or a short stub for a bone without children),
// the four largest kept and normalised. Points between two bones thus blend smoothly across the joint.
Skin4 skin_weights(const Rig& rig, const std::vector<int>& candidates, glm::vec3 point);

// A sweep: a path through control points, and along it cross-sections given by keys. A cross-section is a
// superellipse with half-extents `fore` (along the section's forward axis, the reference direction made
// square to the path) and `side` (square to both). Each end may close with a rounded cap as long as the
// end's smaller half-extent times `cap`.
//
// Points are addressed by (u, theta): u is the distance in cm along the path from its start, running from
// -start_cap_length() (the pole of the start cap) to length() + end_cap_length() (the end pole); theta is
// the angle around the section, 0 at the forward axis.
struct SweepKey {
  float s = 0;     // 0 at the path's start, 1 at its end
  float fore = 1;  // cm
  float side = 1;  // cm
};

class Sweep {
 public:
  Sweep(std::vector<glm::vec3> path, glm::vec3 forward, std::vector<SweepKey> keys, float start_cap = 1.0f,
        float end_cap = 1.0f, float squareness = 2.0f);

  float length() const { return _length; }
  float start_cap_length() const { return _cap0; }
  float end_cap_length() const { return _cap1; }
  float u_min() const { return -_cap0; }
  float u_max() const { return _length + _cap1; }

  glm::vec3 point(float u, float theta) const;
  // The outward normal there (from the surface's derivatives; along the path at the poles).
  glm::vec3 normal(float u, float theta) const;
  // The path's centre and direction at distance u along it (clamped to the path).
  glm::vec3 centre(float u) const;
  glm::vec3 tangent(float u) const;
  // Per-point offset of the surface: cross-sections grow by `outset` cm everywhere.
  glm::vec3 offset_point(float u, float theta, float outset) const;

 private:
  SweepKey key_at(float s) const;
  glm::vec3 frame_forward(glm::vec3 t) const;

  std::vector<glm::vec3> _path;
  std::vector<float> _arc;  // distance to each control point
  glm::vec3 _forward;
  std::vector<SweepKey> _keys;
  float _length = 0;
  float _cap0 = 0, _cap1 = 0;
  float _squareness = 2;
};

// A grid of rings over a sweep: `rings` u values (ascending, within u_min..u_max) times `segments` angles.
// A ring at a pole is one vertex. Triangles wind counter-clockwise seen from outside (or from inside with
// `inward`). The u, theta of each vertex are appended to `coords`.
struct SweepGrid {
  std::vector<float> us;
  int segments = 16;
  float outset = 0;                                           // cm added to every cross-section
  bool inward = false;                                        // faces turned toward the sweep's inside
  std::function<float(float u, float theta)> extra_outset{};  // more cm where it gives any
};
void add_sweep_grid(FigureMesh& mesh, const Sweep& sweep, const SweepGrid& grid,
                    std::vector<glm::vec2>* coords = nullptr);

// Evenly spaced u values from a to b inclusive (clamped to the sweep), about spacing_cm apart; on a cap, even
// steps of u are even steps of angle, so the rounded ends keep their shape.
std::vector<float> sweep_us(const Sweep& sweep, float a, float b, float spacing_cm);

// Local rotations from Euler angles in radians about x, then y, then z of the parent's frame
// (q = Rz * Ry * Rx): x swings a limb forward or back, z raises or lowers it sideways.
glm::quat euler(float x, float y, float z);

}  // namespace qavrin::studio
