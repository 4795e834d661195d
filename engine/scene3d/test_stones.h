// For the tests and the benchmarks of instanced drawing: a field of 1,000 small stones on a ground, as one
// instanced draw or as 1,000 nodes of their own, the same stones either way (a fixed seed).
#pragma once

#include <glm/gtc/matrix_transform.hpp>

#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <string>

#include "engine/core/node.h"
#include "engine/render/instance_set.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/srgb.h"
#include "engine/scene3d/camera3d.h"
#include "engine/scene3d/directional_light3d.h"
#include "engine/scene3d/mesh_instance3d.h"
#include "engine/scene3d/world_environment.h"

namespace qv::scene3d::test_stones {

inline constexpr int STONES = 1000;

// A pebble: an icosahedron pushed in and out a little at each corner, its twelve corners shared by the
// faces (smooth normals), as a mesh meant to be drawn by the thousand would be.
inline std::shared_ptr<render::Mesh> stone_mesh() {
  const float t = (1.0f + std::sqrt(5.0f)) / 2.0f;
  const std::array<glm::vec3, 12> corners = {{{-1, t, 0},
                                              {1, t, 0},
                                              {-1, -t, 0},
                                              {1, -t, 0},
                                              {0, -1, t},
                                              {0, 1, t},
                                              {0, -1, -t},
                                              {0, 1, -t},
                                              {t, 0, -1},
                                              {t, 0, 1},
                                              {-t, 0, -1},
                                              {-t, 0, 1}}};
  const std::array<std::array<int, 3>, 20> faces = {
      {{0, 11, 5},  {0, 5, 1},  {0, 1, 7},  {0, 7, 10}, {0, 10, 11}, {1, 5, 9}, {5, 11, 4},
       {11, 10, 2}, {10, 7, 6}, {7, 1, 8},  {3, 9, 4},  {3, 4, 2},   {3, 2, 6}, {3, 6, 8},
       {3, 8, 9},   {4, 9, 5},  {2, 4, 11}, {6, 2, 10}, {8, 6, 7},   {9, 8, 1}}};
  std::array<glm::vec3, 12> bumped{};
  for (std::size_t k = 0; k < corners.size(); ++k)
    bumped[k] = glm::normalize(corners[k]) * (0.85f + 0.3f * static_cast<float>((k * 7) % 5) / 4.0f);
  const glm::vec3 squash(0.5f, 0.3f, 0.4f);
  render::MeshData data;
  for (glm::vec3 p : bumped) {
    data.positions.push_back(p * squash);
    data.normals.push_back(glm::normalize(p / squash));  // the normal of the squashed sphere through p
  }
  for (const auto& f : faces)
    for (int corner : f)
      data.indices.push_back(static_cast<uint32_t>(corner));
  return *render::Mesh::create(std::move(data));
}

// Where stone k lies: on a jittered 40 x 25 grid over 40 m x 25 m, turned and sized at random; its colour
// (linear) a warm or cool grey.
struct Stone {
  glm::mat4 transform;
  glm::vec4 color;
};

inline std::array<Stone, STONES> stones() {
  std::array<Stone, STONES> out{};
  std::mt19937 random(19);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (int k = 0; k < STONES; ++k) {
    const float x = -20.0f + static_cast<float>(k % 40) + unit(random) * 0.6f;
    const float z = -24.0f + static_cast<float>(k / 40) + unit(random) * 0.6f;
    const float size = 0.6f + unit(random) * 0.8f;
    glm::mat4 m = glm::translate(glm::mat4(1.0f), {x, 0.08f * size, z});
    m = glm::rotate(m, unit(random) * 6.2832f, {0, 1, 0});
    m = glm::scale(m, glm::vec3(size));
    const float grey = 0.35f + unit(random) * 0.4f;
    const float warm = unit(random) * 0.12f;
    out[static_cast<std::size_t>(k)] = {
        m, glm::vec4(render::linear_rgb(render::Color{grey + warm, grey, grey - warm, 1.0f}), 1.0f)};
  }
  return out;
}

enum class Drawn { Instanced, Separately, None };

// A ground, the sun, a camera over the field and the stones under `world` (None: the same without them, the
// frame's own cost); returns the camera.
inline Camera3D* build(Node& world, Drawn drawn) {
  auto* env = world.add_child(std::make_unique<WorldEnvironment>());
  env->environment().sky_color = render::Color::from_hex("9fd2f5");
  env->environment().ambient_energy = 0.3f;
  auto* sun = world.add_child(std::make_unique<DirectionalLight3D>("Sun"));
  (void)sun->set_direction({0.35f, -0.8f, -0.5f});
  auto ground_material = std::make_shared<render::StandardMaterial>();
  ground_material->set_albedo(render::Color::from_hex("c9b68a"));
  render::MeshData plane;
  plane.positions = {{-40, 0, -40}, {40, 0, -40}, {40, 0, 40}, {-40, 0, 40}};
  plane.normals.assign(4, {0, 1, 0});
  plane.indices = {0, 2, 1, 0, 3, 2};
  auto* ground = world.add_child(std::make_unique<MeshInstance3D>("Ground"));
  ground->set_mesh(*render::Mesh::create(std::move(plane)));
  ground->set_material(ground_material);

  auto mesh = stone_mesh();
  auto material = std::make_shared<render::StandardMaterial>();
  material->set_roughness(0.7f);
  const auto all = stones();
  if (drawn == Drawn::Instanced) {
    auto set = std::make_shared<render::InstanceSet>();
    set->resize(all.size());
    for (std::size_t k = 0; k < all.size(); ++k) {
      set->set_transform(k, all[k].transform);
      set->set_color(k, all[k].color);
    }
    auto* node = world.add_child(std::make_unique<MeshInstance3D>("Stones"));
    node->set_mesh(mesh);
    node->set_material(material);
    node->set_instances(std::move(set));
  } else if (drawn == Drawn::Separately) {
    // Each stone its own node, and so its own material for its colour, as a world without instancing has.
    auto* parent = world.add_child(std::make_unique<Node>("Stones"));
    for (std::size_t k = 0; k < all.size(); ++k) {
      auto own = material->copy_standard();
      const glm::vec4 c = all[k].color;
      own->set_albedo(render::Color{render::linear_to_srgb(c.r), render::linear_to_srgb(c.g),
                                    render::linear_to_srgb(c.b), 1.0f});
      auto* node = parent->add_child(std::make_unique<MeshInstance3D>("Stone" + std::to_string(k)));
      node->set_mesh(mesh);
      node->set_material(std::move(own));
      // A transform matrix to a node: only the place, the turn about y and the size are ever set above.
      const glm::mat4& m = all[k].transform;
      const float size = glm::length(glm::vec3(m[0]));
      node->set_position(glm::vec3(m[3]));
      node->set_scale(glm::vec3(size));
      node->set_rotation(glm::quat_cast(glm::mat3(m) / size));
    }
  }
  auto* camera = world.add_child(std::make_unique<Camera3D>());
  camera->set_position({0, 9, 14});
  (void)camera->look_at({0, 0, -8});
  return camera;
}

}  // namespace qv::scene3d::test_stones
