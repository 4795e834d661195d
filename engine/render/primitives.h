// Primitive shapes as mesh data: the placeholder doll, the shadow blob, discs, cones and debug shapes.
//
//   auto head = Mesh::create(sphere_mesh({.radius = 0.26f, .height = 0.52f, .radial_segments = 24, .rings =
//   12}));
//
// Every shape is centred on the origin with y up (the half sphere and the plane sit on y = 0), in metres.
// Triangles wind counter-clockwise seen from outside, normals are unit length and point outwards, and every
// shape but the plane and an uncapped cylinder is closed. Round shapes repeat the first column of vertices at
// the end so that u runs 0..1 around without a seam; u grows with the angle from +z towards +x, and v runs
// 0 at the top to 1 at the bottom. Segment and ring counts are clamped to what makes a shape (at least 3
// around) and to MAX_SEGMENTS; negative sizes count as 0.
#pragma once

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "engine/render/mesh.h"

namespace qv::render {

inline constexpr int MAX_SEGMENTS = 512;

struct BoxShape {
  glm::vec3 size{1.0f};
};

// On the x-z plane facing +y; u along +x, v along +z. Subdivisions add rows and columns of quads.
struct PlaneShape {
  glm::vec2 size{2.0f};  // x, z
  int subdivide_width = 0;
  int subdivide_depth = 0;
};

// `height` is the extent along y: twice the radius for a round sphere, other values stretch it. `rings` are
// the bands from pole to pole.
struct SphereShape {
  float radius = 0.5f;
  float height = 1.0f;
  int radial_segments = 64;
  int rings = 32;
};

// A dome over a flat base disc on y = 0, reaching up to `height` (the radius for a round one). `rings` are
// the dome's bands from its pole to the base.
struct HalfSphereShape {
  float radius = 0.5f;
  float height = 0.5f;
  int radial_segments = 64;
  int rings = 16;
};

// `height` is the whole length, end to end (at least twice the radius); `rings` are the bands of each
// rounded end, from its pole to the straight part.
struct CapsuleShape {
  float radius = 0.5f;
  float height = 2.0f;
  int radial_segments = 64;
  int rings = 8;
};

// A cylinder, or a cone or a truncated one when the radii differ; a radius of 0 ends in a point. `rings`
// are bands along the height. Without caps it is an open tube.
struct CylinderShape {
  float top_radius = 0.5f;
  float bottom_radius = 0.5f;
  float height = 2.0f;
  int radial_segments = 64;
  int rings = 1;
  bool cap_top = true;
  bool cap_bottom = true;
};

// A ring about the y axis; the tube's centre line runs at the mean of the two radii.
struct TorusShape {
  float inner_radius = 0.5f;
  float outer_radius = 1.0f;
  int rings = 64;          // around the y axis
  int ring_segments = 32;  // around the tube
};

MeshData box_mesh(const BoxShape& shape);
MeshData plane_mesh(const PlaneShape& shape);
MeshData sphere_mesh(const SphereShape& shape);
MeshData half_sphere_mesh(const HalfSphereShape& shape);
MeshData capsule_mesh(const CapsuleShape& shape);
MeshData cylinder_mesh(const CylinderShape& shape);
MeshData torus_mesh(const TorusShape& shape);

}  // namespace qv::render
