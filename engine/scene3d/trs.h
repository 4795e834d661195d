// Trs: a transform kept as its parts (position, rotation, scale; applied scale first, then rotation, then
// position), the form in which bones are posed and animation tracks are sampled, so that poses blend part
// by part (positions and scales mix, rotations slerp) instead of as matrices.
#pragma once

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

namespace qv::scene3d {

struct Trs {
  glm::vec3 position{0.0f};
  glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
  glm::vec3 scale{1.0f};

  glm::mat4 matrix() const;
  // The parts of an affine matrix without shear; a negative determinant puts the mirror into scale.x.
  static Trs from_matrix(const glm::mat4& m);

  friend bool operator==(const Trs&, const Trs&) = default;
};

// Part by part: positions and scales mix linearly, rotations take the shorter slerp. t in [0, 1].
Trs mix(const Trs& a, const Trs& b, float t);

}  // namespace qv::scene3d
