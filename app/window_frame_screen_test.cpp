// A 3D world in the app's own window (the offscreen driver), drawn through the app's frame with the Shell's
// canvas layers over it: a game open, its world under the exit button. Saved as window-world-<w>x<h>.png in
// the build folder.
#include "app/window_frame.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "engine/os/test_home.h"
#include "engine/render/image.h"
#include "engine/render/render_target.h"
#include "engine/render/window.h"
#include "engine/scene3d/directional_light3d.h"
#include "engine/scene3d/mesh_instance3d.h"
#include "engine/scene3d/world_environment.h"
#include "engine/ui/preview_rect3d.h"
#include "shell/test_shell.h"

namespace qavrin {
namespace {

using qv::render::Color;
using qv::render::Vec2i;
namespace s3 = qv::scene3d;

constexpr const char* BACKGROUND = "2a1448";

// A box of `size` centred on the origin, each face with its own outward normal.
std::shared_ptr<qv::render::Mesh> box(glm::vec3 size) {
  qv::render::MeshData data;
  const glm::vec3 h = size * 0.5f;
  for (int axis = 0; axis < 3; ++axis) {
    for (float side : {-1.0f, 1.0f}) {
      glm::vec3 n(0.0f);
      n[axis] = side;
      glm::vec3 u(0.0f), v(0.0f);
      u[(axis + 1) % 3] = 1.0f;
      v[(axis + 2) % 3] = 1.0f;
      if (side < 0) std::swap(u, v);  // keep the corners counter-clockwise seen from outside
      const auto first = static_cast<uint32_t>(data.positions.size());
      for (glm::vec2 c : {glm::vec2(-1, -1), glm::vec2(1, -1), glm::vec2(1, 1), glm::vec2(-1, 1)}) {
        data.positions.push_back((n + u * c.x + v * c.y) * h);
        data.normals.push_back(n);
      }
      for (uint32_t k : {0u, 1u, 2u, 0u, 2u, 3u})
        data.indices.push_back(first + k);
    }
  }
  return *qv::render::Mesh::create(std::move(data));
}

class WindowFrameTest : public testing_shell::ShellTest {
 protected:
  static void SetUpTestSuite() {
    auto window = qv::render::Window::create({.size = {720, 1280},
                                              .vsync = qv::render::Vsync::Off,
                                              .visibility = qv::render::WindowVisibility::Hidden});
    ASSERT_TRUE(window.has_value()) << window.error().message;
    window_ = std::move(*window);
    auto canvas = qv::render::Canvas::create();
    ASSERT_TRUE(canvas.has_value()) << canvas.error().message;
    canvas_ = std::move(*canvas);
  }
  static void TearDownTestSuite() {
    canvas_.reset();
    window_.reset();
  }
  void SetUp() override { ASSERT_TRUE(window_ && canvas_); }

  // A ground, three boxes, the sun and a camera looking down at them, under a world view of `parent`.
  s3::WorldView3D* add_world(qv::Node& parent) {
    auto* view = parent.add_child(std::make_unique<s3::WorldView3D>());
    fill_world(*view);
    return view;
  }
  static void fill_world(qv::Node& view) {
    auto* env = view.add_child(std::make_unique<s3::WorldEnvironment>());
    env->environment().sky_color = Color::from_hex("7ec0ee");
    env->environment().ambient_energy = 0.35f;
    auto* sun = view.add_child(std::make_unique<s3::DirectionalLight3D>("Sun"));
    EXPECT_TRUE(sun->set_direction({-0.4f, -1.0f, -0.5f}).has_value());
    auto ground_material = std::make_shared<qv::render::StandardMaterial>();
    ground_material->set_albedo(Color::from_hex("5a9e4b"));
    auto* ground = view.add_child(std::make_unique<s3::MeshInstance3D>("Ground"));
    ground->set_mesh(box({40, 0.2f, 40}));
    ground->set_material(ground_material);
    ground->set_position({0, -0.1f, 0});
    const std::array<const char*, 3> colours = {"e05a47", "f2c14e", "4a7fd6"};
    for (int k = 0; k < 3; ++k) {
      auto material = std::make_shared<qv::render::StandardMaterial>();
      material->set_albedo(Color::from_hex(colours[static_cast<std::size_t>(k)]));
      auto* b = view.add_child(std::make_unique<s3::MeshInstance3D>(fmt::format("Box{}", k)));
      b->set_mesh(box({1, 1 + k * 0.5f, 1}));
      b->set_material(material);
      b->set_position({(k - 1) * 1.8f, 0.5f + k * 0.25f, 0});
      b->set_rotation_y(0.4f * static_cast<float>(k));
    }
    auto* camera = view.add_child(std::make_unique<s3::Camera3D>());
    camera->set_position({0, 3, 7});
    EXPECT_TRUE(camera->look_at({0, 0.5f, 0}).has_value());
  }

  // Steps the Shell in a window of `drawable` pixels, draws one frame as the app does into the bottom-left
  // of the real window's back buffer (the offscreen driver keeps the size it was made with) and reads it
  // back.
  qv::render::Image draw_frame(Vec2i drawable, WindowFrame& frame, const std::string& png) {
    window(drawable.x, drawable.y);
    step(2);
    window_->bind_framebuffer();
    ui.set_target(drawable, 1.0f);
    EXPECT_TRUE(frame.draw(*tree.root(), drawable, *canvas_, ui));
    auto image = qv::render::read_framebuffer(0, drawable);
    EXPECT_TRUE(image.has_value());
    if (!png.empty()) {
      auto path = qv::os::test_output_path(png);
      EXPECT_TRUE(qv::render::write_png(*image, path).has_value()) << path;
    }
    return std::move(*image);
  }

  static std::array<int, 3> rgb(const qv::render::Image& image, int x, int y) {
    const uint8_t* p = image.row(y) + x * 4;
    return {p[0], p[1], p[2]};
  }

  static std::unique_ptr<qv::render::Window> window_;
  static std::unique_ptr<qv::render::Canvas> canvas_;
};
std::unique_ptr<qv::render::Window> WindowFrameTest::window_;
std::unique_ptr<qv::render::Canvas> WindowFrameTest::canvas_;

TEST_F(WindowFrameTest, AGamesWorldDrawsUnderTheShellsLayers) {
  start();
  shell->_open_game("upright");
  ASSERT_NE(test_game(), nullptr);
  s3::WorldView3D* view = add_world(*test_game());
  WindowFrame frame(Color::from_hex(BACKGROUND));

  const auto image = draw_frame({720, 1280}, frame, "window-world-720x1280.png");
  EXPECT_EQ(frame.world_views(), 1);
  EXPECT_GT(view->viewport()->stats().draw_calls, 3);
  EXPECT_EQ(rgb(image, 360, 20), (std::array<int, 3>{0x7e, 0xc0, 0xee})) << "the world's sky at the top";
  // The exit button of layer 90 is drawn over the world: its centre is not the sky behind it.
  auto* exit_layer = shell->find_child("ExitLayer", qv::Recursive::No);
  ASSERT_NE(exit_layer, nullptr);
  auto* exit_button = dynamic_cast<qv::ui::Control*>(exit_layer->child(0));
  ASSERT_NE(exit_button, nullptr);
  const qv::render::Rect r = ui.design_to_window(exit_button->global_rect());
  const glm::vec2 at = r.center();
  EXPECT_NE(rgb(image, static_cast<int>(at.x), static_cast<int>(at.y)),
            (std::array<int, 3>{0x7e, 0xc0, 0xee}))
      << "the exit button at " << at.x << "," << at.y;

  // A window wider than the portrait design's aspect: the world fills the design's part (562 pixels wide in
  // the middle), the bars beside it stay background.
  const auto wide = draw_frame({720, 1000}, frame, "window-world-720x1000.png");
  const std::array<int, 3> background{0x2a, 0x14, 0x48};
  EXPECT_EQ(rgb(wide, 40, 500), background) << "the left bar";
  EXPECT_EQ(rgb(wide, 680, 500), background) << "the right bar";
  EXPECT_EQ(rgb(wide, 360, 20), (std::array<int, 3>{0x7e, 0xc0, 0xee}));
  EXPECT_EQ(rgb(wide, 90, 20), (std::array<int, 3>{0x7e, 0xc0, 0xee})) << "just inside the design";

  // Hidden, the world leaves the window to the UI alone.
  view->set_visible(false);
  draw_frame({720, 1280}, frame, "");
  EXPECT_EQ(frame.world_views(), 0);
}

TEST_F(WindowFrameTest, APreviewOnTheHomeShowsItsWorldWithoutBeingAskedTo) {
  start();
  // The world is a plain node, not a world view: only the preview shows it.
  auto* world = tree.root()->add_child(std::make_unique<qv::Node>("PreviewWorld"));
  fill_world(*world);
  auto* preview = home()->add_child(std::make_unique<qv::ui::PreviewRect3D>());
  preview->set_world(world);
  preview->set_transparent_background(false);
  preview->set_position({160, 400});
  preview->set_size({400, 300});
  WindowFrame frame(Color::from_hex(BACKGROUND));

  const auto image = draw_frame({720, 1280}, frame, "window-home-preview-720x1280.png");
  EXPECT_EQ(frame.world_views(), 0);
  EXPECT_EQ(frame.previews_drawn(), 1);
  ASSERT_EQ(preview->picture_size(), (Vec2i{400, 300}));
  const qv::render::Rect r = ui.design_to_window(preview->global_rect());
  EXPECT_EQ(rgb(image, static_cast<int>(r.center().x), static_cast<int>(r.y + 10)),
            (std::array<int, 3>{0x7e, 0xc0, 0xee}))
      << "the preview's sky near its top";
  EXPECT_NE(rgb(image, static_cast<int>(r.center().x), static_cast<int>(r.y + r.height - 10)),
            (std::array<int, 3>{0x7e, 0xc0, 0xee}))
      << "its ground near its bottom";

  // Hidden, it frees its picture and the frame renders nothing for it.
  preview->set_visible(false);
  draw_frame({720, 1280}, frame, "");
  EXPECT_EQ(frame.previews_drawn(), 0);
  EXPECT_EQ(preview->picture(), nullptr);
}

}  // namespace
}  // namespace qavrin
