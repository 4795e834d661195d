// A picture of every primitive shape in sunlight, saved as primitives.png in the build folder.
#include <gtest/gtest.h>

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "engine/os/test_home.h"
#include "engine/render/primitives.h"
#include "engine/render/window.h"
#include "engine/scene3d/camera3d.h"
#include "engine/scene3d/directional_light3d.h"
#include "engine/scene3d/mesh_instance3d.h"
#include "engine/scene3d/test_scene.h"
#include "engine/scene3d/viewport3d.h"
#include "engine/scene3d/world_environment.h"

namespace qv::scene3d {
namespace {

using render::Color;

// Draws a row of primitive shapes under one sun and checks by pixel that each stands out from the
// sky and is brighter on its sunward side. A table pairs each mesh with two offsets from its
// centre, one lit and one dim. The test turns the table into nodes, renders them, projects both
// offsets through the same camera and compares the pixels found there. The pixel lookup cuts
// coordinates down to whole numbers and does no bounds check, so a point must lie inside the
// image.
const uint8_t* pixel(const render::Image& image, glm::vec2 p) {
  return image.row(static_cast<int>(p.y)) + static_cast<int>(p.x) * 4;
}

// Sums three colour bytes, so the result runs from 0 to 765.
int luminance(const render::Image& image, glm::vec2 p) {
  const uint8_t* px = pixel(image, p);
  return px[0] + px[1] + px[2];
}

// Sums the absolute difference of each channel. The bytes are promoted to int before the
// subtraction, so a negative difference does not wrap. Unlike a difference of luminance, this also
// tells apart two colours of equal brightness.
int distance(const render::Image& image, glm::vec2 a, glm::vec2 b) {
  const uint8_t* p = pixel(image, a);
  const uint8_t* q = pixel(image, b);
  return std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]);
}

TEST(PrimitivesScreen, EveryShapeIsLitFromAboveOnItsOutside) {
  auto window = test_scene::hidden_window();
  ASSERT_TRUE(window.has_value()) << window.error().message;

  Node root("Root");
  // From the upper left and in front, so every round shape is bright on its left and dim on its right.
  ASSERT_TRUE(test_scene::add_sky_and_sun(root, "20242c", 0.15f, glm::vec3(0.7f, -0.6f, -0.4f)).has_value());

  // The offsets are added to a node's position without its rotation, so they run along the world's
  // axes even for the turned box and torus.
  struct Shape {
    const char* name;
    render::MeshData data;
    const char* color;
    glm::vec3 lit;  // from the centre to a point of the surface that faces the sun
    glm::vec3 dim;  // and to one that faces away from it
  };
  // The box turns an edge to the camera: its top is lit, its face towards +x is not.
  std::vector<Shape> shapes;
  // The half size is 0.45, so 0.44 up lies just under the top. After the turn the +x face looks
  // along (0.71, 0, 0.71), and (0.32, 0, 0.32) is about 0.45 out along that line, on the face
  // itself. The sun's direction has a positive dot product with that normal, 0.71 * (0.7 - 0.4),
  // so the face gets no direct light.
  shapes.push_back(
      {"Box", render::box_mesh({.size = {0.9f, 0.9f, 0.9f}}), "e0242c", {0, 0.44f, 0}, {0.32f, 0, 0.32f}});
  // Both points lie inside the ball; what counts is the pixel they project to, where the camera
  // sees the surface in front of them.
  shapes.push_back({"Sphere",
                    render::sphere_mesh({.radius = 0.5f, .height = 1.0f, .radial_segments = 24, .rings = 12}),
                    "f2c5a0",
                    {-0.3f, 0, 0},
                    {0.3f, 0, 0}});
  shapes.push_back(
      {"HalfSphere",
       render::half_sphere_mesh({.radius = 0.5f, .height = 0.5f, .radial_segments = 24, .rings = 8}),
       "d62f3a",
       {-0.3f, 0.1f, 0},
       {0.3f, 0.1f, 0}});
  shapes.push_back({"Capsule",
                    render::capsule_mesh({.radius = 0.3f, .height = 1.2f, .radial_segments = 16, .rings = 6}),
                    "6d7a4a",
                    {-0.18f, 0, 0},
                    {0.18f, 0, 0}});
  shapes.push_back({"Cylinder",
                    render::cylinder_mesh(
                        {.top_radius = 0.4f, .bottom_radius = 0.4f, .height = 1.0f, .radial_segments = 20}),
                    "3f8fdc",
                    {-0.24f, 0, 0},
                    {0.24f, 0, 0}});
  // Halfway up, the cone's radius is 0.25, so offsets of 0.15 still fall on it.
  shapes.push_back(
      {"Cone",
       render::cylinder_mesh({.top_radius = 0, .bottom_radius = 0.5f, .height = 1.0f, .radial_segments = 7}),
       "ffc84a",
       {-0.15f, 0, 0},
       {0.15f, 0, 0}});
  // The tube spans 0.25 to 0.5 from the centre, so 0.45 hits the ring and not the hole. The
  // offsets lie along x, the axis the torus is later turned about, so they stay on the ring.
  shapes.push_back({"Torus",
                    render::torus_mesh({.inner_radius = 0.25f, .outer_radius = 0.5f}),
                    "8a3550",
                    {-0.45f, 0, 0},
                    {0.45f, 0, 0}});

  std::vector<MeshInstance3D*> nodes;
  const float spacing = 1.1f;
  // Centres the row on x = 0: seven shapes have six gaps, so it runs from -3.3 to 3.3.
  const float left = -spacing * static_cast<float>(shapes.size() - 1) / 2;
  for (size_t i = 0; i < shapes.size(); ++i) {
    // Only the mesh data is moved out; the name, colour and offsets of the entry are still read
    // later.
    auto mesh = render::Mesh::create(std::move(shapes[i].data));
    ASSERT_TRUE(mesh.has_value()) << shapes[i].name << ": " << mesh.error().message;
    auto material = std::make_shared<render::StandardMaterial>();
    material->set_albedo(Color::from_hex(shapes[i].color));
    material->set_roughness(0.6f);
    auto* node = root.add_child(std::make_unique<MeshInstance3D>(shapes[i].name));
    node->set_mesh(std::move(*mesh));
    node->set_material(std::move(material));
    node->set_position({left + spacing * static_cast<float>(i), 0.5f, 0});
    nodes.push_back(node);
  }
  // The box turns an edge to the camera, and the torus stands up to face it.
  nodes.front()->set_rotation_y(-std::numbers::pi_v<float> / 4);
  // A quarter turn about x carries the y axis to +z, towards the camera. The first and last nodes
  // are picked by place, so the box must stay first and the torus last in the table.
  nodes.back()->set_rotation(glm::angleAxis(std::numbers::pi_v<float> / 2, glm::vec3(1, 0, 0)));
  auto floor = test_scene::add_mesh(root, "Ground", render::plane_mesh({.size = {12, 4}}), "e8d9b0");
  ASSERT_TRUE(floor.has_value());
  (*floor)->set_position({0, -0.15f, 0});

  auto* camera = root.add_child(std::make_unique<Camera3D>());
  camera->set_position({0, 1.8f, 5.0f});
  camera->set_fov_y(38.0f * std::numbers::pi_v<float> / 180.0f);
  ASSERT_TRUE(camera->look_at({0, 0.45f, 0}).has_value());

  const render::Vec2i size{960, 360};
  auto view = Viewport3D::create(size);
  ASSERT_TRUE(view.has_value()) << view.error().message;
  auto image = test_scene::picture(**view, root, "primitives.png");
  ASSERT_TRUE(image.has_value()) << image.error().message;
  for (size_t i = 0; i < nodes.size(); ++i) {
    SCOPED_TRACE(nodes[i]->name());
    const glm::vec3 c = nodes[i]->position();
    // The size given here must match the viewport's, or the projected points would name the wrong
    // pixels.
    auto lit = camera->project(c + shapes[i].lit, {960.0f, 360.0f});
    auto dim = camera->project(c + shapes[i].dim, {960.0f, 360.0f});
    ASSERT_TRUE(lit && dim);
    // The pixel at (4, 4) stands for the sky, so no shape may reach that corner.
    EXPECT_GT(distance(*image, *dim, {4, 4}), 30)
        << "the shape is drawn over the sky (its outside faces the camera)";
    EXPECT_GT(luminance(*image, *lit), luminance(*image, *dim) + 40)
        << "the side towards the sun is brighter";
  }
}

}  // namespace
}  // namespace qv::scene3d
