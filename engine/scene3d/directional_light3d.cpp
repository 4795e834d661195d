#include "engine/scene3d/directional_light3d.h"

#include <glm/geometric.hpp>

#include <cmath>

namespace qv::scene3d {

Result<void> DirectionalLight3D::set_direction(glm::vec3 direction) {
  // Straight down (or up) has no heading; any horizontal up then serves.
  glm::vec3 up = std::abs(glm::normalize(direction).y) > 0.999f ? glm::vec3(0, 0, -1) : glm::vec3(0, 1, 0);
  return look_at(global_position() + direction, up);
}

}  // namespace qv::scene3d
