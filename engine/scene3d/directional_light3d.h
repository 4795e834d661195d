// DirectionalLight3D: light from far away (the sun), shining along the node's -z axis; and AmbientLight3D.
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
  // The render layers it lights (all by default).
  uint32_t cull_mask() const { return _cull_mask; }
  void set_cull_mask(uint32_t mask) { _cull_mask = mask; }
  Shadows shadows() const { return _shadows; }
  void set_shadows(Shadows mode) { _shadows = mode; }

  // Turns the node so that it shines along `direction` (world space).
  Result<void> set_direction(glm::vec3 direction);
  render::DirectionalLight light() const {
    return {forward(), _color, _energy, _cull_mask, _shadows == Shadows::On};
  }

 private:
  render::Color _color = render::colors::WHITE;
  float _energy = 1.0f;
  Shadows _shadows = Shadows::Off;
  uint32_t _cull_mask = render::ALL_LAYERS;
};

// AmbientLight3D: light from everywhere alike on the layers of its cull mask, added to the environment's
// ambient light (a soft fill for one layer, say). Where it is does not matter.
class AmbientLight3D : public Node3D {
 public:
  AmbientLight3D() = default;
  explicit AmbientLight3D(std::string name) : Node3D(std::move(name)) {}

  render::Color color() const { return _light.color; }
  void set_color(render::Color srgb) { _light.color = srgb; }
  float energy() const { return _light.energy; }
  void set_energy(float energy) { _light.energy = energy; }
  uint32_t cull_mask() const { return _light.cull_mask; }
  void set_cull_mask(uint32_t mask) { _light.cull_mask = mask; }
  const render::AmbientLight& light() const { return _light; }

 private:
  render::AmbientLight _light;
};

}  // namespace qv::scene3d
