// DirectionalLight3D: light from far away (the sun), shining along the node's -z axis.
#pragma once

#include "engine/render/environment.h"
#include "engine/scene3d/node3d.h"

namespace qv::scene3d {

enum class Shadows { Off, On };

class DirectionalLight3D : public Node3D {
 public:
  DirectionalLight3D() = default;
  explicit DirectionalLight3D(std::string name) : Node3D(std::move(name)) {}

  // sRGB, as written (the renderer lights in linear).
  render::Color color() const { return _color; }
  void set_color(render::Color srgb) { _color = srgb; }
  float energy() const { return _energy; }
  void set_energy(float energy) { _energy = energy; }
  Shadows shadows() const { return _shadows; }
  void set_shadows(Shadows mode) { _shadows = mode; }

  // Turns the node so that it shines along `direction` (world space).
  Result<void> set_direction(glm::vec3 direction);
  render::DirectionalLight light() const { return {forward(), _color, _energy}; }

 private:
  render::Color _color = render::colors::WHITE;
  float _energy = 1.0f;
  Shadows _shadows = Shadows::Off;
};

}  // namespace qv::scene3d
