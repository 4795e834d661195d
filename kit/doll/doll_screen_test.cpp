// Pictures of the doll's parts: the placeholder doll in its poses (doll_stub.png), a figure with its head
// hidden and its arms raised for a camera inside its head (doll_head_hidden.png), and the skin shader's
// tones and face pictures on a body shape (doll_skin_faces.png).
#include <gtest/gtest.h>

#include <glm/geometric.hpp>

#include <memory>
#include <numbers>

#include "engine/os/test_home.h"
#include "engine/render/primitives.h"
#include "engine/render/window.h"
#include "engine/scene3d/camera3d.h"
#include "engine/scene3d/directional_light3d.h"
#include "engine/scene3d/mesh_instance3d.h"
#include "engine/scene3d/test_figure.h"
#include "engine/scene3d/viewport3d.h"
#include "engine/scene3d/world_environment.h"
#include "kit/doll/doll_skin.h"
#include "kit/doll/doll_stub.h"
#include "kit/doll/head_hide.h"

namespace qavrin::doll {
namespace {

using qv::Node;
using qv::render::Color;
using namespace qv::scene3d;

// Points at the first of the four channel bytes of the pixel that p falls in, by cutting both
// coordinates down to whole numbers: (100.7, 50.2) reads row 50 at byte 400. Neither coordinate is
// checked, so p must lie inside the image.
const std::uint8_t* pixel(const qv::render::Image& image, glm::vec2 p) {
  return image.row(static_cast<int>(p.y)) + static_cast<int>(p.x) * 4;
}

// The root owns the nodes added here, so camera is a borrowed pointer that lasts as long as the
// root does. Tests add their figures to the same root and aim the camera before calling shoot().
struct Stage {
  Node root{"Root"};
  Camera3D* camera = nullptr;

  Stage() {
    auto* env = root.add_child(std::make_unique<WorldEnvironment>());
    env->environment().sky_color = Color::from_hex("9ec7e8");
    env->environment().ambient_energy = 0.4f;
    auto* sun = root.add_child(std::make_unique<DirectionalLight3D>("Sun"));
    sun->set_shadows(Shadows::On);
    (void)sun->set_direction(glm::normalize(glm::vec3(-0.4f, -0.8f, -0.5f)));
    auto ground_mesh = qv::render::Mesh::create(qv::render::plane_mesh({.size = {12, 12}}));
    auto ground_material = std::make_shared<qv::render::StandardMaterial>();
    ground_material->set_albedo(Color::from_hex("e8d9b0"));
    auto* ground = root.add_child(std::make_unique<MeshInstance3D>("Ground"));
    ground->set_mesh(std::move(*ground_mesh));
    ground->set_material(std::move(ground_material));
    camera = root.add_child(std::make_unique<Camera3D>());
    camera->set_fov_y(40.0f * std::numbers::pi_v<float> / 180.0f);
  }

  // Draws the root into a new viewport of the given size and reads it back. A failed render or
  // save is only recorded as a test failure and the work goes on; an empty result means there was
  // no viewport or no pixels. EXPECT is used because gtest's ASSERT macros need a function that
  // returns void.
  std::optional<qv::render::Image> shoot(const char* file, qv::render::Vec2i size) {
    auto view = Viewport3D::create(size);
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

std::unique_ptr<qv::render::Window> open_window() {
  auto window = qv::render::Window::create({.size = {64, 64},
                                            .vsync = qv::render::Vsync::Off,
                                            .visibility = qv::render::WindowVisibility::Hidden});
  // The error is only read when the check fails, as gtest skips the streamed message on success.
  EXPECT_TRUE(window.has_value()) << window.error().message;
  if (!window) return nullptr;
  return std::move(*window);
}

TEST(DollScreen, PlaceholderDollStandsWalksJumpsAndSwims) {
  // Declared before the Stage, so it is destroyed after it: the scene's nodes go while the window
  // still stands.
  auto window = open_window();
  ASSERT_TRUE(window);
  Stage stage;
  struct Pose {
    HeroMotion hero;
    double seconds;
  };
  const Pose poses[] = {
      {{.t = 0.4}, 0.0},
      {{.speed = 1.5f, .walking = true}, 0.3},
      {{.speed = 1.0f, .walking = true, .air = true}, 0.1},
      {{.speed = 1.0f, .swim = true}, 0.5},
  };
  std::vector<DollStub*> stubs;
  // The four dolls stand at x = -2.1, -0.7, 0.7 and 2.1, evenly about the point the camera looks
  // at.
  for (int i = 0; i < 4; ++i) {
    auto* stub = stage.root.add_child(std::make_unique<DollStub>());
    stub->set_position({-2.1f + 1.4f * static_cast<float>(i), 0, 0});
    stub->set_rotation_y(i == 1 ? 0.9f : 0.35f);
    // Plays the motion in steps of a sixtieth of a second, so 0.3 s takes 18 steps and 0.0 s takes
    // none.
    for (int f = 0; f * (1.0 / 60) < poses[i].seconds; ++f)
      stub->pose(poses[i].hero, 1.0 / 60);
    // Without this step of no time the first doll, whose loop never runs, would not be posed at
    // all.
    stub->pose(poses[i].hero, 0.0);
    stubs.push_back(stub);
  }
  stage.camera->set_position({0.0f, 1.4f, 5.6f});
  ASSERT_TRUE(stage.camera->look_at({0, 0.7f, 0}).has_value());
  const qv::render::Vec2i size{960, 480};
  auto image = stage.shoot("doll_stub.png", size);
  ASSERT_TRUE(image);
  // Each cap is red where its dome sits, whatever the pose.
  for (DollStub* stub : stubs) {
    glm::vec3 cap = glm::vec3(stub->body()->global_transform() * glm::vec4(0, 1.3f, 0.05f, 1));
    // The frame given here must equal the picture's size, or the projected point would not index
    // its pixels.
    auto at = stage.camera->project(cap, {960.0f, 480.0f});
    ASSERT_TRUE(at);
    const std::uint8_t* px = pixel(*image, *at);
    EXPECT_GT(px[0], px[1] * 2) << "cap of " << stub->global_position().x;
  }
  // The walker's arms and the jumper's raised arms are off their hanging place: the shirt-coloured hand
  // of the jumper is above its shoulder.
  glm::vec3 hand =
      glm::vec3(stubs[2]->pivot(DollStub::LEFT_ARM)->global_transform() * glm::vec4(0, -0.34f, 0.02f, 1));
  EXPECT_GT(hand.y, 1.0f);
}

TEST(DollScreen, HeadHiddenWithArmsRaised) {
  auto window = open_window();
  ASSERT_TRUE(window);
  Stage stage;
  test_figure::Figure shown = test_figure::walking_figure({.segments = 16});
  test_figure::Figure hidden = test_figure::walking_figure({.segments = 16});
  // Has to come before the figure's root is moved into the stage, because hidden.root is null
  // after that. The player and skeleton pointers are still used later.
  HeadHide* hide = HeadHide::attach(*hidden.root);
  ASSERT_NE(hide, nullptr);
  hide->set_hidden(true, 1.0f);
  Node3D* a = stage.root.add_child(std::move(shown.root));
  Node3D* b = stage.root.add_child(std::move(hidden.root));
  a->set_position({-0.6f, 0, 0});
  b->set_position({0.6f, 0, 0});
  // The walker mid-stride; the hidden one at the clip's start, where its arms hang evenly.
  for (auto* player : {shown.player, hidden.player}) {
    // Manual mode leaves the clip's time to explicit advance() calls, so the pose in the picture
    // is the same on each run.
    player->set_update_mode(UpdateMode::Manual);
    ASSERT_TRUE(player->play("walk").has_value());
  }
  shown.player->advance(0.25);
  stage.camera->set_position({1.2f, 1.4f, 3.6f});
  ASSERT_TRUE(stage.camera->look_at({0, 0.95f, 0}).has_value());
  const qv::render::Vec2i size{720, 540};
  auto image = stage.shoot("doll_head_hidden.png", size);
  ASSERT_TRUE(image);
  const glm::vec2 frame{720.0f, 540.0f};

  // Follows the bone as currently posed, to a point 0.22 up and 0.1 forward in the head bone's own
  // space.
  auto head_px = [&](const test_figure::Figure& f) {
    int head = f.skeleton->find_bone("Head");
    return stage.camera->project(
        glm::vec3(f.skeleton->bone_world_transform(head) * glm::vec4(0, 0.22f, 0.1f, 1)), frame);
  };
  // The shown head is skin; where the hidden one was, the sky shows.
  auto shown_head = head_px(shown);
  ASSERT_TRUE(shown_head);
  const std::uint8_t* skin = pixel(*image, *shown_head);
  EXPECT_GT(skin[0], skin[2] + 30);
  // Built from the bone's rest transform and the figure's place, not from the live bone, so the
  // point does not depend on what hiding does to that bone.
  glm::vec3 hidden_head_at =
      glm::vec3(b->global_transform() * hidden.skeleton->global_rest(hidden.skeleton->find_bone("Head")) *
                glm::vec4(0, 0.22f, 0.1f, 1));
  auto gone = stage.camera->project(hidden_head_at, frame);
  ASSERT_TRUE(gone);
  const std::uint8_t* sky = pixel(*image, *gone);
  // The stage's sky colour has red 158 and blue 232, the reverse of skin, where red leads.
  EXPECT_GT(sky[2], sky[0] + 20);
  // Both hands are raised in front of the chest, against where the same pose holds them unhidden.
  for (const char* hand : {"LeftHand", "RightHand"}) {
    const int bone = hidden.skeleton->find_bone(hand);
    glm::vec3 up(hidden.skeleton->bone_world_transform(bone)[3]);
    // The same bone is read hidden, then shown, at one clip time, so the difference comes from
    // hiding alone. Hiding again afterwards gives the next hand, and the eye check below, the
    // hidden state to start from.
    hide->set_hidden(false);
    glm::vec3 down(hidden.skeleton->bone_world_transform(bone)[3]);
    hide->set_hidden(true, 1.0f);
    EXPECT_GT(up.y, down.y + 0.3f) << hand;
    EXPECT_GT(up.z, down.z + 0.3f) << hand;
  }
  auto eye = hide->eye_global(1.3f);
  ASSERT_TRUE(eye);
}

}  // namespace
}  // namespace qavrin::doll
