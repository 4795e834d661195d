// OmniLight3D: a light that shines every way from a point, fading out at `range` metres.
//
// NOTE: the forward renderer lights with directional and ambient lights only; a scene keeps its point lights
// as nodes (their place, colour, energy and range are set and read) until the renderer draws them.
#pragma once

#include "engine/render/color.h"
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

 private:
  render::Color _color = render::colors::WHITE;
  float _energy = 1.0f;
  float _range = 5.0f;
};

}  // namespace qv::scene3d
