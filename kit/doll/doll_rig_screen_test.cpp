// Pictures of the world's avatar rig and its effects, on the studio's figures: the doll standing, running
// and taking off on the shore with a puff of sand at the runner's feet (doll_rig_shore.png), and the doll
// breast-stroking with its head at the water line and diving head first, beside a splash and a ripple
// (doll_rig_water.png).
#include <gtest/gtest.h>

#include <glm/geometric.hpp>

#include <numbers>

#include "engine/os/test_home.h"
#include "engine/render/primitives.h"
#include "engine/render/window.h"
#include "engine/scene3d/camera3d.h"
#include "engine/scene3d/directional_light3d.h"
#include "engine/scene3d/mesh_instance3d.h"
#include "engine/scene3d/viewport3d.h"
#include "engine/scene3d/world_environment.h"
#include "kit/doll/doll_rig.h"
#include "kit/doll/test_studio_host.h"
#include "kit/fx.h"

namespace qavrin::doll {
namespace {

using qv::render::Color;
using namespace qv::scene3d;

// Pixel size of both pictures. The same value goes to the viewport and to every camera projection
// below, so a projected point can be used directly as a pixel position in the image that was read
// back.
constexpr glm::vec2 SIZE{1200.0f, 600.0f};

MeshInstance3D* plane(qv::Node& root, const char* name, float y, Color colour, bool water) {
  auto mesh = qv::render::Mesh::create(qv::render::plane_mesh({.size = {40, 40}}));
  auto material = std::make_shared<qv::render::StandardMaterial>();
  material->set_albedo(colour);
  material->set_roughness(water ? 0.2f : 0.9f);
  if (water) {
    material->set_blend_mode(qv::render::BlendMode::Alpha);
    // The blended surface leaves the depth buffer alone, so the sea floor and the dolls below it
    // are not cut away when they happen to be drawn after it.
    material->set_depth_write(qv::render::DepthWrite::Off);
  }
  auto* node = root.add_child(std::make_unique<MeshInstance3D>(name));
  node->set_mesh(std::move(*mesh));
  node->set_material(std::move(material));
  node->set_position({0.0f, y, 0.0f});
  // The sheet lies between the sun and everything under water; as a caster it would shade the sea
  // floor and the swimmers.
  if (water) node->set_cast_shadows(CastShadows::Off);
  return node;
}

// The scene of one picture. `root` owns every node, the rigs added later included, so `camera`,
// `fx` and the rig pointers are valid only as long as the stage.
struct Stage {
  qv::Node root{"Root"};
  Camera3D* camera = nullptr;
  Fx* fx = nullptr;

  explicit Stage(bool sea) {
    auto* env = root.add_child(std::make_unique<WorldEnvironment>());
    env->environment().sky_color = Color::from_hex("9ec7e8");
    env->environment().ambient_energy = 0.45f;
    auto* sun = root.add_child(std::make_unique<DirectionalLight3D>("Sun"));
    sun->set_shadows(Shadows::On);
    (void)sun->set_direction(glm::normalize(glm::vec3(-0.55f, -0.6f, -0.58f)));
    if (sea) {
      plane(root, "SeaFloor", -2.4f, Color::from_hex("c9b88a"), false);
      plane(root, "Water", 0.0f, Color{0.12f, 0.45f, 0.62f, 0.55f}, true);
    } else {
      plane(root, "Sand", 0.0f, Color::from_hex("e8d9b0"), false);
    }
    fx = root.add_child(std::make_unique<Fx>());
    // The effects see flat water at height 0, the same height as the "Water" plane, so rings and
    // splashes lie on the drawn surface.
    fx->water_y = [](float, float) { return 0.0f; };
    camera = root.add_child(std::make_unique<Camera3D>());
    camera->set_fov_y(40.0f * std::numbers::pi_v<float> / 180.0f);
  }

  // Renders the whole tree into a viewport of its own, saves the picture and returns its pixels. A
  // failed render or save is recorded and the work goes on; only a missing viewport or missing
  // pixels give nullopt, which the tests stop on.
  std::optional<qv::render::Image> shoot(const char* file) {
    auto view = Viewport3D::create({static_cast<int>(SIZE.x), static_cast<int>(SIZE.y)});
    EXPECT_TRUE(view.has_value());
    if (!view) return std::nullopt;
    EXPECT_TRUE((*view)->render(root).has_value());
    const auto path = qv::os::test_output_path(file);
    EXPECT_TRUE((*view)->save_png(path).has_value()) << path;
    auto image = (*view)->read_pixels();
    if (!image) return std::nullopt;
    return std::move(*image);
  }
};

// A rig built on the studio's girl and placed like the world places it, at the hero and turned to its
// heading.
DollRig* make_rig(Stage& stage, testing::StudioHost& host, glm::vec3 at, float heading) {
  auto* rig = stage.root.add_child(std::make_unique<DollRig>());
  qv::Task<void> start =
      rig->start(host.live, {{"items", {"tee", "pants", "shoes"}}, {"hair", "bob"}, {"hair_c", 3}});
  EXPECT_TRUE(start.is_done());
  EXPECT_TRUE(rig->ok());
  rig->set_position(at);
  rig->set_rotation(glm::angleAxis(heading, glm::vec3(0, 1, 0)));
  return rig;
}

// The position is set anew before every pose because pose() shifts the rig vertically by its
// anchor offset; posing twice from one placement would add the offset twice.
void pose_at(DollRig& rig, glm::vec3 at, const HeroMotion& hero, double dt) {
  rig.set_position(at);
  rig.pose(hero, dt);
}

// Reads the pixel that contains `p`, four bytes to a pixel, dropping the fraction: 600.7 reads
// column 600. The caller has to pass a point inside the image.
std::array<int, 3> rgb(const qv::render::Image& image, glm::vec2 p) {
  const std::uint8_t* px = image.row(static_cast<int>(p.y)) + static_cast<int>(p.x) * 4;
  return {px[0], px[1], px[2]};
}

// Each test keeps the result in its first local, so the window is destroyed after the stage and
// the meshes made while it was open.
std::unique_ptr<qv::render::Window> open_window() {
  auto window = qv::render::Window::create({.size = {64, 64},
                                            .vsync = qv::render::Vsync::Off,
                                            .visibility = qv::render::WindowVisibility::Hidden});
  EXPECT_TRUE(window.has_value()) << window.error().message;
  return window ? std::move(*window) : nullptr;
}

TEST(DollRigScreen, StandingRunningAndTakingOffOnTheShore) {
  auto window = open_window();
  ASSERT_TRUE(window);
  testing::StudioHost host("ng9ze", {"tee", "pants", "shoes"}, false, testing::WorldClips::Yes);
  Stage stage(false);
  const float half_pi = std::numbers::pi_v<float> / 2;
  DollRig* stand = make_rig(stage, host, {-1.5f, 0, 0}, 0.3f);
  DollRig* run = make_rig(stage, host, {0.0f, 0, 0}, half_pi);
  DollRig* jump = make_rig(stage, host, {1.5f, 0, 0}, -0.4f);

  HeroMotion still;
  HeroMotion running;
  running.speed = 4.4f;
  running.walking = true;
  // The jumper spends these 1.2 s standing like its neighbour, so that the first airborne frame
  // below counts as a take-off from the ground.
  for (int i = 0; i < 12; ++i) {
    pose_at(*stand, {-1.5f, 0, 0}, still, 0.1);
    pose_at(*run, {0.0f, 0, 0}, running, 0.1);
    pose_at(*jump, {1.5f, 0, 0}, still, 0.1);
  }
  HeroMotion air;
  air.air = true;
  air.vy = 5.0f;
  air.speed = 1.4f;
  // The jump takes two steps: leaving the ground at 5 m/s starts the clip, and 0.2 s later the
  // doll is placed 0.75 m up, still rising.
  pose_at(*jump, {1.5f, 0, 0}, air, 0.05);
  air.vy = 2.0f;
  pose_at(*jump, {1.5f, 0.75f, 0}, air, 0.2);
  EXPECT_EQ(stand->current_clip(), "stand");
  EXPECT_EQ(run->current_clip(), "run");
  EXPECT_EQ(jump->current_clip(), "jumpFlat");

  // Sand kicked up behind the runner's last step.
  stage.fx->puff({-0.15f, 0.03f, 0.05f}, 3 + static_cast<int>(1.4f * 4), Color{0.86f, 0.76f, 0.55f, 1.0f},
                 1.3f);
  // Effects advance only by this call. At 0.12 s some grains must still be alive, or the picture
  // would show no sand.
  stage.fx->update(0.12);
  EXPECT_GT(stage.fx->burst(0)->alive_count(), 0);

  stage.camera->set_position({0.0f, 1.3f, 5.2f});
  ASSERT_TRUE(stage.camera->look_at({0.0f, 0.7f, 0.0f}).has_value());
  auto image = stage.shoot("doll_rig_shore.png");
  ASSERT_TRUE(image);
  // Each doll's chest is drawn over the sky and the sand.
  for (DollRig* rig : {stand, run, jump}) {
    const glm::vec3 head = glm::vec3(rig->skeleton()->bone_world_transform(rig->head_bone())[3]);
    auto chest = stage.camera->project(head - glm::vec3(0, 0.35f, 0), SIZE);
    ASSERT_TRUE(chest);
    const auto c = rgb(*image, *chest);
    // The comparison colour comes from the same column as the chest, 5 pixels below the top edge,
    // where the camera sees sky.
    const auto sky = rgb(*image, {chest->x, 5.0f});
    EXPECT_GT(std::abs(c[0] - sky[0]) + std::abs(c[1] - sky[1]) + std::abs(c[2] - sky[2]), 40)
        << rig->current_clip();
  }
  // The rig was raised by 0.75 m; asking for 0.5 m leaves a quarter of a metre for the jump clip
  // holding the head lower than standing does.
  EXPECT_GT(jump->skeleton()->bone_world_transform(jump->head_bone())[3].y,
            stand->skeleton()->bone_world_transform(stand->head_bone())[3].y + 0.5f)
      << "the jumper is in the air";
}

TEST(DollRigScreen, SwimmingAtTheWaterLineAndDivingBesideASplash) {
  auto window = open_window();
  ASSERT_TRUE(window);
  testing::StudioHost host("ng9ze", {"tee", "pants", "shoes"}, false, testing::WorldClips::Yes);
  Stage stage(true);
  DollRig* swim = make_rig(stage, host, {-1.0f, -0.8f, 0}, std::numbers::pi_v<float> / 2);
  DollRig* dive = make_rig(stage, host, {1.4f, -1.2f, -0.5f}, -std::numbers::pi_v<float> / 2);
  const float h = swim->height();

  HeroMotion stroke;
  stroke.swim = true;
  stroke.speed = 0.9f;
  // The depth matches the "SeaFloor" plane. It is deep enough that the clearance the head keeps
  // above shallow ground does not lift the swimmer off the water line.
  stroke.ground = -2.4f;
  HeroMotion diving = stroke;
  diving.speed = 0.5f;
  for (int i = 0; i < 10; ++i) {
    pose_at(*swim, {-1.0f, -0.62f * h, 0}, stroke, 0.1);
    // The depth grows by 0.15 m every 0.1 s, a steady sinking of 1.5 m/s, which is what tips the
    // doll. The placement below goes down by the same amount, so the depth told to the rig and the
    // one drawn agree.
    diving.sunk = 0.15f * static_cast<float>(i);
    pose_at(*dive, {1.4f, -0.62f * h - diving.sunk, -0.5f}, diving, 0.1);
  }
  EXPECT_EQ(swim->current_clip(), "swimBreast");
  const float head = swim->skeleton()->bone_world_transform(swim->head_bone())[3].y;
  EXPECT_NEAR(head, DollRig::CHIN_OFF, 0.02f) << "the swimmer's head rides the water line";
  EXPECT_GT(dive->dive_pitch(), 1.0f) << "head first";

  stage.fx->splash(0.4f, 0.6f, 0.0f, 2);
  stage.fx->ripple(-1.9f, 0.0f, true);
  // This age enters the ring radius below as 0.3 / 0.9, so the two have to change together.
  stage.fx->update(0.3);
  EXPECT_EQ(stage.fx->active_rings(), 3);

  stage.camera->set_position({0.0f, 1.6f, 5.0f});
  ASSERT_TRUE(stage.camera->look_at({0.0f, -0.2f, 0.0f}).has_value());
  auto image = stage.shoot("doll_rig_water.png");
  ASSERT_TRUE(image);
  // The splash's foam ring is whiter than the open water beside it.
  const float foam_r = Fx::ring_radius(Fx::SIZES[2].r, 0.3f / 0.9f);
  // The point lies at 0.91 of the ring's radius, just inside its outer edge, on the side facing
  // the camera.
  auto foam = stage.camera->project({0.4f, 0.04f, 0.6f + foam_r * 0.91f}, SIZE);
  auto open = stage.camera->project({0.4f, 0.0f, 0.6f + 3.2f}, SIZE);
  ASSERT_TRUE(foam && open);
  const auto f = rgb(*image, *foam), o = rgb(*image, *open);
  EXPECT_GT(f[0] + f[1] + f[2], o[0] + o[1] + o[2] + 60);
}

}  // namespace
}  // namespace qavrin::doll
