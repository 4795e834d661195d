// The island benchmarks' common scene: the ground and the sea of a generated island under one sun, without
// shadows, seen from a follow camera's place over the beach toward the sea.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "engine/core/json.h"
#include "engine/core/node.h"
#include "engine/scene3d/camera3d.h"
#include "engine/scene3d/directional_light3d.h"
#include "engine/scene3d/world_environment.h"
#include "kit/ground_view.h"
#include "kit/sea_view.h"
#include "kit/test_island.h"

namespace qavrin::bench {

// A generated island of n x n samples over size_m metres; null when it does not parse.
inline std::shared_ptr<const Qtrn> island_field(uint16_t n, float size_m) {
  auto field = Qtrn::from_bytes(test_island::make_island(n, size_m).bytes());
  return field ? *field : nullptr;
}

struct TerrainAndSea {
  // False when a shader is missing.
  bool build(std::shared_ptr<const Qtrn> island) {
    field = std::move(island);
    auto* env = world.add_child(std::make_unique<qv::scene3d::WorldEnvironment>());
    env->environment().tone_mapping = qv::render::ToneMapping::Aces;
    auto* sun = world.add_child(std::make_unique<qv::scene3d::DirectionalLight3D>("Sun"));
    (void)sun->set_direction({0.45f, -0.62f, 0.64f});
    if (!ground.build(world, field) || !sea.build(world, field, waves, qv::Json::object())) return false;
    ground.set_fog({0.6f, 0.75f, 0.9f}, 0.0065f);
    sea.set_fog({0.6f, 0.75f, 0.9f}, 0.0065f);
    camera = world.add_child(std::make_unique<qv::scene3d::Camera3D>());
    camera->set_position({30, 4.5f, -20});
    (void)camera->look_at({45, 0, 5});
    return true;
  }

  std::shared_ptr<const Qtrn> field;
  qv::Node world{"World"};
  GroundView ground;
  Waves waves;
  SeaView sea;
  qv::scene3d::Camera3D* camera = nullptr;
};

}  // namespace qavrin::bench
