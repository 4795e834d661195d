// The ground and the sea of a generated island, drawn offscreen at 1280x720 from above and from the shore.
// The pictures land in the build folder (island_above.png, island_shore.png and island_shore_later.png,
// half a second on) for a look by eye: chunks meet
// without cracks, wet sand darkens near the water, footprints show, the sea moves and loops.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "engine/os/test_home.h"
#include "engine/render/srgb.h"
#include "engine/render/window.h"
#include "engine/scene3d/camera3d.h"
#include "engine/scene3d/directional_light3d.h"
#include "engine/scene3d/viewport3d.h"
#include "engine/scene3d/world_environment.h"
#include "kit/ground_view.h"
#include "kit/sea_params.h"
#include "kit/sea_view.h"
#include "kit/test_island.h"
#include "kit/test_view3d.h"

namespace qavrin {
namespace {

using qv::render::Color;
using qv::scene3d::Camera3D;

const glm::vec3 SUN_DIR = glm::normalize(glm::vec3(-0.45f, 0.62f, -0.64f));  // toward the sun
constexpr glm::vec2 SIZE{1280, 720};

// A sea description as a live sea asset would send it: the default waves' budgets, a swash that loops.
constexpr const char* SEA_DESCRIPTION = R"({"v": 1, "foam": 1.2, "ripple": 1, "caustics": 1.2,
    "swash": {"spread": 2, "periodS": 7.5, "m": 0.08}})";

class IslandScreenTest : public View3DScreenTest {
 protected:
  void SetUp() override {
    island_ = test_island::make_island(129, 128);
    auto field = Qtrn::from_bytes(island_.bytes());
    ASSERT_TRUE(field.has_value()) << field.error().message;
    field_ = *field;

    auto* env = world_.add_child(std::make_unique<qv::scene3d::WorldEnvironment>());
    qv::render::Environment& e = env->environment();
    e.sky_color = Color::from_hex("9fd2f5");
    e.ambient_color = Color::from_hex("b4cfe6");
    e.ambient_energy = 0.3f;
    e.tone_mapping = qv::render::ToneMapping::Aces;
    e.exposure = 0.95f;
    e.white = 6.0f;
    auto* sun = world_.add_child(std::make_unique<qv::scene3d::DirectionalLight3D>("Sun"));
    ASSERT_TRUE(sun->set_direction(-SUN_DIR).has_value());
    sun->set_color(Color::from_hex("ffe9c4"));
    sun->set_energy(1.25f);

    ASSERT_TRUE(ground_.build(world_, field_).has_value());
    glm::vec3 horizon = qv::render::linear_rgb(Color::from_hex("cfe6f5"));
    ground_.set_materials({}, {});
    ground_.set_fog(horizon, 0.0065f);

    auto description = SeaParams::parse(qv::Json::parse(SEA_DESCRIPTION));
    ASSERT_EQ(description["ok"], true) << description.dump();
    waves_.set_waves(description["waves"]);
    auto built = sea_.build(world_, field_, waves_, description["look"]);
    ASSERT_TRUE(built.has_value()) << built.error().message;
    sea_.set_fog(horizon, 0.0065f);
    sea_.set_sun(SUN_DIR);
    sea_.set_edge_fade(EdgeFade::On);

    above_ = world_.add_child(std::make_unique<Camera3D>("Above"));
    above_->set_position({-50, 44, -56});
    ASSERT_TRUE(above_->look_at({6, -4, 6}).has_value());

    // The beach at +x, a little beside the painted wet patch: where the sand meets the water.
    beach_x_ = 0;
    for (float x = 20; x < 64; x += 0.25f) {
      if (field_->height_at(x, BEACH_Z) < 0.0f) {
        beach_x_ = x;
        break;
      }
    }
    ASSERT_GT(beach_x_, 20.0f);
    shore_ = world_.add_child(std::make_unique<Camera3D>("Shore"));
    float ground_y = field_->height_at(beach_x_ - 4.0f, BEACH_Z - 6.0f);
    shore_->set_position({beach_x_ - 4.0f, ground_y + 1.6f, BEACH_Z - 6.0f});
    ASSERT_TRUE(shore_->look_at({beach_x_ + 1.5f, 0.0f, BEACH_Z + 3.0f}).has_value());
  }

  // Draws the world from `camera` at world time t and returns the picture.
  qv::render::Image draw(Camera3D* camera, double t) {
    sea_.update(t, camera->global_position());
    ground_.flush_imprints({beach_x_ - 2.0f, BEACH_Z}, t);
    view_->set_camera(camera);
    auto r = view_->render(world_);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message);
    auto image = view_->read_pixels();
    EXPECT_TRUE(image.has_value());
    return image ? std::move(*image) : qv::render::Image{};
  }

  // Mean luminance (0..255) of the 5x5 pixels around where `world` lands.
  static float luminance_at(const qv::render::Image& image, const Camera3D& camera, glm::vec3 world) {
    auto p = camera.project(world, SIZE);
    EXPECT_TRUE(p.has_value());
    float sum = 0;
    for (int dy = -2; dy <= 2; ++dy) {
      for (int dx = -2; dx <= 2; ++dx) {
        const uint8_t* px = image.row(static_cast<int>(p->y) + dy) + (static_cast<int>(p->x) + dx) * 4;
        sum += 0.2126f * px[0] + 0.7152f * px[1] + 0.0722f * px[2];
      }
    }
    return sum / 25;
  }

  // Pixels whose colour differs by more than `by` levels in any channel, over rows [top, bottom).
  static int differing(const qv::render::Image& a, const qv::render::Image& b, int top, int bottom, int by) {
    int count = 0;
    for (int y = top; y < bottom; ++y) {
      for (int x = 0; x < a.width * 4; x += 4) {
        for (int c = 0; c < 3; ++c) {
          if (std::abs(a.row(y)[x + c] - b.row(y)[x + c]) > by) {
            ++count;
            break;
          }
        }
      }
    }
    return count;
  }

  static constexpr float BEACH_Z = 14.0f;
  test_island::QtrnFile island_;
  std::shared_ptr<const Qtrn> field_;
  qv::Node world_{"World"};
  GroundView ground_;
  Waves waves_;
  SeaView sea_;
  Camera3D* above_ = nullptr;
  Camera3D* shore_ = nullptr;
  float beach_x_ = 0;
};

TEST_F(IslandScreenTest, DrawsTheIslandFromAboveWithWetSandDarkerNearTheWater) {
  qv::render::Image image = draw(above_, 100.0);
  ASSERT_TRUE(view_->save_png(qv::os::test_output_path("island_above.png")).has_value());
  const auto& stats = view_->stats();
  EXPECT_EQ(stats.draw_calls, ground_.chunk_count() + 1 - stats.culled);
  EXPECT_GT(stats.triangles, 14112);

  // Painted wet sand against dry sand at the same height on the same beach.
  float h = 0.6f;
  auto on_beach = [&](float z) {
    for (float x = -20; x > -64; x -= 0.1f)
      if (field_->height_at(x, z) < h) return glm::vec3(x, h, z);
    return glm::vec3(0.0f);
  };
  glm::vec3 wet = on_beach(0.0f), dry = on_beach(16.0f);
  ASSERT_GT(field_->wet_weight(wet.x, wet.z), 0.9f);
  ASSERT_LT(field_->wet_weight(dry.x, dry.z), 0.1f);
  // Tone mapping and fog narrow the gap the albedos leave; it stays plain to see.
  EXPECT_LT(luminance_at(image, *above_, wet), luminance_at(image, *above_, dry) - 12.0f);
  // From the patch out across its side the sand brightens over metres, never in one step at a border.
  float before = luminance_at(image, *above_, wet), largest = 0.0f;
  for (float z = 0.5f; z <= 16.0f; z += 0.5f) {
    const float here = luminance_at(image, *above_, on_beach(z));
    largest = std::max(largest, std::abs(here - before));
    before = here;
  }
  EXPECT_LT(largest, 6.0f) << "the wet patch ends at a hard edge";
}

TEST_F(IslandScreenTest, ShoreShowsASeaThatMovesAndLoopsAndFootprints) {
  const double t = 100.0;
  qv::render::Image before = draw(shore_, t);
  qv::render::Image looped = draw(shore_, t + 600.0);
  EXPECT_EQ(differing(before, looped, 0, 720, 1), 0) << "the sea repeats every 600 s";

  // A line of steps along the beach, left and right of the path, facing +z.
  glm::vec2 start{beach_x_ - 2.2f, BEACH_Z - 3.5f};
  for (int step = 0; step < 12; ++step) {
    float side = step % 2 ? 0.09f : -0.09f;
    ground_.stamp_foot(start.x + side, start.y + step * 0.36f, 0.0f, 0.85f, t - 12 + step);
  }
  qv::render::Image printed = draw(shore_, t);
  ASSERT_TRUE(view_->save_png(qv::os::test_output_path("island_shore.png")).has_value());
  // The prints change the ground around them, and nothing far from them.
  auto middle = shore_->project({start.x, field_->height_at(start.x, start.y + 2.0f), start.y + 2.0f}, SIZE);
  ASSERT_TRUE(middle.has_value());
  int top = std::max(0, static_cast<int>(middle->y) - 120),
      bottom = std::min(720, static_cast<int>(middle->y) + 120);
  int near = differing(before, printed, top, bottom, 4);
  EXPECT_GT(near, 400);
  EXPECT_EQ(differing(before, printed, 0, 720, 4), near);

  qv::render::Image later = draw(shore_, t + 0.5);
  ASSERT_TRUE(view_->save_png(qv::os::test_output_path("island_shore_later.png")).has_value());
  EXPECT_GT(differing(printed, later, 0, 720, 4), 5000) << "the waves move in half a second";
}

TEST_F(IslandScreenTest, SeaFarAboveZeroIsStillDrawn) {
  // The same island lifted 200 m: the sea's culling box must rise with it.
  island_.h_min += 200;
  island_.h_max += 200;
  island_.sea += 200;
  auto field = *Qtrn::from_bytes(island_.bytes());
  qv::Node world("High");
  world.add_child(std::make_unique<qv::scene3d::WorldEnvironment>())->environment().sky_color =
      Color::from_hex("ff00ff");
  SeaView sea;
  ASSERT_TRUE(sea.build(world, field, waves_, qv::Json::object()).has_value());
  auto* camera = world.add_child(std::make_unique<Camera3D>());
  camera->set_position({-90, 212, 0});
  ASSERT_TRUE(camera->look_at({-60, 200, 0}).has_value());
  sea.update(0.0, camera->global_position());
  view_->set_camera(camera);
  ASSERT_TRUE(view_->render(world).has_value());
  EXPECT_EQ(view_->stats().draw_calls, 1);
  auto image = *view_->read_pixels();
  const uint8_t* px = image.row(600) + 640 * 4;
  EXPECT_FALSE(px[0] > 200 && px[1] < 60 && px[2] > 200) << "water, not the magenta sky";
}

}  // namespace
}  // namespace qavrin
