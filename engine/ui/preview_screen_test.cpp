// A 3D preview lying in a UI panel: the panel shows through where the world draws nothing, two samples a
// pixel smooth the edges, and a press on the preview reaches the world's handler in the picture's pixels.
// The picture is saved as preview.png in the build folder.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <numbers>

#include "engine/os/test_home.h"
#include "engine/render/canvas.h"
#include "engine/render/primitives.h"
#include "engine/render/render_target.h"
#include "engine/render/window.h"
#include "engine/scene3d/camera3d.h"
#include "engine/scene3d/directional_light3d.h"
#include "engine/scene3d/mesh_instance3d.h"
#include "engine/scene3d/world_environment.h"
#include "engine/ui/color_rect.h"
#include "engine/ui/preview_rect3d.h"
#include "engine/ui/test_ui.h"

namespace qv::ui {
namespace {

using Rgba = std::array<int, 4>;

Rgba pixel(const render::Image& image, int x, int y) {
  const uint8_t* px = image.row(y) + 4 * x;
  return {px[0], px[1], px[2], px[3]};
}

// A red ball in the sun on an otherwise empty world.
struct Ball {
  Node root{"World"};
  Ball() {
    root.add_child(std::make_unique<scene3d::WorldEnvironment>())->environment().ambient_energy = 0.3f;
    auto* sun = root.add_child(std::make_unique<scene3d::DirectionalLight3D>("Sun"));
    (void)sun->set_direction(glm::normalize(glm::vec3(0.3f, -0.6f, -0.7f)));
    auto mesh = render::Mesh::create(
        render::sphere_mesh({.radius = 1.0f, .height = 2.0f, .radial_segments = 32, .rings = 16}));
    auto material = std::make_shared<render::StandardMaterial>();
    material->set_albedo(Color::from_hex("e0242c"));
    auto* ball = root.add_child(std::make_unique<scene3d::MeshInstance3D>("Ball"));
    ball->set_mesh(std::move(*mesh));
    ball->set_material(std::move(material));
    auto* camera = root.add_child(std::make_unique<scene3d::Camera3D>());
    camera->set_position({0, 0, 4.0f});
    camera->set_fov_y(40.0f * std::numbers::pi_v<float> / 180.0f);
  }
};

class PreviewScreenTest : public UiTest {
 protected:
  static void SetUpTestSuite() {
    auto window = render::Window::create(
        {.size = {64, 64}, .vsync = render::Vsync::Off, .visibility = render::WindowVisibility::Hidden});
    ASSERT_TRUE(window.has_value()) << window.error().message;
    _window = std::move(*window);
    auto canvas = render::Canvas::create();
    ASSERT_TRUE(canvas.has_value()) << canvas.error().message;
    _canvas = std::move(*canvas);
  }
  static void TearDownTestSuite() {
    _canvas.reset();
    _window.reset();
  }
  void SetUp() override {
    ASSERT_TRUE(_canvas) << "no GL context";
    ui.set_design_size({360, 240});
    add_full(std::make_unique<ColorRect>(PANEL));
    // Stripes behind the preview, so its transparency shows as stripes through it.
    for (int i = 0; i < 6; ++i) {
      auto* stripe = add(std::make_unique<ColorRect>(STRIPE));
      stripe->set_position({60.0f + 40.0f * static_cast<float>(i), 20});
      stripe->set_size({20, 200});
    }
    preview = add(std::make_unique<PreviewRect3D>());
    preview->set_position({60, 20});
    preview->set_size({240, 200});
    preview->set_world(&ball.root);
  }

  render::Image frame(const char* file) {
    ui.set_target(ui.design_size());
    ui.layout();
    EXPECT_TRUE(preview->render_world().has_value());
    auto target = render::RenderTarget::create(ui.design_size(), render::DepthBuffer::No);
    EXPECT_TRUE(target.has_value());
    if (!target) return {};
    target->bind();
    render::clear(render::colors::BLACK);
    ui.draw(*_canvas);
    if (file) {
      EXPECT_TRUE(target->save_png(qv::os::test_output_path(file)).has_value());
    }
    auto image = target->read_pixels();
    return image ? std::move(*image) : render::Image{};
  }

  // Pixels along the ball's middle row that are neither the panel's stripes nor the ball's flat inside:
  // the blends a smoothed edge is made of.
  static int edge_blends(const render::Image& image) {
    int blends = 0;
    for (int x = 60; x < 300; ++x) {
      Rgba p = pixel(image, x, 120);
      const bool background = (p[0] == 0x3a || p[0] == 0xf0) && std::abs(p[1] - p[0]) < 100;
      // The ball's shades keep green and blue near a sixth of red; a blend with the panel or a stripe does
      // not.
      const bool ball_inside = p[1] < 0.28f * p[0] && p[2] < 0.28f * p[0];
      if (!background && !ball_inside) ++blends;
    }
    return blends;
  }

  static inline const Color PANEL = Color::from_hex("3a2a6b");
  static inline const Color STRIPE = Color::from_hex("f0e060");
  Ball ball;
  PreviewRect3D* preview = nullptr;
  static inline std::unique_ptr<render::Window> _window;
  static inline std::unique_ptr<render::Canvas> _canvas;
};

TEST_F(PreviewScreenTest, ThePanelShowsThroughAndTwoSamplesSmoothTheEdges) {
  render::Image image = frame("preview.png");
  ASSERT_EQ(preview->picture_size(), (render::Vec2i{240, 200}));
  // The preview's corners show the panel and a stripe, untouched.
  EXPECT_EQ(pixel(image, 90, 22), (Rgba{0x3a, 0x2a, 0x6b, 255}));
  EXPECT_EQ(pixel(image, 70, 22), (Rgba{0xf0, 0xe0, 0x60, 255}));
  // The ball's middle is red and opaque.
  Rgba middle = pixel(image, 180, 120);
  EXPECT_GT(middle[0], 100);
  EXPECT_LT(middle[1], 40);
  const int smooth = edge_blends(image);

  preview->set_samples(1);
  const int hard = edge_blends(frame(nullptr));
  // Each edge of the row crosses a stripe or the panel once: one sample leaves no blend there.
  EXPECT_GE(smooth, 2);
  EXPECT_LT(hard, smooth);
}

TEST_F(PreviewScreenTest, AnEmptyOrHiddenPreviewHoldsNoPicture) {
  (void)frame(nullptr);
  ASSERT_NE(preview->picture(), nullptr);
  preview->set_size({0, 200});
  (void)frame(nullptr);
  EXPECT_EQ(preview->picture(), nullptr);
  preview->set_size({240, 200});
  preview->hide();
  render::Image image = frame(nullptr);
  EXPECT_EQ(preview->picture(), nullptr);
  EXPECT_EQ(pixel(image, 170, 120), (Rgba{0x3a, 0x2a, 0x6b, 255}));
}

TEST_F(PreviewScreenTest, PressesReachTheWorldInThePicturesPixels) {
  ui.set_design_size({360, 240});
  ui.set_target({720, 480});  // two target pixels a design pixel: the picture is twice the control
  ui.layout();
  ASSERT_TRUE(preview->render_world().has_value());
  ASSERT_EQ(preview->picture_size(), (render::Vec2i{480, 400}));
  std::vector<glm::vec2> got;
  preview->set_input_handler([&](InputEvent& e) {
    got.push_back({e.x, e.y});
    e.handled = true;
  });
  tap({70, 30});                         // window pixels: design (35, 15), outside the preview
  EXPECT_TRUE(touch({200, 100}, true));  // design (100, 50): 40, 30 into the preview
  ASSERT_EQ(got.size(), 1u);
  EXPECT_FLOAT_EQ(got[0].x, 80.0f);
  EXPECT_FLOAT_EQ(got[0].y, 60.0f);
}

}  // namespace
}  // namespace qv::ui
