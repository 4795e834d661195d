/*
 * Derives the view from the node's global transform and the projection from its lens settings;
 * project() runs a point through both.
 */
#include "engine/scene3d/camera3d.h"

#include <glm/gtc/matrix_transform.hpp>
#include <glm/matrix.hpp>

#include <cmath>

namespace qv::scene3d {

glm::mat4 Camera3D::projection(float aspect, float fov_scale) const {
  float fov = _fov_y;
  // The visible height grows with the tangent, not the angle: 90 degrees at scale 2 becomes about
  // 127, not 180.
  if (fov_scale > 0.0f && fov_scale != 1.0f) fov = 2.0f * std::atan(std::tan(_fov_y * 0.5f) * fov_scale);
  return glm::perspective(fov, aspect > 0 ? aspect : 1.0f, _near, _far);
}

glm::mat4 Camera3D::view() const {
  return glm::inverse(global_transform());
}

render::CameraView Camera3D::camera_view(float aspect, float fov_scale) const {
  glm::mat4 world = global_transform();
  return {glm::inverse(world), projection(aspect, fov_scale), glm::vec3(world[3])};
}

std::optional<glm::vec2> Camera3D::project(glm::vec3 world, glm::vec2 size) const {
  glm::vec4 clip = projection(size.x / size.y) * view() * glm::vec4(world, 1.0f);
  if (clip.w <= 0.0f) return std::nullopt;
  glm::vec2 ndc = glm::vec2(clip) / clip.w;
  // Pixel rows count downwards, so y is flipped: ndc y 0.5 in a 200-pixel height lands on row 50.
  return glm::vec2((ndc.x * 0.5f + 0.5f) * size.x, (0.5f - ndc.y * 0.5f) * size.y);
}

}  // namespace qv::scene3d
