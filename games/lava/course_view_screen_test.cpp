// Pictures of the first shipped level's course scene, saved in the build folder: dressed from the studio's
// live assets (the start, the crater with its lava risen), and plain as a device without the live client sees
// it (the crater's stones as columns under a portal).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <numbers>

#include "engine/core/scene_tree.h"
#include "engine/io/files.h"
#include "engine/render/window.h"
#include "engine/scene3d/camera3d.h"
#include "engine/scene3d/test_scene.h"
#include "engine/scene3d/viewport3d.h"
#include "games/lava/course_view.h"
#include "games/lava/test_live_host.h"

namespace qavrin::lava {
namespace {

using qv::scene3d::Camera3D;
using qv::scene3d::Viewport3D;

// The plain sum of red, green and blue, from 0 to 765, without weights for the eye.
int luminance(const qv::render::Image& image, int x, int y) {
  const uint8_t* px = image.row(y) + x * 4;
  return px[0] + px[1] + px[2];
}

// The share of sampled pixels that are lava-bright orange: red well over green over blue.
float orange_share(const qv::render::Image& image) {
  // Looks at every fourth pixel both ways, 240 by 135 samples in a 960 by 540 picture. An empty
  // image would give 0 / 0, so the tests assert a width above zero first.
  int hot = 0, all = 0;
  for (int y = 0; y < image.height; y += 4)
    for (int x = 0; x < image.width; x += 4, ++all) {
      const uint8_t* px = image.row(y) + x * 4;
      // A pixel of (200, 100, 40) counts; (200, 170, 40) does not, as its red is less than 40
      // above its green.
      hot += px[0] > 150 && px[0] > px[1] + 40 && px[1] > px[2] ? 1 : 0;
    }
  return static_cast<float>(hot) / static_cast<float>(all);
}

// Members are destroyed in reverse order, so the host goes first, then the tree with its nodes,
// and the window last. `view` and `camera` are borrowed from the tree, which owns them.
struct Shot {
  std::unique_ptr<qv::render::Window> window;
  qv::SceneTree tree;
  CourseView* view = nullptr;
  Camera3D* camera = nullptr;
  test_live::LiveHost host;

  void build(bool dressed) {
    auto w = qv::scene3d::test_scene::hidden_window();
    ASSERT_TRUE(w) << w.error().message;
    window = std::move(*w);
    auto text =
        qv::io::read_file(std::filesystem::path(std::getenv("QV_BUILD_DIR")) / "studio/pack" / COURSE_PATH);
    ASSERT_TRUE(text);
    auto data = parse_course(*text);
    ASSERT_TRUE(data) << data.error().message;
    qv::Node* root = tree.root();
    auto sun = qv::scene3d::test_scene::add_sky_and_sun(*root, "2b1e2c", 0.25f, {-0.45f, -1.0f, 0.6f});
    ASSERT_TRUE(sun);
    (*sun)->set_energy(0.7f);
    view = root->add_child(std::make_unique<CourseView>());
    // The scene has to be built before the dressings start: without columns or a road strip they
    // return at once.
    ASSERT_TRUE(view->build(data->levels[0], data->lava_y));
    camera = root->add_child(std::make_unique<Camera3D>());
    camera->set_fov_y(60.0f * std::numbers::pi_v<float> / 180.0f);
    view->set_camera(camera);
    Live* live = host.start(*root);
    // Set before the attach calls, so that attach_crater() goes straight to its fallback and the
    // other two return.
    if (!dressed) live->set_offline(true);
    view->attach_crater(live);
    view->attach_rock_stones(live);
    view->attach_road_assets(live);
    // The condition is never true, so the tree runs for the whole half second, in which the
    // started coroutines finish.
    tree.run_until([] { return false; }, 0.5);
  }

  // Uses EXPECT throughout, because ASSERT needs a function that returns nothing. A failed render
  // gives an image of zero width, which the tests check before they read pixels.
  qv::render::Image picture(glm::vec3 from, glm::vec3 at, const char* png) {
    camera->set_position(from);
    EXPECT_TRUE(camera->look_at(at));
    auto vp = Viewport3D::create({960, 540});
    EXPECT_TRUE(vp) << vp.error().message;
    auto image = qv::scene3d::test_scene::picture(**vp, *tree.root(), png);
    EXPECT_TRUE(image) << image.error().message;
    return image ? std::move(*image) : qv::render::Image{};
  }
};

TEST(CourseViewScreen, TheDressedStartRunsUpTheRoadBetweenRocksOverTheLava) {
  Shot s;
  s.build(true);
  ASSERT_TRUE(s.view->crater_loaded());
  ASSERT_FALSE(s.view->rock_nodes.empty());
  ASSERT_FALSE(s.view->road_extras.empty());
  auto image = s.picture({1.5f, 2.6f, -4.5f}, {-4, 0.2f, 16}, "lava_course_start.png");
  ASSERT_GT(image.width, 0);
  EXPECT_GT(orange_share(image), 0.2f) << "the lava fills the foot of the picture";
  EXPECT_GT(luminance(image, 480, 400), 60) << "the road in front of the camera is lit";
}

TEST(CourseViewScreen, TheCratersLavaRisesUpItsLedgesAndTheStonesItReachesGlow) {
  Shot s;
  s.build(true);
  ASSERT_TRUE(s.view->crater_loaded());
  CourseView& v = *s.view;
  // A climber high on the ledges lets the lava rise to a metre under them.
  const int high = 50;
  std::vector<HazardPlayer> climbers = {{v.sx[high], v.sy[high], v.sz[high], true, high, std::nullopt}};
  // Sixty steps of 0.1 s at this rate allow a rise of up to 24 m, so the gap under the climber
  // ends the rise and not the time.
  v.hazard->rate = 4;
  v.hazard->pause_all = false;  // it would hold while the climber stands
  for (int i = 0; i < 60; ++i)
    v.update_hazard(0.1f, climbers);
  // Confirms that the lava has settled before the picture is taken; otherwise the share of orange
  // would depend on how far it had come.
  EXPECT_NEAR(v.hazard->level, v.sy[high] - v.hazard->gap, 1e-3f);
  const CraterPlace& c = *v.crater_place;
  auto image = s.picture({c.cx + 4, c.cy + 42, c.cz - 9}, {c.cx, c.cy + 8, c.cz}, "lava_course_crater.png");
  ASSERT_GT(image.width, 0);
  EXPECT_GT(orange_share(image), 0.02f);
}

TEST(CourseViewScreen, WithoutTheLiveClientTheCratersStonesStandAsColumnsUnderAPortal) {
  Shot s;
  s.build(false);
  // Checked together with the fallback node below, as the picture alone could not tell which form
  // of the crater was drawn.
  ASSERT_FALSE(s.view->crater_loaded());
  ASSERT_NE(s.view->find_child("CraterStones"), nullptr);
  const CraterPlace& c = *s.view->crater_place;
  auto image =
      s.picture({c.cx + 22, c.cy + 16, c.cz - 24}, {c.cx, c.cy + 9, c.cz}, "lava_course_fallback.png");
  ASSERT_GT(image.width, 0);
  EXPECT_GT(orange_share(image), 0.1f);
}

}  // namespace
}  // namespace qavrin::lava
