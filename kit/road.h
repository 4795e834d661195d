// Road: the strips laid over runs of path stones of a lava course, instead of separate stones.
//
// A road run is a maximal sequence of consecutive stones of kind "path" whose `seg` equals the run's first
// stone's; a stone of another kind ends it, a path stone of another `seg` ends it and starts the next. Only
// runs of two or more stones get a strip. Every stone of a run but the last is a road body: it lies under the
// strip and is not drawn; the last is drawn as a stone, and the strip ends at its centre.
//
// All inputs are the course's per-stone arrays: centre x, top y, centre z, radius, kind and run id.
// Static functions only.
#pragma once

#include <glm/vec3.hpp>

#include <memory>
#include <string>
#include <vector>

namespace qv::scene3d {
class MeshInstance3D;
}

namespace qavrin::Road {

// The road texture repeats once every TILE_M metres of road length.
inline constexpr float TILE_M = 2.8f;
// Spans shorter than this are skipped by sample() and give no tangent of their own.
inline constexpr float MIN_SPAN_M = 0.0001f;

struct Sample {
  glm::vec3 p{};      // on the run's centre line, at top height
  glm::vec3 t{};      // the planar unit direction of the span it lies on
  glm::vec3 right{};  // (t.z, 0, -t.x): toward the strip's second edge
};

using Kinds = std::vector<std::string>;
using Floats = std::vector<float>;

// Whether stone i is a road body (a path stone whose next stone is a path stone of the same run).
bool is_body(const Kinds& kinds, const Kinds& segs, int i);
// The road runs in course order, each the list of its stone indices (runs of one stone included).
std::vector<std::vector<int>> runs(const Kinds& kinds, const Kinds& segs);

// One mesh of two surfaces for every run of two or more stones: the tops (uv across and along the road,
// colour #9a8274) and the side walls reaching down to `bottom_y` (#4a3428), each in its own plain material
// drawn from both sides. Null when there is no such run. The strip of a run keeps its first stone's radius
// as its half width, begins at that stone's back edge and ends at the run's last centre.
std::unique_ptr<qv::scene3d::MeshInstance3D> build(const Floats& x, const Floats& y, const Floats& z,
                                                   const Floats& r, const Kinds& kinds, const Kinds& segs,
                                                   float bottom_y);

// Points every `step` metres (3D length) along the runs of two or more stones, evenly spaced across the
// joints: the first at the run's first centre, the run's end never. Empty for a step that is not positive.
std::vector<Sample> sample(const Floats& x, const Floats& y, const Floats& z, const Kinds& kinds,
                           const Kinds& segs, float step);

// The planar unit direction from a to b; `fallback` when they share their planar position (coincident
// points, or one straight above the other), so that no tangent is ever NaN.
glm::vec3 planar_dir(glm::vec3 a, glm::vec3 b, glm::vec3 fallback = {0, 0, 1});

}  // namespace qavrin::Road
