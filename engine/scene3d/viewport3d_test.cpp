/*
 * Builds small worlds under a plain node, draws them through a Viewport3D and checks the pixels
 * read back together with the renderer's counts of draw calls, triangles, instances and culled
 * meshes. The tests share one hidden window, made before the first and released after the last,
 * since a viewport needs a current GL context. Each test makes its own nodes and viewport. Where a
 * pixel is probed, the camera's own projection finds it from a world position, so the probes
 * follow the camera and the picture size.
 */
#include "engine/scene3d/viewport3d.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "engine/os/test_home.h"
#include "engine/render/srgb.h"
#include "engine/render/window.h"
#include "engine/scene3d/directional_light3d.h"
#include "engine/scene3d/mesh_instance3d.h"
#include "engine/scene3d/test_stones.h"
#include "engine/scene3d/world_environment.h"
#include "engine/scene3d/world_view3d.h"

namespace qv::scene3d {
namespace {

using render::Color;

// Holds the one window the suite shares. The viewports draw into their own targets, so its 64 by
// 64 pixels put no limit on the pictures, which go up to 1280 by 720 here.
class Viewport3DTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto window = render::Window::create(
        {.size = {64, 64}, .vsync = render::Vsync::Off, .visibility = render::WindowVisibility::Hidden});
    ASSERT_TRUE(window.has_value()) << window.error().message;
    window_ = std::move(*window);
  }
  // Released here rather than when statics are destroyed at program exit, so the context goes
  // while the rest of the program still stands.
  static void TearDownTestSuite() { window_.reset(); }
  static std::unique_ptr<render::Window> window_;
};
// A static member that is not inline needs this definition outside the class. It stays null until
// SetUpTestSuite fills it.
std::unique_ptr<render::Window> Viewport3DTest::window_;

// A unit quad on the x-y plane facing +z.
std::shared_ptr<render::Mesh> quad() {
  render::MeshData data;
  // The corners run from -1 to 1, so the quad is two units wide and high: placed at x = 2 it
  // covers 1 to 3. They go counter-clockwise seen from +z, and the two triangles share the
  // diagonal from corner 0 to corner 2.
  data.positions = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
  data.normals.assign(4, {0, 0, 1});
  data.indices = {0, 1, 2, 0, 2, 3};
  return *render::Mesh::create(std::move(data));
}

TEST_F(Viewport3DTest, RendersAWorldFromItsCameraToAPng) {
  Node root("Root");
  auto* env = root.add_child(std::make_unique<WorldEnvironment>());
  // A black sky and no ambient light leave the sun as the only source, so the expected colours
  // follow from the albedo alone.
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
  // Left and Right are drawn, at two triangles each. Behind stands at z = 20 while the camera at z
  // = 6 looks towards the origin, so it is the one culled.
  EXPECT_EQ((*view)->stats().draw_calls, 2);
  EXPECT_EQ((*view)->stats().triangles, 4);
  EXPECT_EQ((*view)->stats().culled, 1);

  auto image = (*view)->read_pixels();
  ASSERT_TRUE(image.has_value());
  // Gives the red byte of the pixel a world point falls on. The size passed to project must be the
  // viewport's own, or the probe lands elsewhere; a pixel takes four bytes, so column 40 starts at
  // byte 160 of its row.
  auto px = [&](glm::vec3 world) {
    glm::vec2 p = *camera->project(world, {160, 90});
    return image->row(static_cast<int>(p.y))[static_cast<int>(p.x) * 4 + 0];
  };
  // Lit head-on by a white light of energy 1 with linear tone mapping: the albedo comes back as written.
  EXPECT_NEAR(px({-2, 0, 0}), 0xff, 1);
  // Row 45, column 80 is the middle of the 160 by 90 picture, where x = 0 lies in the gap from -1
  // to 1. Offset 1 reads green, which would be near 0x80 if a quad reached that far.
  EXPECT_NEAR(image->row(45)[80 * 4 + 1], 0, 1) << "the sky between the quads";

  right->set_visible(false);
  ASSERT_TRUE((*view)->render(root).has_value());
  EXPECT_EQ((*view)->stats().draw_calls, 1);

  auto path = std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "view.png";
  ASSERT_TRUE((*view)->save_png(path).has_value());
  EXPECT_TRUE(std::filesystem::exists(path));
}

// Two quads side by side as two surfaces of one mesh, each with the mesh's own unlit colour.
TEST_F(Viewport3DTest, EachSurfaceDrawsWithItsOverrideElseTheInstancesElseTheMeshsMaterial) {
  // Makes an unlit material by pasting the colour into the fragment shader: "0.0, 0.0, 1.0"
  // becomes vec4(0.0, 0.0, 1.0, 1.0). Channels of only 0 and 1 keep their value through the sRGB
  // curve, so the test can compare bytes exactly.
  auto flat = [](const char* rgb) {
    auto shader = render::Shader::from_source("flat", std::string(R"(
#ifdef VERTEX
void main() { gl_Position = qv_projection * qv_view * qv_model * vec4(a_position, 1.0); }
#endif
#ifdef FRAGMENT
void main() { frag_color = vec4()") + rgb + R"(, 1.0); }
#endif
)");
    return std::make_shared<render::ShaderMaterial>(shader);
  };
  render::MeshData data;
  data.positions = {{-2, -1, 0}, {0, -1, 0}, {0, 1, 0}, {-2, 1, 0},
                    {0, -1, 0},  {2, -1, 0}, {2, 1, 0}, {0, 1, 0}};
  data.indices = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};
  // Ranges count indices, not vertices or triangles: skin takes indices 0 to 5 (the left quad) and
  // shirt 6 to 11 (the right one). The vertices at x = 0 are listed twice, once for each quad.
  data.surfaces = {{.name = "skin", .first = 0, .count = 6, .material = flat("1.0, 0.0, 0.0")},
                   {.name = "shirt", .first = 6, .count = 6, .material = flat("0.0, 1.0, 0.0")}};
  auto mesh = *render::Mesh::create(std::move(data));

  Node root("Root");
  auto* doll = root.add_child(std::make_unique<MeshInstance3D>("Doll"));
  doll->set_mesh(mesh);
  auto* twin = root.add_child(std::make_unique<MeshInstance3D>("Twin"));
  twin->set_mesh(mesh);
  // From the camera at z = 3 the twin is 53 units away, so its edge at x = 2 appears at a slope of
  // 2/53, about 0.04, while the probes at x = 1 on the doll have 1/3.
  twin->set_position({0, 0, -50});  // far behind, small, and out of the probed pixels
  auto* camera = root.add_child(std::make_unique<Camera3D>());
  camera->set_position({0, 0, 3});
  auto view = *Viewport3D::create({64, 32});
  // Renders afresh on each call, so a material changed between calls shows in the next result. The
  // checks inside are EXPECT because ASSERT returns without a value and cannot stand in a lambda
  // that returns one.
  auto colours = [&] {
    EXPECT_TRUE(view->render(root).has_value());
    auto image = view->read_pixels();
    auto at = [&](glm::vec3 p) {
      glm::vec2 px = *camera->project(p, {64, 32});
      const uint8_t* c = image->row(static_cast<int>(px.y)) + static_cast<int>(px.x) * 4;
      // The bytes are copied out because the image they point into ends with the outer lambda.
      return std::array<int, 3>{c[0], c[1], c[2]};
    };
    return std::array{at({-1, 0, 0}), at({1, 0, 0})};
  };
  using Rgb = std::array<int, 3>;
  EXPECT_EQ(colours(), (std::array{Rgb{255, 0, 0}, Rgb{0, 255, 0}})) << "the mesh's own materials";
  // Two surfaces for each of two instances: sharing a mesh does not merge their draws.
  EXPECT_EQ(view->stats().draw_calls, 4);

  auto blue = flat("0.0, 0.0, 1.0");
  // Surface 1 is the shirt, the right half. The override is kept by the instance, so neither the
  // mesh nor the twin changes.
  doll->set_surface_override_material(1, blue);
  EXPECT_EQ(colours(), (std::array{Rgb{255, 0, 0}, Rgb{0, 0, 255}})) << "only the shirt is overridden";
  EXPECT_EQ(twin->active_material(1), mesh->surface(1).material.get()) << "the twin shares the mesh only";

  doll->set_material(flat("1.0, 1.0, 1.0"));
  EXPECT_EQ(colours(), (std::array{Rgb{255, 255, 255}, Rgb{0, 0, 255}})) << "the override still wins";
  // Null removes the override, and surface 1 falls back to the instance's white material rather
  // than to the mesh's green.
  doll->set_surface_override_material(1, nullptr);
  EXPECT_EQ(colours(), (std::array{Rgb{255, 255, 255}, Rgb{255, 255, 255}}));
}

TEST_F(Viewport3DTest, LightsLightOnlyTheLayersOfTheirCullMask) {
  // A single bit of the layer mask. The doll's layers are set to just this bit, and the fills and
  // the glow carry it as their whole cull mask; the sun and both grounds keep their defaults.
  constexpr uint32_t DOLL = 1u << 1;
  Node root("Root");
  auto* env = root.add_child(std::make_unique<WorldEnvironment>());
  env->environment().sky_color = Color::from_hex("000000");
  env->environment().ambient_energy = 0.0f;
  // Head-on lights, so a patch facing the camera takes each at full strength.
  auto* sun = root.add_child(std::make_unique<DirectionalLight3D>("Sun"));
  ASSERT_TRUE(sun->set_direction({0, 0, -1}).has_value());
  sun->set_energy(0.25f);
  // Four fills at 0.125 add 0.5 to the doll. Together with the sun's 0.25 and the glow's 0.25 that
  // makes exactly 1.0, full white without going over.
  for (int k = 0; k < 4; ++k) {
    auto* fill = root.add_child(std::make_unique<DirectionalLight3D>("Fill"));
    ASSERT_TRUE(fill->set_direction({0, 0, -1}).has_value());
    fill->set_energy(0.125f);
    fill->set_cull_mask(DOLL);
  }
  auto* glow = root.add_child(std::make_unique<AmbientLight3D>("Glow"));
  glow->set_energy(0.25f);
  glow->set_cull_mask(DOLL);
  // One material for both patches: the lights must follow the draw's layers, not the material.
  auto material = std::make_shared<render::StandardMaterial>();
  auto* ground = root.add_child(std::make_unique<MeshInstance3D>("Ground"));
  ground->set_mesh(quad());
  ground->set_material(material);
  ground->set_position({-1.2f, 0, 0});
  auto* doll = root.add_child(std::make_unique<MeshInstance3D>("Doll"));
  doll->set_mesh(ground->mesh());
  doll->set_material(material);
  doll->set_layers(DOLL);
  doll->set_position({1.2f, 0, 0});
  // Drawing a ground on either side of the doll in the tree would reveal lights chosen for the
  // doll staying on for a later draw.
  auto* ground_too = root.add_child(std::make_unique<MeshInstance3D>("GroundToo"));
  ground_too->set_mesh(ground->mesh());
  ground_too->set_material(material);
  ground_too->set_position({3.6f, 0, 0});
  auto* camera = root.add_child(std::make_unique<Camera3D>());
  // Centred on the doll, so the two grounds at -1.2 and 3.6 lie 2.4 units to either side.
  camera->set_position({1.2f, 0, 6});

  auto view = *Viewport3D::create({96, 48});
  ASSERT_TRUE(view->render(root).has_value());
  auto image = view->read_pixels();
  ASSERT_TRUE(image.has_value());
  auto red = [&](glm::vec3 world) {
    glm::vec2 p = *camera->project(world, {96, 48});
    return static_cast<int>(image->row(static_cast<int>(p.y))[static_cast<int>(p.x) * 4]);
  };
  // Turns a linear light sum into the byte expected in the picture; adding 0.5 before the cut
  // rounds to nearest. A sum of 0.25 gives 137 and 1.0 gives 255.
  auto byte = [](float linear) { return static_cast<int>(render::linear_to_srgb(linear) * 255.0f + 0.5f); };
  EXPECT_NEAR(red({-1.2f, 0, 0}), byte(0.25f), 1) << "the ground: the sun alone";
  EXPECT_NEAR(red({1.2f, 0, 0}), byte(0.25f + 0.5f + 0.25f), 1) << "the doll: sun, fills and glow";
  EXPECT_NEAR(red({3.6f, 0, 0}), byte(0.25f), 1) << "a ground drawn after the doll";
}

TEST_F(Viewport3DTest, AZeroSizedViewportDrawsNothingAndHoldsNothing) {
  Node root("Root");
  auto material = std::make_shared<render::StandardMaterial>();
  auto* node = root.add_child(std::make_unique<MeshInstance3D>("Quad"));
  node->set_mesh(quad());
  node->set_material(material);
  root.add_child(std::make_unique<Camera3D>())->set_position({0, 0, 4});

  auto view = Viewport3D::create({0, 0});
  ASSERT_TRUE(view.has_value()) << view.error().message;
  EXPECT_EQ((*view)->texture(), 0u);
  EXPECT_TRUE((*view)->render(root).has_value());
  EXPECT_EQ((*view)->stats().draw_calls, 0);
  ASSERT_TRUE((*view)->resize({32, 16}).has_value());
  EXPECT_NE((*view)->texture(), 0u);
  ASSERT_TRUE((*view)->render(root).has_value());
  EXPECT_EQ((*view)->stats().draw_calls, 1);
  // One zero side is enough to free the target, and the render after it must bring the draw count
  // back from 1 to 0 rather than keep the last picture's.
  ASSERT_TRUE((*view)->resize({0, 16}).has_value()) << "hidden again";
  EXPECT_EQ((*view)->texture(), 0u);
  ASSERT_TRUE((*view)->render(root).has_value());
  EXPECT_EQ((*view)->stats().draw_calls, 0);

  // A world view in a minimised window makes no viewport at all.
  WorldView3D world;
  const render::Vec2i design = render::DESIGN_PORTRAIT;
  for (render::Vec2i drawable : {render::Vec2i{0, 0}, render::Vec2i{720, 0}}) {
    const render::StretchFit fit = render::fit_design(drawable, design, render::StretchAspect::KeepWidth);
    // This view has no camera below it either, yet the call succeeds: it returns before a viewport
    // is made or a camera looked for.
    EXPECT_TRUE(world.draw_in_window(drawable, fit, design).has_value());
    EXPECT_EQ(world.viewport(), nullptr);
  }
}

TEST_F(Viewport3DTest, AThousandInstancedStonesLookAsAThousandSeparateOnes) {
  // Draws the same world in either way of building it. The camera must come from build, as nothing
  // else is added, and the stats are copied out because the viewport that holds them ends with the
  // call.
  auto shoot = [](test_stones::Drawn drawn, render::RenderStats& stats) {
    Node world("World");
    test_stones::build(world, drawn);
    auto view = *Viewport3D::create({1280, 720});
    EXPECT_TRUE(view->render(world).has_value());
    stats = view->stats();
    return *view->read_pixels();
  };
  render::RenderStats instanced{}, separate{};
  const render::Image one = shoot(test_stones::Drawn::Instanced, instanced);
  const render::Image many = shoot(test_stones::Drawn::Separately, separate);
  // Written before the comparisons, so the picture is there to look at when one of them fails.
  ASSERT_TRUE(render::write_png(one, qv::os::test_output_path("stones-1000.png")).has_value());

  EXPECT_EQ(instanced.draw_calls, 2) << "the ground and every stone in one";
  EXPECT_EQ(instanced.instances, test_stones::STONES);
  EXPECT_GT(separate.draw_calls, 500) << "the stones in sight, one by one";
  // Two triangles for the ground and 20 for each stone. The instanced draw counts every stone, in
  // sight or not, while the separate ones are culled singly.
  EXPECT_EQ(instanced.triangles, 2 + 20 * test_stones::STONES);
  // The same stones: every pixel alike but for rounding.
  int differ = 0;
  for (int y = 0; y < one.height; ++y)
    for (int x = 0; x < one.width * 4; ++x)
      differ += std::abs(one.row(y)[x] - many.row(y)[x]) > 2;
  // The count is of channels, not pixels: at 1280 by 720 fewer than 921 of the 3,686,400 bytes may
  // differ by more than 2.
  EXPECT_LT(differ, one.width * one.height / 1000) << differ << " channels differ";
}

TEST_F(Viewport3DTest, WithoutACameraIsAnErrorValue) {
  Node root("Root");
  auto view = Viewport3D::create({32, 32});
  ASSERT_TRUE(view.has_value());
  auto r = (*view)->render(root);
  // Must stop the test here, since error() may only be read from a result that holds no value.
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().message.find("no camera"), std::string::npos);
}

}  // namespace
}  // namespace qv::scene3d
