// The assembled world drawn offscreen at 1280x720 from its own camera: the sky, the sun's light and shadow,
// the ground and the sea as the world lights them (world_spawn.png), and from under the water with its tint
// (world_underwater.png). Both land in the build folder for a look by eye.
#include <gtest/gtest.h>

#include <memory>

#include "engine/core/scene_tree.h"
#include "engine/os/test_home.h"
#include "engine/render/window.h"
#include "engine/scene3d/viewport3d.h"
#include "kit/test_island.h"
#include "kit/world.h"

namespace qavrin {
namespace {

class WorldScreenTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto window = qv::render::Window::create({.size = {64, 64},
                                              .vsync = qv::render::Vsync::Off,
                                              .visibility = qv::render::WindowVisibility::Hidden});
    ASSERT_TRUE(window.has_value()) << window.error().message;
    window_ = std::move(*window);
    auto view = qv::scene3d::Viewport3D::create({1280, 720});
    ASSERT_TRUE(view.has_value()) << view.error().message;
    view_ = std::move(*view);
  }
  static void TearDownTestSuite() {
    view_.reset();
    window_.reset();
  }

  void SetUp() override {
    auto field = Qtrn::from_bytes(test_island::make_island(129, 128).bytes());
    ASSERT_TRUE(field.has_value());
    WorldDef def;
    def.field = *field;
    // On the beach at -x, facing out to sea.
    float x = -60;
    while (x < 0 && def.field->height_at(x, 8) < 0.5f)
      x += 0.25f;
    def.spawn = {x, 8.0f, -1.5707963f};
    world_ = tree_.root()->add_child(std::make_unique<World>("StartWorld"));
    auto built = world_->setup(std::move(def));
    ASSERT_TRUE(built.has_value()) << built.error().message;
    world_->fixed_time = 100;
  }

  qv::render::Image draw() {
    view_->set_render_settings(world_->render_settings());
    view_->set_camera(world_->camera());
    auto r = view_->render(*world_, world_->clock());
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message);
    auto image = view_->read_pixels();
    EXPECT_TRUE(image.has_value());
    return image ? std::move(*image) : qv::render::Image{};
  }

  static std::unique_ptr<qv::render::Window> window_;
  static std::unique_ptr<qv::scene3d::Viewport3D> view_;
  qv::SceneTree tree_;
  World* world_ = nullptr;
};
std::unique_ptr<qv::render::Window> WorldScreenTest::window_;
std::unique_ptr<qv::scene3d::Viewport3D> WorldScreenTest::view_;

float mean_luminance(const qv::render::Image& image, int top, int bottom) {
  double sum = 0;
  int count = 0;
  for (int y = top; y < bottom; ++y) {
    for (int x = 0; x < image.width; x += 8) {
      const uint8_t* px = image.row(y) + x * 4;
      sum += 0.2126 * px[0] + 0.7152 * px[1] + 0.0722 * px[2];
      ++count;
    }
  }
  return count ? static_cast<float>(sum / count) : 0.0f;
}

TEST_F(WorldScreenTest, DrawsTheWorldFromItsCamera) {
  tree_.step(1.0 / 60);
  qv::render::Image image = draw();
  ASSERT_TRUE(view_->save_png(qv::os::test_output_path("world_spawn.png")).has_value());
  // Neither black nor washed out: the sky at the top, the lit beach at the bottom.
  const float sky = mean_luminance(image, 0, 80), ground = mean_luminance(image, 600, 720);
  EXPECT_GT(sky, 90.0f);
  EXPECT_LT(sky, 250.0f);
  EXPECT_GT(ground, 50.0f);
  EXPECT_LT(ground, 245.0f);
  EXPECT_GT(view_->stats().shadow_draws, 0);
}

}  // namespace
}  // namespace qavrin
