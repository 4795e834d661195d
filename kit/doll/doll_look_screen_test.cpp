// Dolls built from the studio's figures in several looks (doll_looks.png): both bodies, skin tones, hair
// styles and dyes, outfits, the face atlas on the skin-shaded head; and a doll mid-walk cross-fading into a
// run (doll_walk_fade.png).
#include <gtest/gtest.h>

#include <glm/geometric.hpp>

#include <numbers>

#include "engine/os/test_home.h"
#include "engine/render/primitives.h"
#include "engine/render/window.h"
#include "engine/scene3d/camera3d.h"
#include "engine/scene3d/directional_light3d.h"
#include "engine/scene3d/mesh_instance3d.h"
#include "engine/scene3d/skeleton3d.h"
#include "engine/scene3d/viewport3d.h"
#include "engine/scene3d/world_environment.h"
#include "kit/doll/test_studio_host.h"

namespace qavrin::doll {
namespace {

using qv::Json;
using qv::render::Color;
using namespace qv::scene3d;

// The keys are copied into owned strings, the same element type the hair and walk tests pass as a
// braced list.
std::vector<std::string> all_garments() {
  auto keys = qavrin::studio::garment_keys();
  return {keys.begin(), keys.end()};
}

// Scene shared by the tests: sky, one shadow-casting sun, a ground plane and a camera. The root
// owns its nodes, so camera is a borrowed pointer that stays good only while the Stage lives;
// dolls added to root belong to it in the same way.
struct Stage {
  qv::Node root{"Root"};
  Camera3D* camera = nullptr;
  Stage() {
    auto* env = root.add_child(std::make_unique<WorldEnvironment>());
    env->environment().sky_color = Color::from_hex("9ec7e8");
    env->environment().ambient_energy = 0.45f;
    auto* sun = root.add_child(std::make_unique<DirectionalLight3D>("Sun"));
    sun->set_shadows(Shadows::On);
    (void)sun->set_direction(glm::normalize(glm::vec3(-0.3f, -0.8f, -0.6f)));
    auto ground_mesh = qv::render::Mesh::create(qv::render::plane_mesh({.size = {20, 20}}));
    auto ground_material = std::make_shared<qv::render::StandardMaterial>();
    ground_material->set_albedo(Color::from_hex("e8d9b0"));
    auto* ground = root.add_child(std::make_unique<MeshInstance3D>("Ground"));
    ground->set_mesh(std::move(*ground_mesh));
    ground->set_material(std::move(ground_material));
    camera = root.add_child(std::make_unique<Camera3D>());
    // The angle is in radians, so 35 degrees becomes about 0.61. The tests change the camera's
    // place and aim but leave this angle alone.
    camera->set_fov_y(35.0f * std::numbers::pi_v<float> / 180.0f);
  }
};

// World position of a bone, read from the translation column of its world transform. A missing
// skeleton or bone gives NaN, which compares false with everything, so a later greater-than check
// fails instead of passing by chance.
glm::vec3 bone_at(Node3D& doll, const char* bone) {
  auto* skel = dynamic_cast<Skeleton3D*>(doll.find_child("Skeleton"));
  if (!skel || skel->find_bone(bone) < 0) return glm::vec3(NAN);
  return glm::vec3(skel->bone_world_transform(skel->find_bone(bone))[3]);
}

TEST(DollLookScreen, BodiesInSeveralLooks) {
  // The window's 64 by 64 pixels don't limit the pictures: those are rendered by Viewport3D
  // objects with sizes of their own.
  auto window = qv::render::Window::create({.size = {64, 64},
                                            .vsync = qv::render::Vsync::Off,
                                            .visibility = qv::render::WindowVisibility::Hidden});
  ASSERT_TRUE(window.has_value()) << window.error().message;
  // One host for each body. The builders below take a pointer from these hosts, so the hosts are
  // declared first and destroyed last.
  testing::StudioHost girl("ng9ze", all_garments());
  testing::StudioHost boy("nb9z", all_garments());
  struct Look {
    testing::StudioHost* host;
    Json look;
  };
  const Look looks[] = {
      {&girl, {{"items", {"tee", "pants", "shoes"}}, {"hair", "bob"}, {"hair_c", 3}, {"skin", 0}}},
      {&girl, {{"items", {"swim"}}, {"hair", "ponytail"}, {"hair_c", 6}, {"skin", 5}}},
      {&girl,
       {{"items", {"sweater", "pants", "socks", "shoes"}}, {"hair", "bob"}, {"hair_c", 8}, {"skin", 9}}},
      {&boy, {{"body", "nb9z"}, {"items", {"tee", "trunks"}}, {"hair", "bob"}, {"hair_c", 0}}},
      {&boy, {{"body", "nb9z"}, {"items", {"hero", "pants", "shoes"}}, {"hair", "ponytail"}, {"hair_c", 9}}},
  };
  Stage stage;
  // Borrowed pointers to nodes owned by stage.root, in the order of looks, so one index serves
  // looks, builders and dolls alike.
  std::vector<Node3D*> dolls;
  std::vector<std::unique_ptr<Doll>> builders;
  for (std::size_t i = 0; i < std::size(looks); ++i) {
    builders.push_back(std::make_unique<Doll>(looks[i].host->live));
    auto node = testing::build(*builders.back(), looks[i].look);
    ASSERT_TRUE(node) << i;
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(builders.back()->failed.empty()) << i << ": " << builders.back()->failed.front();
    Node3D* doll = stage.root.add_child(std::move(node));
    // Five dolls 0.8 apart run from x = -1.6 to x = 1.6, which centres the row in front of the
    // camera.
    doll->set_position({-1.6f + 0.8f * static_cast<float>(i), 0, 0});
    ASSERT_TRUE(Doll::play(doll, "stand", 0.0f));
    // Manual mode leaves time to the advance() call, so the dolls are drawn half a second into the
    // clip however long loading or rendering takes.
    Doll::player(doll)->set_update_mode(UpdateMode::Manual);
    Doll::player(doll)->advance(0.5);
    if (builders.back()->face) {
      builders.back()->face->set_expression(i == 0 ? "happy" : "neutral");
      builders.back()->face->update(0.2f);
    }
    dolls.push_back(doll);
  }
  // The first doll's head height frames the shot for the whole row. The finite check stops the
  // test before a NaN can reach the camera.
  const glm::vec3 head = bone_at(*dolls[0], "Head");
  ASSERT_TRUE(std::isfinite(head.y));
  stage.camera->set_position({0.0f, head.y * 0.8f, 4.2f});
  ASSERT_TRUE(stage.camera->look_at({0, head.y * 0.55f, 0}).has_value());
  auto view = Viewport3D::create({1200, 600});
  ASSERT_TRUE(view.has_value());
  ASSERT_TRUE((*view)->render(stage.root).has_value());
  const auto path = qv::os::test_output_path("doll_looks.png");
  ASSERT_TRUE((*view)->save_png(path).has_value()) << path;
  auto image = (*view)->read_pixels();
  ASSERT_TRUE(image.has_value());
  // The darkest tone's face in front of its head bone is drawn (not sky), in a skin colour: red above blue.
  const glm::vec3 dark_head = bone_at(*dolls[2], "Head");
  // The size given to project() must match the viewport's 1200 by 600, because the result is used
  // directly as a pixel position in the image read back from it.
  auto face = stage.camera->project(dark_head + glm::vec3(0, 0.05f, 0.12f), {1200.0f, 600.0f});
  ASSERT_TRUE(face);
  // Four bytes per pixel, hence the factor on x; px[0] is red and px[2] is blue.
  const std::uint8_t* px = image->row(static_cast<int>(face->y)) + static_cast<int>(face->x) * 4;
  // The bytes are promoted to int, so adding 20 can't wrap. A red of 120 passes with a blue of 99
  // but fails with 100.
  EXPECT_GT(px[0], px[2] + 20);
  // Every doll has eyes, at rest as well as with an expression: around each eye's place on the screen there
  // are pixels far darker than the skin between the eyes.
  auto luma = [&](int x, int y) {
    // A plain average of the three channels, from 0 to 255, is enough here because the values are
    // only compared within one face.
    const std::uint8_t* p = image->row(y) + x * 4;
    return (p[0] + p[1] + p[2]) / 3;
  };
  for (std::size_t i = 0; i < dolls.size(); ++i) {
    const glm::vec3 head_bone = bone_at(*dolls[i], "Head");
    // The offsets from the head bone are along world axes. They land on the face because these
    // dolls are not rotated and look along +z towards the camera; turning a doll would need the
    // offsets turned too.
    auto between = stage.camera->project(head_bone + glm::vec3(0, 0.13f, 0.15f), {1200.0f, 600.0f});
    ASSERT_TRUE(between) << i;
    const int skin = luma(static_cast<int>(between->x), static_cast<int>(between->y));
    for (float side : {-1.0f, 1.0f}) {
      auto eye =
          stage.camera->project(head_bone + glm::vec3(side * 0.084f, 0.129f, 0.14f), {1200.0f, 600.0f});
      ASSERT_TRUE(eye) << i;
      int darkest = 255;
      // Searching 11 by 11 pixels lets the eye sit a few pixels away from the projected point
      // without failing the check.
      for (int dy = -5; dy <= 5; ++dy) {
        for (int dx = -5; dx <= 5; ++dx)
          darkest = std::min(darkest, luma(static_cast<int>(eye->x) + dx, static_cast<int>(eye->y) + dy));
      }
      // The limit follows each doll's own skin, so it works for dark tones too: with a skin value
      // of 180 the darkest pixel may be at most 89, and with 60 at most 29.
      EXPECT_LT(darkest * 2, skin) << "doll " << i << " side " << side;
    }
  }
  // The heads close up (doll_faces.png).
  stage.camera->set_position({0.0f, head.y + 0.13f, 2.0f});
  ASSERT_TRUE(stage.camera->look_at({0, head.y + 0.1f, 0}).has_value());
  // A strip four times as wide as high. At distance 2 the 35 degree vertical angle covers about
  // 1.26 units of height and so about 5 of width, enough for heads spread over 3.2 units.
  auto close = Viewport3D::create({1600, 400});
  ASSERT_TRUE(close.has_value());
  ASSERT_TRUE((*close)->render(stage.root).has_value());
  const auto faces_path = qv::os::test_output_path("doll_faces.png");
  ASSERT_TRUE((*close)->save_png(faces_path).has_value()) << faces_path;
}

TEST(DollLookScreen, EveryHairStyleInTwoColours) {
  auto window = qv::render::Window::create({.size = {64, 64},
                                            .vsync = qv::render::Vsync::Off,
                                            .visibility = qv::render::WindowVisibility::Hidden});
  ASSERT_TRUE(window.has_value()) << window.error().message;
  testing::StudioHost girl("ng9ze", {"tee"});
  Stage stage;
  std::vector<std::unique_ptr<Doll>> builders;
  std::vector<Node3D*> dolls;
  // Counts across both loops, so the second dye continues the row to the right of the first
  // instead of overlapping it. Eight dolls would span x from -2.1 to 2.1; more styles need a
  // closer spacing or another camera distance.
  int i = 0;
  for (int dye : {1, 6}) {
    for (std::string_view style : qavrin::studio::hair_styles()) {
      builders.push_back(std::make_unique<Doll>(girl.live));
      auto node = testing::build(*builders.back(), {{"items", {"tee"}}, {"hair", style}, {"hair_c", dye}});
      ASSERT_TRUE(node) << style;
      EXPECT_TRUE(builders.back()->failed.empty()) << style;
      Node3D* doll = stage.root.add_child(std::move(node));
      // Three-quarter view so the back of long styles shows.
      doll->set_position({-2.1f + 0.6f * static_cast<float>(i), 0, 0});
      doll->set_rotation_y(0.6f);
      ASSERT_TRUE(Doll::play(doll, "stand", 0.0f));
      dolls.push_back(doll);
      ++i;
    }
  }
  const glm::vec3 head = bone_at(*dolls[0], "Head");
  stage.camera->set_position({0.0f, head.y + 0.1f, 3.3f});
  ASSERT_TRUE(stage.camera->look_at({0, head.y - 0.05f, 0}).has_value());
  auto view = Viewport3D::create({1400, 420});
  ASSERT_TRUE(view.has_value());
  ASSERT_TRUE((*view)->render(stage.root).has_value());
  const auto path = qv::os::test_output_path("doll_hair.png");
  ASSERT_TRUE((*view)->save_png(path).has_value()) << path;
  for (const auto& b : builders) {
    // Each match adds one. Zero would mean the hair was not dyed, and two that the dye ran twice
    // for the same doll.
    int dyes = 0;
    for (const auto& e : b->events)
      dyes += e.starts_with("hair dye");
    EXPECT_EQ(dyes, 1);
  }
}

TEST(DollLookScreen, MidWalkCrossFadingIntoARun) {
  auto window = qv::render::Window::create({.size = {64, 64},
                                            .vsync = qv::render::Vsync::Off,
                                            .visibility = qv::render::WindowVisibility::Hidden});
  ASSERT_TRUE(window.has_value()) << window.error().message;
  testing::StudioHost girl("ng9ze", {"tee", "pants", "shoes"});
  Stage stage;
  // The same walk, at rest on the left, and cross-fading into a run on the right.
  std::vector<Node3D*> dolls;
  std::vector<std::unique_ptr<Doll>> builders;
  // Both dolls get the same steps, 0.3 s and then 0.2 s of the walk, so the run started on the
  // second one is the only difference between their poses.
  for (int i = 0; i < 2; ++i) {
    builders.push_back(std::make_unique<Doll>(girl.live));
    auto node =
        testing::build(*builders.back(), {{"items", {"tee", "pants", "shoes"}}, {"hair", "ponytail"}});
    ASSERT_TRUE(node);
    Node3D* doll = stage.root.add_child(std::move(node));
    doll->set_position({-0.5f + 1.0f * static_cast<float>(i), 0, 0});
    // A quarter turn shows the dolls from the side, where the swing of the legs is easiest to see.
    doll->set_rotation_y(std::numbers::pi_v<float> / 2);
    auto* player = Doll::player(doll);
    player->set_update_mode(UpdateMode::Manual);
    ASSERT_TRUE(Doll::play(doll, "walk", 0.0f));
    player->advance(0.3);
    // The run starts after 0.3 s of walking with a 0.4 s fade, so the 0.2 s step that follows ends
    // in the middle of the blend.
    if (i == 1) {
      ASSERT_TRUE(Doll::play(doll, "run", 0.4f));
    }
    player->advance(0.2);  // the fade half way
    dolls.push_back(doll);
  }
  const glm::vec3 head = bone_at(*dolls[0], "Head");
  stage.camera->set_position({0.0f, head.y * 0.7f, 3.4f});
  ASSERT_TRUE(stage.camera->look_at({0, head.y * 0.5f, 0}).has_value());
  auto view = Viewport3D::create({900, 600});
  ASSERT_TRUE(view.has_value());
  ASSERT_TRUE((*view)->render(stage.root).has_value());
  const auto path = qv::os::test_output_path("doll_walk_fade.png");
  ASSERT_TRUE((*view)->save_png(path).has_value()) << path;
  // Half way into the run, the legs are no longer where the walk alone puts them at the same time.
  const glm::vec3 walk_foot = bone_at(*dolls[0], "LeftFoot") - dolls[0]->global_position();
  // Taking off each doll's own position leaves the foot's place within the body. Without that, the
  // one unit between the dolls would satisfy the check even if both had the same pose.
  const glm::vec3 fade_foot = bone_at(*dolls[1], "LeftFoot") - dolls[1]->global_position();
  EXPECT_GT(glm::length(walk_foot - fade_foot), 0.01f);
}

}  // namespace
}  // namespace qavrin::doll
