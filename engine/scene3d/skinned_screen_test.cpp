// A skinned figure walking, caught mid-stride in sunlight with its shadow, saved as skinned_walk.png.
#include <gtest/gtest.h>

#include <glm/geometric.hpp>

#include <memory>
#include <numbers>

#include "engine/os/test_home.h"
#include "engine/render/primitives.h"
#include "engine/render/window.h"
#include "engine/scene3d/bone_attachment3d.h"
#include "engine/scene3d/camera3d.h"
#include "engine/scene3d/directional_light3d.h"
#include "engine/scene3d/test_figure.h"
#include "engine/scene3d/test_scene.h"
#include "engine/scene3d/viewport3d.h"
#include "engine/scene3d/world_environment.h"

namespace qv::scene3d {
namespace {

using render::Color;

const uint8_t* pixel(const render::Image& image, glm::vec2 p) {
  return image.row(static_cast<int>(p.y)) + static_cast<int>(p.x) * 4;
}

int luminance(const render::Image& image, glm::vec2 p) {
  const uint8_t* px = pixel(image, p);
  return px[0] + px[1] + px[2];
}

// The hands and feet are red and nothing else near them is: red well above green and blue.
bool is_hand_red(const render::Image& image, glm::vec2 p) {
  const uint8_t* px = pixel(image, p);
  return px[0] > 90 && px[0] > px[1] * 2 && px[0] > px[2] * 2;
}

TEST(SkinnedScreen, AWalkingFigureBendsItsLimbsAndCastsItsShadow) {
  auto window = test_scene::hidden_window();
  ASSERT_TRUE(window.has_value()) << window.error().message;

  Node root("Root");
  const glm::vec3 sun_travel = glm::normalize(glm::vec3(-0.5f, -0.8f, -0.35f));
  ASSERT_TRUE(test_scene::add_sky_and_sun(root, "9ec7e8", 0.35f, sun_travel, Shadows::On).has_value());
  ASSERT_TRUE(
      test_scene::add_mesh(root, "Ground", render::plane_mesh({.size = {8, 8}}), "e8d9b0").has_value());

  test_figure::Figure figure = test_figure::walking_figure({.segments = 16});
  Skeleton3D* skeleton = figure.skeleton;
  AnimationPlayer* player = figure.player;
  // A cap on the head follows the head bone.
  auto* cap_at = skeleton->add_child(std::make_unique<BoneAttachment3D>("Cap"));
  cap_at->set_bone_name("Head");
  auto* cap = cap_at->add_child(std::make_unique<MeshInstance3D>("CapMesh"));
  auto cap_mesh = render::Mesh::create(render::half_sphere_mesh({.radius = 0.145f, .height = 0.12f}));
  ASSERT_TRUE(cap_mesh.has_value());
  auto cap_material = std::make_shared<render::StandardMaterial>();
  cap_material->set_albedo(Color::from_hex("2a9d5c"));
  cap->set_mesh(std::move(*cap_mesh));
  cap->set_material(std::move(cap_material));
  cap->set_position({0, 0.2f, 0});
  Node3D* figure_root = root.add_child(std::move(figure.root));
  figure_root->set_rotation_y(std::numbers::pi_v<float> / 2);  // walks toward +x, across the picture

  player->set_update_mode(UpdateMode::Manual);
  ASSERT_TRUE(player->play("walk").has_value());
  for (int frame = 0; frame < 15; ++frame)
    player->advance(1.0 / 60);  // a quarter stride: legs apart

  auto* camera = root.add_child(std::make_unique<Camera3D>());
  camera->set_position({0.6f, 1.3f, 3.6f});
  camera->set_fov_y(40.0f * std::numbers::pi_v<float> / 180.0f);
  ASSERT_TRUE(camera->look_at({0.1f, 0.7f, 0}).has_value());

  const render::Vec2i size{720, 540};
  auto view = Viewport3D::create(size);
  ASSERT_TRUE(view.has_value()) << view.error().message;
  auto image = test_scene::picture(**view, root, "skinned_walk.png");
  ASSERT_TRUE(image.has_value()) << image.error().message;
  const glm::vec2 frame_size{720.0f, 540.0f};

  // The near hand and both feet (red, as nothing else is) are drawn where their bones have swung them,
  // not where they hang at rest.
  struct End {
    const char* bone;
    glm::vec4 point;  // in the bone's space
  } ends[] = {{"RightHand", {0, -0.05f, 0, 1}},
              {"LeftFoot", {0, -0.02f, 0.09f, 1}},
              {"RightFoot", {0, -0.02f, 0.09f, 1}}};
  for (const End& end : ends) {
    SCOPED_TRACE(end.bone);
    int b = skeleton->find_bone(end.bone);
    ASSERT_GE(b, 0);
    glm::vec3 posed = glm::vec3(skeleton->bone_world_transform(b) * end.point);
    glm::vec3 rest = glm::vec3(skeleton->global_transform() * skeleton->global_rest(b) * end.point);
    ASSERT_GT(glm::length(posed - rest), 0.08f) << "the clip swings the limbs";
    auto at = camera->project(posed, frame_size);
    auto at_rest = camera->project(rest, frame_size);
    ASSERT_TRUE(at && at_rest);
    EXPECT_TRUE(is_hand_red(*image, *at));
    EXPECT_FALSE(is_hand_red(*image, *at_rest));
  }
  // The cap sits on the posed head.
  auto cap_px = camera->project(cap->global_position() + glm::vec3(0, 0.04f, 0), frame_size);
  ASSERT_TRUE(cap_px.has_value());
  const uint8_t* green = pixel(*image, *cap_px);
  EXPECT_GT(green[1], green[0] + 30);
  // The chest's shadow falls on the ground along the sunlight, darker than open ground.
  int chest = skeleton->find_bone("Chest");
  glm::vec3 c = glm::vec3(skeleton->bone_world_transform(chest)[3]);
  glm::vec3 shade = c + sun_travel * (c.y / -sun_travel.y);
  auto shade_px = camera->project(shade, frame_size);
  auto open_px = camera->project(glm::vec3(1.5f, 0, 1.0f), frame_size);
  ASSERT_TRUE(shade_px && open_px);
  EXPECT_LT(luminance(*image, *shade_px) + 60, luminance(*image, *open_px));
}

}  // namespace
}  // namespace qv::scene3d
