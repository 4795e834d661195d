/*
 * Builds a matrix from the parts and splits one back into them, reading scale from the column
 * lengths.
 */
#include "engine/scene3d/trs.h"

#include <glm/geometric.hpp>
#include <glm/mat3x3.hpp>

namespace qv::scene3d {

glm::mat4 Trs::matrix() const {
  glm::mat4 m = glm::mat4_cast(rotation);
  m[0] *= scale.x;
  m[1] *= scale.y;
  m[2] *= scale.z;
  m[3] = glm::vec4(position, 1.0f);
  return m;
}

Trs Trs::from_matrix(const glm::mat4& m) {
  Trs t;
  t.position = glm::vec3(m[3]);
  glm::vec3 x(m[0]), y(m[1]), z(m[2]);
  t.scale = {glm::length(x), glm::length(y), glm::length(z)};
  // Lengths lose the sign, so the triple product finds a mirror: columns (-2,0,0), (0,1,0),
  // (0,0,1) give -2, scale.x becomes -2 and the basis stays a pure rotation.
  if (glm::dot(glm::cross(x, y), z) < 0.0f) t.scale.x = -t.scale.x;
  glm::mat3 basis(t.scale.x != 0.0f ? x / t.scale.x : glm::vec3(1, 0, 0),
                  t.scale.y != 0.0f ? y / t.scale.y : glm::vec3(0, 1, 0),
                  t.scale.z != 0.0f ? z / t.scale.z : glm::vec3(0, 0, 1));
  t.rotation = glm::normalize(glm::quat_cast(basis));
  return t;
}

Trs mix(const Trs& a, const Trs& b, float t) {
  return {glm::mix(a.position, b.position, t), glm::slerp(a.rotation, b.rotation, t),
          glm::mix(a.scale, b.scale, t)};
}

}  // namespace qv::scene3d
