// The imported two-bone arm drawn skinned in sunlight, its elbow bent by the file's own clip, with a KTX2
// texture that brings its own mipmap levels; saved as gltf_arm.png.
#include <gtest/gtest.h>

#include <glm/geometric.hpp>

#include <cstdint>
#include <memory>
#include <numbers>
#include <vector>

#include "engine/io/test_gltf.h"
#include "engine/os/test_home.h"
#include "engine/render/primitives.h"
#include "engine/render/window.h"
#include "engine/scene3d/animation_player.h"
#include "engine/scene3d/camera3d.h"
#include "engine/scene3d/directional_light3d.h"
#include "engine/scene3d/gltf_scene.h"
#include "engine/scene3d/mesh_instance3d.h"
#include "engine/scene3d/test_scene.h"
#include "engine/scene3d/viewport3d.h"
#include "engine/scene3d/world_environment.h"

namespace qv::scene3d {
namespace {

using render::Color;

void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A 4×4 RGBA8 KTX2 texture with its 2×2 level, near white: a chain that stops short of 1×1, which the sampler
// takes as complete only when told where it ends; an incomplete texture would draw the arm black.
std::vector<uint8_t> white_ktx2() {
  std::vector<uint8_t> out = {0xAB, 'K', 'T', 'X', ' ', '2', '0', 0xBB, '\r', '\n', 0x1A, '\n'};
  for (uint32_t v : {37u, 1u, 4u, 4u, 0u, 0u, 1u, 2u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u})
    put32(out, v);
  const uint32_t sizes[] = {64, 16};
  uint32_t at = 80 + 2 * 24;
  for (uint32_t size : sizes) {
    for (uint32_t v : {at, 0u, size, 0u, size, 0u})
      put32(out, v);
    at += size;
  }
  for (uint32_t size : sizes)
    out.insert(out.end(), size, 240);
  return out;
}

const uint8_t* pixel(const render::Image& image, glm::vec2 p) {
  return image.row(static_cast<int>(p.y)) + static_cast<int>(p.x) * 4;
}

bool is_arm_red(const render::Image& image, glm::vec2 p) {
  const uint8_t* px = pixel(image, p);
  return px[0] > 80 && px[0] > px[1] + 50 && px[0] > px[2] + 50;  // the sleeve's salmon, lit or shaded
}

TEST(GltfScreen, TheImportedArmBendsAtItsElbowInTheSun) {
  auto window = test_scene::hidden_window();
  ASSERT_TRUE(window.has_value()) << window.error().message;

  Node root("Root");
  ASSERT_TRUE(test_scene::add_sky_and_sun(root, "9ec7e8", 0.4f, glm::vec3(-0.3f, -0.8f, -0.5f), Shadows::On)
                  .has_value());
  ASSERT_TRUE(
      test_scene::add_mesh(root, "Ground", render::plane_mesh({.size = {8, 8}}), "e8d9b0").has_value());

  io::test::ArmOptions options{.albedo_image = white_ktx2(), .albedo_mime = "image/ktx2"};
  auto imported = import_gltf(io::test::write_glb(io::test::two_bone_arm(options)));
  ASSERT_TRUE(imported) << imported.error().message;
  auto* player = dynamic_cast<AnimationPlayer*>(imported->root->find_child("AnimationPlayer"));
  auto* skeleton = dynamic_cast<Skeleton3D*>(imported->root->get_node("Armature/Skeleton"));
  ASSERT_TRUE(player && skeleton);
  Node3D* arm = root.add_child(std::move(imported->root));
  arm->set_position({0.3f, 0.2f, 0});
  player->set_update_mode(UpdateMode::Manual);
  ASSERT_TRUE(player->play("wave"));
  player->seek(0.5f);  // the forearm turned a quarter about z: it points along -x

  auto* camera = root.add_child(std::make_unique<Camera3D>());
  camera->set_position({0.0f, 1.4f, 4.2f});
  camera->set_fov_y(45.0f * std::numbers::pi_v<float> / 180.0f);
  ASSERT_TRUE(camera->look_at({-0.2f, 1.0f, 0}).has_value());

  const render::Vec2i size{640, 480};
  auto view = Viewport3D::create(size);
  ASSERT_TRUE(view.has_value()) << view.error().message;
  auto image = test_scene::picture(**view, root, "gltf_arm.png");
  ASSERT_TRUE(image.has_value()) << image.error().message;
  const glm::vec2 frame{640.0f, 480.0f};

  // The upper arm stands, the forearm lies along -x from the elbow; where the forearm hung at rest is sky.
  const glm::mat4 to_world = skeleton->global_transform();
  struct Probe {
    const char* what;
    glm::vec3 local;  // skeleton space, on the arm's front face
    bool red;
  } probes[] = {
      {"upper arm", {0.0f, 0.5f, 0.1f}, true},
      {"forearm, posed", {-0.6f, 1.0f, 0.1f}, true},
      {"forearm at rest", {0.0f, 1.7f, 0.1f}, false},
  };
  for (const Probe& p : probes) {
    auto at = camera->project(glm::vec3(to_world * glm::vec4(p.local, 1.0f)), frame);
    ASSERT_TRUE(at.has_value()) << p.what;
    EXPECT_EQ(is_arm_red(*image, *at), p.red) << p.what;
  }
}

}  // namespace
}  // namespace qv::scene3d
