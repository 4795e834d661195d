// Node3D: a node with a place in 3D space, and the base of everything the 3D renderer draws or looks from.
//
// Its transform (position, rotation, scale; applied scale first, then rotation, then position) is relative
// to the nearest ancestor that is a Node3D; under any other node it is a world transform, so a 3D world can
// hang under a plain node. Hiding a node hides everything below it. World space is in metres with +y up;
// a node looks along its own -z.
#pragma once

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include <string>

#include "engine/core/error.h"
#include "engine/core/node.h"

namespace qv::scene3d {

class Node3D : public Node {
 public:
  Node3D() = default;
  explicit Node3D(std::string name) : Node(std::move(name)) {}

  glm::vec3 position() const { return _position; }
  void set_position(glm::vec3 position) { _position = position; }
  glm::quat rotation() const { return _rotation; }
  void set_rotation(glm::quat rotation) { _rotation = glm::normalize(rotation); }
  // Sets the rotation to `angle` radians about +y (a heading: 0 looks along -z, the node's own forward).
  void set_rotation_y(float angle);
  glm::vec3 scale() const { return _scale; }
  void set_scale(glm::vec3 scale) { _scale = scale; }

  // Relative to the nearest Node3D ancestor. A node that follows something else (a bone) overrides it.
  virtual glm::mat4 transform() const;
  // In the world: the transforms of this node and of its Node3D ancestors, up to the first that is not one.
  glm::mat4 global_transform() const;
  glm::vec3 global_position() const;
  // The world direction of the node's -z axis (unit).
  glm::vec3 forward() const;

  // Turns the node so that its -z axis points at `target` and its +y leans toward `up` (both in world
  // space); the position stays. Refuses a target at the node's own place and an `up` parallel to the view,
  // which leave the turn undefined; the rotation is then unchanged.
  Result<void> look_at(glm::vec3 target, glm::vec3 up = {0.0f, 1.0f, 0.0f});

  bool is_visible() const { return _visible; }
  void set_visible(bool visible) { _visible = visible; }
  // Visible itself and every Node3D ancestor visible.
  bool is_visible_in_tree() const;

 private:
  glm::vec3 _position{0.0f};
  glm::quat _rotation{1.0f, 0.0f, 0.0f, 0.0f};
  glm::vec3 _scale{1.0f};
  bool _visible = true;
};

}  // namespace qv::scene3d
