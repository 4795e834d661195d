/*
 * Composes each node's matrix, chains it through the Node3D ancestors and reads world position,
 * facing and visibility from that chain. Nothing is cached, so a setter on any ancestor shows in
 * the next query. look_at runs the other way, from a wanted world rotation back to the stored
 * relative one.
 */
#include "engine/scene3d/node3d.h"

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include <cmath>

namespace qv::scene3d {

namespace {

// Null both at the root and under a plain node, which ends the ancestor walks below at either.
const Node3D* parent_3d(const Node& node) {
  return dynamic_cast<const Node3D*>(node.parent());
}

// The rotation of a transform whose columns may be scaled.
glm::quat rotation_of(const glm::mat4& m) {
  glm::mat3 basis(glm::normalize(glm::vec3(m[0])), glm::normalize(glm::vec3(m[1])),
                  glm::normalize(glm::vec3(m[2])));
  return glm::normalize(glm::quat_cast(basis));
}

}  // namespace

void Node3D::set_rotation_y(float angle) {
  _rotation = glm::angleAxis(angle, glm::vec3(0.0f, 1.0f, 0.0f));
}

glm::mat4 Node3D::transform() const {
  glm::mat4 m = glm::mat4_cast(_rotation);
  m[0] *= _scale.x;
  m[1] *= _scale.y;
  m[2] *= _scale.z;
  m[3] = glm::vec4(_position, 1.0f);
  return m;
}

glm::mat4 Node3D::global_transform() const {
  glm::mat4 m = transform();
  for (const Node3D* p = parent_3d(*this); p; p = parent_3d(*p))
    m = p->transform() * m;
  return m;
}

glm::vec3 Node3D::global_position() const {
  return glm::vec3(global_transform()[3]);
}

glm::vec3 Node3D::forward() const {
  return -glm::normalize(glm::vec3(global_transform()[2]));
}

Result<void> Node3D::look_at(glm::vec3 target, glm::vec3 up) {
  glm::vec3 from = global_position();
  glm::vec3 view = target - from;
  float distance = glm::length(view);
  // Negated so that a NaN distance is refused too.
  if (!(distance > 1e-6f)) return fail("look_at: the target is where the node is");
  float up_length = glm::length(up);
  if (!(up_length > 1e-6f)) return fail("look_at: the up vector is zero");
  glm::vec3 f = view / distance;
  glm::vec3 side = glm::cross(f, up / up_length);
  // Both factors are unit vectors, so this length is the sine of the angle between them.
  if (glm::length(side) < 1e-5f) return fail("look_at: the up vector is parallel to the view");
  glm::vec3 x = glm::normalize(side);
  glm::vec3 y = glm::cross(x, f);
  glm::quat global = glm::normalize(glm::quat_cast(glm::mat3(x, y, -f)));
  const Node3D* parent = parent_3d(*this);
  // World rotation is parent times local, so the parent's inverse goes on the left.
  _rotation =
      parent ? glm::normalize(glm::inverse(rotation_of(parent->global_transform())) * global) : global;
  return {};
}

bool Node3D::is_visible_in_tree() const {
  for (const Node3D* n = this; n; n = parent_3d(*n))
    if (!n->_visible) return false;
  return true;
}

}  // namespace qv::scene3d
