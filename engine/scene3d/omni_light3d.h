// OmniLight3D: a light that shines every way from the node's place, fading out smoothly at `range` metres,
// on the render layers of its cull mask; it casts no shadow. See render::PointLight for the falloff and for
// how many of them one draw sees.
#pragma once

#include "engine/render/color.h"
#include "engine/render/environment.h"
#include "engine/scene3d/node3d.h"

namespace qv::scene3d {

class OmniLight3D : public Node3D {
 public:
  OmniLight3D() = default;
  explicit OmniLight3D(std::string name) : Node3D(std::move(name)) {}

  // sRGB, as written.
  render::Color color() const { return _color; }
  void set_color(render::Color srgb) { _color = srgb; }
  float energy() const { return _energy; }
  void set_energy(float energy) { _energy = energy; }
  float range() const { return _range; }
  void set_range(float metres) { _range = metres; }
  // The render layers it lights (all by default).
  uint32_t cull_mask() const { return _cull_mask; }
  void set_cull_mask(uint32_t mask) { _cull_mask = mask; }

 private:
  render::Color _color = render::colors::WHITE;
  float _energy = 1.0f;
  float _range = 5.0f;
  uint32_t _cull_mask = render::ALL_LAYERS;
};

}  // namespace qv::scene3d
