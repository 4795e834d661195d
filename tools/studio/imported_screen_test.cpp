// The studio's files as the app will read them: the girl and the boy built from their body, garment, hair
// and clip files through the engine's glTF import, dressed the way the doll dresses (garments bound to the
// body's skeleton, hair on the head bone), and posed by the clip file's tracks on the body's bones, drawn
// with the renderer's own skinning. Saved as studio-imported.png.
#include <gtest/gtest.h>

#include <glm/geometric.hpp>

#include <cmath>
#include <memory>
#include <numbers>
#include <span>
#include <string>
#include <vector>

#include "engine/os/test_home.h"
#include "engine/render/primitives.h"
#include "engine/render/window.h"
#include "engine/scene3d/animation_player.h"
#include "engine/scene3d/bone_attachment3d.h"
#include "engine/scene3d/camera3d.h"
#include "engine/scene3d/directional_light3d.h"
#include "engine/scene3d/gltf_scene.h"
#include "engine/scene3d/mesh_instance3d.h"
#include "engine/scene3d/skeleton3d.h"
#include "engine/scene3d/viewport3d.h"
#include "engine/scene3d/world_environment.h"
#include "tools/studio/figures.h"

namespace qavrin::studio {
namespace {

using qv::render::Color;
using namespace qv::scene3d;

// The view owns nothing, so the string has to outlive its use. Callers pass the string of a
// temporary model, which lives until the end of the full expression and so through the whole
// import_gltf call.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Searches depth first, parent before children, and the given node itself counts as a match. Gives
// null when nothing in the subtree has the type.
template <class T>
T* first_of(qv::Node& node) {
  if (auto* t = dynamic_cast<T*>(&node)) return t;
  for (int i = 0; i < node.child_count(); ++i) {
    if (T* t = first_of<T>(*node.child(i))) return t;
  }
  return nullptr;
}

// The clip file's clips on the body's bones: each track's last path component names the bone, and the
// hips' travel comes back to the body's scale.
AnimationLibrary library_from(const GltfScene& clips, const std::string& skeleton_path, float hips_k) {
  // Without a player or a default clip set the library stays empty; the test then stops at its
  // has_animation check instead of failing here.
  AnimationLibrary out;
  auto* player = dynamic_cast<AnimationPlayer*>(clips.root->find_child("AnimationPlayer"));
  if (!player || !player->clip_set("")) return out;
  const AnimationLibrary& src = *player->clip_set("");
  for (const std::string& name : src.animation_names()) {
    const Animation& a = *src.animation(name);
    Animation clip;
    clip.set_length_s(a.length_s());
    clip.set_loop_mode(LoopMode::Loop);
    // Each clip is set to loop, whatever mode it had in the file.
    for (int t = 0; t < a.track_count(); ++t) {
      const Track& from = a.track(t);
      // "Armature/Skeleton/Head" gives "Head". A path without a slash is kept whole, because rfind
      // then returns npos and npos + 1 wraps to 0.
      const std::string bone(from.node_path().substr(from.node_path().rfind('/') + 1));
      Track& to = clip.add_track(from.kind(), skeleton_path + ":" + bone);
      for (int k = 0; k < from.key_count(); ++k) {
        // Rotations have their own key accessor; the other kinds are read as vectors, and of those
        // only positions are scaled by hips_k. A factor on scale keys would resize the bones.
        if (from.kind() == TrackKind::Rotation) {
          to.add_key(from.key_time(k), from.key_rotation(k));
        } else {
          to.add_key(from.key_time(k),
                     from.key_vec3(k) * (from.kind() == TrackKind::Position ? hips_k : 1.0f));
        }
      }
    }
    (void)out.add_animation(name, std::move(clip));
  }
  return out;
}

// Borrowed pointers into the node tree, valid as long as the parent given to build keeps the doll.
// A build that stops early leaves the later ones null, so callers check them before use.
struct Doll {
  Node3D* root = nullptr;
  Skeleton3D* skeleton = nullptr;
  AnimationPlayer* player = nullptr;
};

// Makes one doll under parent: the body is imported first because garments and hair hang on its
// skeleton, and the player comes last. Failures are reported with EXPECT, so a broken garment is
// skipped and the rest of the doll is still built.
Doll build(qv::Node& parent, std::string_view kind, std::vector<std::string_view> items,
           std::string_view style, const AnimationLibrary& clips) {
  const Body body = make_body(kind);
  auto imported = import_gltf(bytes_of(body_model(body).glb));
  EXPECT_TRUE(imported.has_value()) << (imported ? "" : imported.error().message);
  if (!imported) return {};
  Doll doll;
  doll.root = parent.add_child(std::move(imported->root));
  doll.skeleton = first_of<Skeleton3D>(*doll.root);
  EXPECT_NE(doll.skeleton, nullptr);
  if (!doll.skeleton) return doll;
  for (std::string_view key : items) {
    const Garment g = make_garment(body, key);
    auto garment = import_gltf(bytes_of(garment_model(body, g).glb));
    EXPECT_TRUE(garment.has_value()) << key;
    if (!garment) continue;
    auto* mesh = first_of<MeshInstance3D>(*garment->root);
    if (!mesh) continue;
    // The files share the rig's bone order, so the garment's binds name the body's bones as they are.
    auto moved = mesh->parent()->remove_child(mesh);
    // The mesh has to leave the garment's scene before this iteration ends, since that scene is
    // destroyed with the local variable. The cast holds because the node handed over is the same
    // MeshInstance3D that was just removed.
    auto* placed = static_cast<MeshInstance3D*>(doll.skeleton->add_child_node(std::move(moved)));
    // The mesh came from a file with a skeleton of its own; from here on it follows the body's, so
    // one set of tracks moves body and clothes together.
    placed->set_skeleton(doll.skeleton);
  }
  if (!style.empty()) {
    auto hair = import_gltf(bytes_of(hair_model(body, make_hair(body, style, 7)).glb));
    EXPECT_TRUE(hair.has_value());
    if (hair) {
      auto* mesh = first_of<MeshInstance3D>(*hair->root);
      // The hair mesh is modelled in the Head bone's space, so it needs no offset of its own under
      // the attachment. The fixed seed 7 gives the same hair to each doll of a style.
      auto* at = doll.skeleton->add_child(std::make_unique<BoneAttachment3D>("Hair_" + mesh->name()));
      at->set_bone_name("Head");
      at->add_child_node(mesh->parent()->remove_child(mesh));
    }
  }
  doll.player = doll.root->add_child(std::make_unique<AnimationPlayer>("AnimationPlayer"));
  // With manual updates the pose is set by the test's own seek and advance calls, not by elapsed
  // time.
  doll.player->set_update_mode(UpdateMode::Manual);
  EXPECT_TRUE(doll.player->add_clip_set("", clips).has_value());
  return doll;
}

// Builds eight dolls, each frozen at one moment of a clip, renders them in a row and saves the
// picture. The one automatic check of the image is a pixel on the first doll's chest; the rest is
// for the eye.
TEST(ImportedFigures, DollsFromTheFilesWearTheirClothesAndMoveByTheClipFile) {
  // The window stays hidden and its size does not matter to the picture, which is drawn into the
  // Viewport3D created further down.
  auto window = qv::render::Window::create({.size = {64, 64},
                                            .vsync = qv::render::Vsync::Off,
                                            .visibility = qv::render::WindowVisibility::Hidden});
  ASSERT_TRUE(window.has_value()) << window.error().message;

  qv::Node root("Root");
  auto* env = root.add_child(std::make_unique<WorldEnvironment>());
  env->environment().sky_color = Color::from_hex("eef1f5");
  env->environment().ambient_energy = 0.45f;
  auto* sun = root.add_child(std::make_unique<DirectionalLight3D>("Sun"));
  sun->set_shadows(Shadows::On);
  ASSERT_TRUE(sun->set_direction(glm::normalize(glm::vec3(-0.35f, -0.8f, -0.55f))).has_value());
  auto floor_mesh = qv::render::Mesh::create(qv::render::plane_mesh({.size = {12, 3}}));
  ASSERT_TRUE(floor_mesh.has_value());
  auto floor_material = std::make_shared<qv::render::StandardMaterial>();
  floor_material->set_albedo(Color::from_hex("d9dde3"));
  auto* floor = root.add_child(std::make_unique<MeshInstance3D>("Floor"));
  floor->set_mesh(std::move(*floor_mesh));
  floor->set_material(std::move(floor_material));

  const Body rig_body = make_body(GIRL_BODY, 0.3f);
  auto clip_scene = import_gltf(bytes_of(clip_file_model("clips-a", rig_body.rig)));
  ASSERT_TRUE(clip_scene.has_value()) << clip_scene.error().message;
  // Scales hip travel by this rig's hip height, read from its first bone, relative to the clips'
  // reference height. The factor comes from the girl's rig and the resulting library is shared by
  // all eight dolls, the boys included.
  const float base_k = rig_body.rig.bones.front().local.y / CLIP_HIPS_REF * 0.93f;
  const AnimationLibrary clips = library_from(*clip_scene, "Armature/Skeleton", base_k);
  ASSERT_TRUE(clips.has_animation("walk") && clips.has_animation("jumpFlat"));

  // One doll of the row: which body, which clip, and the time in the clip at which it is held.
  struct Frame {
    std::string_view kind;
    const char* clip;
    float t;
  };
  const Frame frames[] = {{GIRL_BODY, "stand", 0},    {GIRL_BODY, "walk", 0.3f},
                          {GIRL_BODY, "run", 0.14f},  {GIRL_BODY, "jumpFlat", 1.4f},
                          {GIRL_BODY, "cheer", 0.2f}, {BOY_BODY, "walk", 0.9f},
                          {BOY_BODY, "runD", 0.2f},   {BOY_BODY, "fall", 0.2f}};
  std::vector<Doll> dolls;
  const float spacing = 0.85f;
  for (std::size_t i = 0; i < std::size(frames); ++i) {
    const bool girl = frames[i].kind == GIRL_BODY;
    Doll d = build(root, frames[i].kind,
                   girl ? std::vector<std::string_view>{"tee", "pants", "shoes"}
                        : std::vector<std::string_view>{"rashs", "swim", "socks"},
                   girl ? "bob" : "shortclassic", clips);
    ASSERT_TRUE(d.root && d.player);
    // Centres eight dolls on x = 0: index 0 lands at -3.5 * 0.85 = -2.975 and index 7 at +2.975.
    // Another number of frames needs another offset than 3.5.
    d.root->set_position({(static_cast<float>(i) - 3.5f) * spacing, 0, 0});
    d.root->set_rotation_y(-0.6f);
    ASSERT_TRUE(d.player->play(frames[i].clip).has_value());
    d.player->seek(frames[i].t);
    // Advancing by zero applies the pose while the clip stays at the time just sought.
    d.player->advance(0);
    dolls.push_back(d);
  }

  auto* camera = root.add_child(std::make_unique<Camera3D>());
  // A long lens keeps the outer dolls from being seen at a slant. At 21 units, 4.8 degrees show
  // about 1.76 in height and, at 1800 by 420, about 7.5 in width, enough for a row 5.95 wide
  // between its outer centres.
  camera->set_fov_y(4.8f * std::numbers::pi_v<float> / 180.0f);
  camera->set_position({0, 1.0f, 21.0f});
  ASSERT_TRUE(camera->look_at({0, 0.68f, 0}).has_value());
  const qv::render::Vec2i size{1800, 420};
  auto view = Viewport3D::create(size);
  ASSERT_TRUE(view.has_value()) << view.error().message;
  (*view)->set_samples(2);
  ASSERT_TRUE((*view)->render(root).has_value());
  ASSERT_TRUE((*view)->save_png(qv::os::test_output_path("studio-imported.png")).has_value());

  // The first doll's tee covers her chest: the tee's blue shows there, drawn by the skinned garment.
  auto image = (*view)->read_pixels();
  ASSERT_TRUE(image.has_value());
  // The size given to project must equal the viewport's, or the projected point will not match the
  // pixel read below.
  auto chest = camera->project(dolls[0].root->position() + glm::vec3(0, 0.78f, 0.05f), {1800.0f, 420.0f});
  ASSERT_TRUE(chest.has_value());
  const std::uint8_t* px = image->row(static_cast<int>(chest->y)) + static_cast<int>(chest->x) * 4;
  // Blue has to beat red by more than 40, which neither a grey nor a skin tone does: (60, 120,
  // 200) passes, (200, 150, 120) does not.
  EXPECT_GT(px[2], px[0] + 40) << "the tee's blue at the chest: " << int(px[0]) << " " << int(px[1]) << " "
                               << int(px[2]);
}

// The lava game's placeholder characters, as its actors load them: a scene with a skeleton that has a head
// and an animation player with the game's clips, here caught walking. Saved as studio-placeholders.png.
TEST(ImportedFigures, PlaceholdersWalkWithTheirOwnPlayers) {
  auto window = qv::render::Window::create({.size = {64, 64},
                                            .vsync = qv::render::Vsync::Off,
                                            .visibility = qv::render::WindowVisibility::Hidden});
  ASSERT_TRUE(window.has_value()) << window.error().message;
  qv::Node root("Root");
  auto* env = root.add_child(std::make_unique<WorldEnvironment>());
  env->environment().sky_color = Color::from_hex("eef1f5");
  env->environment().ambient_energy = 0.45f;
  auto* sun = root.add_child(std::make_unique<DirectionalLight3D>("Sun"));
  sun->set_shadows(Shadows::On);
  ASSERT_TRUE(sun->set_direction(glm::normalize(glm::vec3(-0.35f, -0.8f, -0.55f))).has_value());
  const char* names[] = {"character", "bot-g1", "bot-b1"};
  // Index i sets everything that differs: clip times 0.3, 0.5 and 0.7, places -0.9, 0 and 0.9, and
  // "run" for the last model where the others walk.
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(names[i]);
    auto scene = import_gltf(bytes_of(placeholder_model(names[i])));
    ASSERT_TRUE(scene.has_value()) << scene.error().message;
    Node3D* model = root.add_child(std::move(scene->root));
    auto* skeleton = first_of<Skeleton3D>(*model);
    auto* player = first_of<AnimationPlayer>(*model);
    ASSERT_TRUE(skeleton && player);
    EXPECT_GE(skeleton->find_bone("Head"), 0);
    // These are checked by name on the player that came with the file; unlike the dolls, the
    // placeholders get no clips from library_from.
    for (const char* clip : {"stand", "walk", "run", "cheer", "fall", "jumpFlat", "jump"})
      EXPECT_TRUE(player->has_animation(clip)) << clip;
    player->set_update_mode(UpdateMode::Manual);
    ASSERT_TRUE(player->play(i == 2 ? "run" : "walk").has_value());
    player->seek(0.3f + 0.2f * static_cast<float>(i));
    player->advance(0);
    model->set_position({(static_cast<float>(i) - 1) * 0.9f, 0, 0});
    model->set_rotation_y(-0.7f);
  }
  auto* camera = root.add_child(std::make_unique<Camera3D>());
  camera->set_fov_y(9.0f * std::numbers::pi_v<float> / 180.0f);
  camera->set_position({0, 1.0f, 14.0f});
  ASSERT_TRUE(camera->look_at({0, 0.7f, 0}).has_value());
  auto view = Viewport3D::create({900, 560});
  ASSERT_TRUE(view.has_value());
  (*view)->set_samples(2);
  ASSERT_TRUE((*view)->render(root).has_value());
  // No pixel is read back here, so the test proves loading, playing and rendering, while the look
  // is judged from the saved file.
  ASSERT_TRUE((*view)->save_png(qv::os::test_output_path("studio-placeholders.png")).has_value());
}

}  // namespace
}  // namespace qavrin::studio
