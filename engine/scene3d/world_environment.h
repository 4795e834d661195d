// WorldEnvironment: the environment (background, ambient light, fog, tone mapping) a 3D viewport draws its
// world with. A viewport uses the first one it finds in the world.
#pragma once

#include "engine/core/node.h"
#include "engine/render/environment.h"

namespace qv::scene3d {

class WorldEnvironment : public Node {
 public:
  WorldEnvironment() : Node("Env") {}
  explicit WorldEnvironment(std::string name) : Node(std::move(name)) {}

  const render::Environment& environment() const { return _environment; }
  render::Environment& environment() { return _environment; }
  void set_environment(const render::Environment& environment) { _environment = environment; }

 private:
  render::Environment _environment;
};

}  // namespace qv::scene3d
