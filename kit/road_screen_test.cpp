// The lava plane at each quality with a road strip laid over path stones, saved as lava-road-q<N>.png in
// the build folder.
#include <gtest/gtest.h>

#include <glm/geometric.hpp>

#include <numbers>
#include <string>
#include <vector>

#include "engine/os/args.h"
#include "engine/render/image.h"
#include "engine/scene3d/camera3d.h"
#include "engine/scene3d/test_scene.h"
#include "engine/scene3d/viewport3d.h"
#include "kit/lava_view.h"
#include "kit/road.h"

namespace qavrin {
namespace {

namespace test_scene = qv::scene3d::test_scene;

// Assumes four bytes per pixel and truncates to whole pixels; p must lie inside the image, as
// nothing here checks it.
const uint8_t* pixel(const qv::render::Image& image, glm::vec2 p) {
  return image.row(static_cast<int>(p.y)) + static_cast<int>(p.x) * 4;
}

TEST(LavaRoadScreen, TheLavaGlowsAtEveryQualityUnderARoadOfPathStones) {
  auto window = test_scene::hidden_window();
  ASSERT_TRUE(window.has_value()) << window.error().message;
  std::vector<qv::render::Image> pictures;
  // Each pass builds a fresh scene under its own root, so the saved pictures differ by the quality
  // setting alone.
  for (int q = 0; q <= 2; ++q) {
    SCOPED_TRACE(q);
    // Set before the lava is built, since the quality check below expects the view to have picked
    // it up.
    qv::os::set_user_args(qv::os::Args::parse(std::vector<std::string>{"--lavaq=" + std::to_string(q)}));
    qv::Node root("Root");
    ASSERT_TRUE(test_scene::add_sky_and_sun(root, "3a2a30", 0.3f, {-0.5f, -0.8f, -0.4f}).has_value());
    auto lava = LavaView::build(root, 200, -0.45f);
    ASSERT_TRUE(lava) << lava.error().message;
    EXPECT_EQ((*lava)->quality(), q);
    Road::Floats x{0, 0.5f, 2, 4}, y{0, 0.05f, 0.1f, 0.1f}, z{0, -3, -6, -9}, r{1.3f, 1.3f, 1.3f, 1.3f};
    Road::Kinds kinds{"path", "path", "path", "path"}, segs{"a", "a", "a", "a"};
    // The walls reach down to -0.85, which is 0.4 below the lava plane, so no gap shows under the
    // strip.
    auto road = Road::build(x, y, z, r, kinds, segs, -0.85f);
    ASSERT_TRUE(road);
    root.add_child(std::move(road));
    // The root owns the camera and this pointer only borrows it. The viewport is declared after
    // the root and is therefore destroyed before it.
    auto* camera = root.add_child(std::make_unique<qv::scene3d::Camera3D>());
    camera->set_position({-4, 3.2f, 4});
    camera->set_fov_y(55 * std::numbers::pi_v<float> / 180);
    ASSERT_TRUE(camera->look_at({1, -0.3f, -5}).has_value());
    auto view = qv::scene3d::Viewport3D::create({640, 360});
    ASSERT_TRUE(view.has_value()) << view.error().message;
    (*view)->set_camera(camera);
    auto image = test_scene::picture(**view, root, "lava-road-q" + std::to_string(q) + ".png");
    ASSERT_TRUE(image.has_value()) << image.error().message;

    // The road's middle shows the strip's stone colour; the lava beside it is hot: red over green over blue.
    auto on_road = camera->project({0.5f, 0.05f, -3}, {640, 360});
    // At lava height and well to the side of the strip, whose centres run from x 0 to 4 with a
    // half width of 1.3. The road point above is the second stone's centre.
    auto on_lava = camera->project({-6, -0.45f, -8}, {640, 360});
    ASSERT_TRUE(on_road && on_lava);
    const uint8_t* road_px = pixel(*image, *on_road);
    const uint8_t* lava_px = pixel(*image, *on_lava);
    EXPECT_GT(lava_px[0], lava_px[2] + 30) << "the lava is orange";
    EXPECT_GE(lava_px[1], lava_px[2]);
    // The strip colour 9a8274 has red 154 and blue 116, a difference of 38 before lighting; the
    // bound of 90 leaves room for light and tone.
    EXPECT_LT(std::abs(road_px[0] - road_px[2]), 90) << "the road is a dull stone, not lava";
    pictures.push_back(std::move(*image));
  }
  // The arguments are global to the process, so they are cleared for tests that run later.
  qv::os::set_user_args(qv::os::Args::parse(std::vector<std::string>{}));
  // Counts differing bytes, not pixels, between the lowest and the highest quality tried; both
  // pictures come from the same 640 by 360 view size.
  int differing = 0;
  for (std::size_t i = 0; i < pictures[0].pixels.size(); ++i)
    differing += pictures[0].pixels[i] != pictures[2].pixels[i];
  EXPECT_GT(differing, 1000) << "the qualities draw differently";
}

}  // namespace
}  // namespace qavrin
