// Camera3D: where a 3D viewport looks from, with a perspective projection.
#pragma once

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>

#include <numbers>
#include <optional>

#include "engine/render/renderer3d.h"
#include "engine/scene3d/node3d.h"

namespace qv::scene3d {

class Camera3D : public Node3D {
 public:
  Camera3D() : Node3D("Camera") {}
  explicit Camera3D(std::string name) : Node3D(std::move(name)) {}

  // Vertical field of view in radians (default 70 degrees).
  float fov_y() const { return _fov_y; }
  void set_fov_y(float radians) { _fov_y = radians; }
  // Distances in metres to the near and far clipping planes (defaults 0.05 and 4000).
  float near() const { return _near; }
  float far() const { return _far; }
  void set_clip(float near, float far) {
    _near = near;
    _far = far;
  }

  // aspect: width / height of the picture. fov_scale widens the vertical field (the tangent of its half
  // angle times it): a picture that shows more of the design's height than the design, as a tall window
  // under a kept width does, sees as much more of the world.
  glm::mat4 projection(float aspect, float fov_scale = 1.0f) const;
  // World to camera space.
  glm::mat4 view() const;
  render::CameraView camera_view(float aspect, float fov_scale = 1.0f) const;

  // Where a world point lands in a picture of `size` pixels, top-left origin; none when it is behind the
  // camera.
  std::optional<glm::vec2> project(glm::vec3 world, glm::vec2 size) const;

 private:
  float _fov_y = 70.0f * std::numbers::pi_v<float> / 180.0f;
  float _near = 0.05f;
  float _far = 4000.0f;
};

}  // namespace qv::scene3d
