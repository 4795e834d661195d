// The island in the sun at 1280x720: a few primitive shapes and a ring of instanced stones on the beach cast
// the sun's shadow on the sand and on each other (island_shadows.png), and the sky pass behind a fogged sea
// melts into it at the horizon (island_sky.png). Both pictures land in the build folder for a look by eye.
#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "engine/os/test_home.h"
#include "engine/render/instance_set.h"
#include "engine/render/material.h"
#include "engine/render/primitives.h"
#include "engine/render/srgb.h"
#include "engine/render/window.h"
#include "engine/scene3d/camera3d.h"
#include "engine/scene3d/directional_light3d.h"
#include "engine/scene3d/mesh_instance3d.h"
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
using qv::scene3d::MeshInstance3D;

const glm::vec3 SUN_DIR = glm::normalize(glm::vec3(-0.45f, 0.62f, -0.64f));  // toward the sun
constexpr glm::vec2 SIZE{1280, 720};

class IslandSunScreenTest : public View3DScreenTest {
 protected:
  void SetUp() override {
    view_->set_render_settings({});
    auto field = Qtrn::from_bytes(test_island::make_island(129, 128).bytes());
    ASSERT_TRUE(field.has_value()) << field.error().message;
    field_ = *field;

    auto* env = world_.add_child(std::make_unique<qv::scene3d::WorldEnvironment>());
    qv::render::Environment& e = env->environment();
    e.background = qv::render::Background::Sky;
    e.sky.clouds = 0.45f;
    e.ambient_color = Color::from_hex("b4cfe6");
    e.ambient_energy = 0.3f;
    e.tone_mapping = qv::render::ToneMapping::Aces;
    e.exposure = 0.95f;
    e.white = 6.0f;
    sun_ = world_.add_child(std::make_unique<qv::scene3d::DirectionalLight3D>("Sun"));
    ASSERT_TRUE(sun_->set_direction(-SUN_DIR).has_value());
    sun_->set_color(Color::from_hex("ffe9c4"));
    sun_->set_energy(1.25f);
    sun_->set_shadows(qv::scene3d::Shadows::On);

    ASSERT_TRUE(ground_.build(world_, field_).has_value());
    ground_.set_materials({}, {});
    auto description = SeaParams::parse(qv::Json::parse(R"({"v": 1})"));
    ASSERT_EQ(description["ok"], true) << description.dump();
    waves_.set_waves(description["waves"]);
    ASSERT_TRUE(sea_.build(world_, field_, waves_, description["look"]).has_value());
    sea_.set_sun(SUN_DIR);

    // A dry, nearly level spot of sand inland from the beach at +x.
    spot_ = {0, 0, 14};
    for (float x = 20; x < 64; x += 0.25f) {
      if (field_->height_at(x, spot_.z) < 0.0f) {
        spot_.x = x - 9.0f;
        break;
      }
    }
    ASSERT_GT(spot_.x, 11.0f);
    spot_.y = field_->height_at(spot_.x, spot_.z);
  }

  MeshInstance3D* add_shape(const char* name, qv::render::MeshData data, const char* color, glm::vec3 at) {
    auto mesh = qv::render::Mesh::create(std::move(data));
    EXPECT_TRUE(mesh.has_value());
    auto material = std::make_shared<qv::render::StandardMaterial>();
    material->set_albedo(Color::from_hex(color));
    auto* node = world_.add_child(std::make_unique<MeshInstance3D>(name));
    node->set_mesh(*mesh);
    node->set_material(material);
    node->set_position(at);
    return node;
  }

  // Where the sun's ray through `p` meets the ground.
  glm::vec3 shadow_of(glm::vec3 p) const {
    for (float t = 0; t < 40.0f; t += 0.01f) {
      glm::vec3 q = p - SUN_DIR * t;
      if (q.y <= field_->height_at(q.x, q.z)) return q;
    }
    ADD_FAILURE() << "the ray never meets the ground";
    return p;
  }
  // `dx`, `dz` from the spot, `up` above the ground there.
  glm::vec3 on_ground(float dx, float dz, float up) const {
    float x = spot_.x + dx, z = spot_.z + dz;
    return {x, field_->height_at(x, z) + up, z};
  }

  qv::render::Image draw(Camera3D* camera) {
    view_->set_camera(camera);
    auto r = view_->render(world_, 100.0);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message);
    auto image = view_->read_pixels();
    EXPECT_TRUE(image.has_value());
    return image ? std::move(*image) : qv::render::Image{};
  }

  // Mean luminance (0..255) of the 5x5 pixels around where `world` lands.
  static float luminance_at(const qv::render::Image& image, const Camera3D& camera, glm::vec3 world) {
    auto p = camera.project(world, SIZE);
    EXPECT_TRUE(p.has_value());
    if (!p) return 0;
    return luminance_px(image, *p);
  }
  static float luminance_px(const qv::render::Image& image, glm::vec2 p) {
    float sum = 0;
    for (int dy = -2; dy <= 2; ++dy) {
      for (int dx = -2; dx <= 2; ++dx) {
        const uint8_t* px = image.row(static_cast<int>(p.y) + dy) + (static_cast<int>(p.x) + dx) * 4;
        sum += 0.2126f * px[0] + 0.7152f * px[1] + 0.0722f * px[2];
      }
    }
    return sum / 25;
  }

  std::shared_ptr<const Qtrn> field_;
  qv::Node world_{"World"};
  GroundView ground_;
  Waves waves_;
  SeaView sea_;
  qv::scene3d::DirectionalLight3D* sun_ = nullptr;
  glm::vec3 spot_{0.0f};
};

TEST_F(IslandSunScreenTest, ShapesAndStonesShadowTheSandAndEachOther) {
  using namespace qv::render;
  glm::vec3 at = spot_;
  // A tall post whose shadow falls across a ball behind it, a box and a capsule on their own.
  add_shape("Post",
            cylinder_mesh({.top_radius = 0.3f, .bottom_radius = 0.3f, .height = 3.0f, .radial_segments = 24}),
            "b0643c", on_ground(0, 0, 1.45f));
  glm::vec3 ball_at = shadow_of(on_ground(0, 0, 1.6f)) + glm::vec3(0, 0.38f, 0);
  add_shape("Ball", sphere_mesh({.radius = 0.4f, .height = 0.8f, .radial_segments = 24, .rings = 12}),
            "e8e4dc", ball_at);
  glm::vec3 box_at = on_ground(-3.0f, 2.0f, 0.55f);
  add_shape("Box", box_mesh({.size = {1.2f, 1.2f, 1.2f}}), "e0242c", box_at);
  add_shape("Capsule", capsule_mesh({.radius = 0.3f, .height = 1.4f, .radial_segments = 16, .rings = 6}),
            "6d7a4a", on_ground(2.5f, 2.5f, 0.65f));
  // A ring of stones drawn as copies of one mesh: copies cast too.
  auto* stones =
      add_shape("Stones", sphere_mesh({.radius = 0.35f, .height = 0.5f, .radial_segments = 12, .rings = 6}),
                "8a8a86", at);
  auto copies = std::make_shared<InstanceSet>();
  copies->resize(12);
  for (std::size_t k = 0; k < 12; ++k) {
    float a = static_cast<float>(k) * 0.5236f;
    glm::vec3 p = on_ground(5.5f * std::cos(a), 5.5f * std::sin(a), 0.15f) - at;
    copies->set_transform(k, glm::translate(glm::mat4(1.0f), p));
  }
  stones->set_instances(copies);
  glm::vec3 stone = on_ground(5.5f, 0.0f, 0.15f);

  auto* camera = world_.add_child(std::make_unique<Camera3D>("Camera"));
  camera->set_position(at + glm::vec3(-1.0f, 6.0f, 12.0f));
  ASSERT_TRUE(camera->look_at(at + glm::vec3(-1.0f, 0.0f, -1.0f)).has_value());

  Image lit = draw(camera);
  ASSERT_TRUE(view_->save_png(qv::os::test_output_path("island_shadows.png")).has_value());
  int shadow_draws = view_->stats().shadow_draws;
  view_->set_render_settings({.shadows = false});
  Image flat = draw(camera);
  EXPECT_EQ(view_->stats().shadow_draws, 0);
  EXPECT_GE(shadow_draws, 5) << "the shapes and the stones cast";

  struct Probe {
    const char* what;
    glm::vec3 point;
    bool shaded;
  };
  const Probe probes[] = {
      {"sand behind the post", shadow_of(on_ground(0, 0, 0.8f)), true},
      {"sand behind the box", shadow_of(box_at + glm::vec3(0, 0.3f, 0)), true},
      {"sand behind a stone", shadow_of(stone + glm::vec3(0, 0.1f, 0)), true},
      {"the ball's top, in the post's shadow", ball_at + glm::vec3(0, 0.4f, 0), true},
      {"open sand", on_ground(-1.5f, 5.0f, 0.0f), false},
      {"the box's top", box_at + glm::vec3(0, 0.6f, 0), false},
  };
  for (const Probe& p : probes) {
    float with = luminance_at(lit, *camera, p.point), without = luminance_at(flat, *camera, p.point);
    if (p.shaded)
      EXPECT_LT(with, without * 0.8f) << p.what;
    else
      EXPECT_NEAR(with, without, 2.0f) << p.what;
  }
}

TEST_F(IslandSunScreenTest, FogMeltsIntoTheSkyAtTheHorizon) {
  ground_.set_fog(glm::vec3(1, 0, 0), 0.02f);  // red where the sky's colour would not replace it
  sea_.set_fog(glm::vec3(1, 0, 0), 0.02f);
  auto* camera = world_.add_child(std::make_unique<Camera3D>("Camera"));
  // On the beach looking out to sea, the sun off to one side so its halo lies along part of the horizon.
  camera->set_position(spot_ + glm::vec3(8.0f, 1.7f, 0.0f));
  ASSERT_TRUE(camera->look_at(spot_ + glm::vec3(40.0f, 1.9f, -12.0f)).has_value());
  qv::render::Image image = draw(camera);
  ASSERT_TRUE(view_->save_png(qv::os::test_output_path("island_sky.png")).has_value());

  glm::vec3 eye = camera->global_position();
  for (float across : {-0.4f, 0.0f, 0.4f}) {
    glm::vec3 dir = glm::normalize(glm::vec3(1.0f, 0.0f, -0.35f + across));
    auto horizon = camera->project(eye + dir * 5000.0f, SIZE);
    ASSERT_TRUE(horizon.has_value());
    float above = luminance_px(image, *horizon - glm::vec2(0, 6)),
          below = luminance_px(image, *horizon + glm::vec2(0, 6));
    EXPECT_NEAR(above, below, 3.0f) << "no band where the fogged sea meets the sky, " << across;
    const uint8_t* px = image.row(static_cast<int>(horizon->y) + 6) + static_cast<int>(horizon->x) * 4;
    EXPECT_LT(px[0], px[2]) << "the far sea takes the sky's colour, not its own fog colour";
  }
  // The sky is a gradient: the top of the picture is a deeper blue than the horizon.
  auto horizon = camera->project(eye + glm::vec3(5000.0f, 0.0f, -1750.0f), SIZE);
  ASSERT_TRUE(horizon.has_value());
  EXPECT_LT(luminance_px(image, {horizon->x, 8.0f}), luminance_px(image, *horizon - glm::vec2(0, 6)) - 15.0f);
}

}  // namespace
}  // namespace qavrin
