#include "engine/scene3d/viewport3d.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "engine/render/window.h"
#include "engine/scene3d/directional_light3d.h"
#include "engine/scene3d/mesh_instance3d.h"
#include "engine/scene3d/world_environment.h"

namespace qv::scene3d {
namespace {

using render::Color;

class Viewport3DTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto window = render::Window::create(
        {.size = {64, 64}, .vsync = render::Vsync::Off, .visibility = render::WindowVisibility::Hidden});
    ASSERT_TRUE(window.has_value()) << window.error().message;
    window_ = std::move(*window);
  }
  static void TearDownTestSuite() { window_.reset(); }
  static std::unique_ptr<render::Window> window_;
};
std::unique_ptr<render::Window> Viewport3DTest::window_;

// A unit quad on the x-y plane facing +z.
std::shared_ptr<render::Mesh> quad() {
  render::MeshData data;
  data.positions = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
  data.normals.assign(4, {0, 0, 1});
  data.indices = {0, 1, 2, 0, 2, 3};
  return *render::Mesh::create(std::move(data));
}

TEST_F(Viewport3DTest, RendersAWorldFromItsCameraToAPng) {
  Node root("Root");
  auto* env = root.add_child(std::make_unique<WorldEnvironment>());
  env->environment().sky_color = Color::from_hex("000000");
  env->environment().ambient_energy = 0.0f;
  auto* sun = root.add_child(std::make_unique<DirectionalLight3D>("Sun"));
  ASSERT_TRUE(sun->set_direction({0, 0, -1}).has_value());
  auto material = std::make_shared<render::StandardMaterial>();
  material->set_albedo(Color::from_hex("ff8000"));
  auto* left = root.add_child(std::make_unique<MeshInstance3D>("Left"));
  left->set_mesh(quad());
  left->set_material(material);
  left->set_position({-2, 0, 0});
  auto* right = root.add_child(std::make_unique<MeshInstance3D>("Right"));
  right->set_mesh(left->mesh());
  right->set_material(material);
  right->set_position({2, 0, 0});
  auto* behind = root.add_child(std::make_unique<MeshInstance3D>("Behind"));
  behind->set_mesh(left->mesh());
  behind->set_material(material);
  behind->set_position({0, 0, 20});
  auto* camera = root.add_child(std::make_unique<Camera3D>());
  camera->set_position({0, 0, 6});

  auto view = Viewport3D::create({160, 90});
  ASSERT_TRUE(view.has_value()) << view.error().message;
  ASSERT_TRUE((*view)->render(root).has_value());
  EXPECT_EQ((*view)->stats().draw_calls, 2);
  EXPECT_EQ((*view)->stats().triangles, 4);
  EXPECT_EQ((*view)->stats().culled, 1);

  auto image = (*view)->read_pixels();
  ASSERT_TRUE(image.has_value());
  auto px = [&](glm::vec3 world) {
    glm::vec2 p = *camera->project(world, {160, 90});
    return image->row(static_cast<int>(p.y))[static_cast<int>(p.x) * 4 + 0];
  };
  // Lit head-on by a white light of energy 1 with linear tone mapping: the albedo comes back as written.
  EXPECT_NEAR(px({-2, 0, 0}), 0xff, 1);
  EXPECT_NEAR(image->row(45)[80 * 4 + 1], 0, 1) << "the sky between the quads";

  right->set_visible(false);
  ASSERT_TRUE((*view)->render(root).has_value());
  EXPECT_EQ((*view)->stats().draw_calls, 1);

  auto path = std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "view.png";
  ASSERT_TRUE((*view)->save_png(path).has_value());
  EXPECT_TRUE(std::filesystem::exists(path));
}

TEST_F(Viewport3DTest, WithoutACameraIsAnErrorValue) {
  Node root("Root");
  auto view = Viewport3D::create({32, 32});
  ASSERT_TRUE(view.has_value());
  auto r = (*view)->render(root);
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().message.find("no camera"), std::string::npos);
}

}  // namespace
}  // namespace qv::scene3d
