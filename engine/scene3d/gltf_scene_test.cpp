/*
 * Imports a small two-bone arm from glTF bytes written in memory and checks the scene that comes
 * out: skeleton, mesh, materials, clips and the map from file nodes. Most tests start from the Arm
 * fixture, which imports the file and looks up the nodes they need; the others change the model or
 * its JSON before importing. Clips are driven by hand, with play first and then seek or advance,
 * after which the bone poses are read back. Vertices are skinned on the CPU from the same binds
 * and channels the importer made, so no window or renderer takes part.
 */
#include "engine/scene3d/gltf_scene.h"

#include <gtest/gtest.h>

#include <glm/gtc/constants.hpp>
#include <glm/gtc/quaternion.hpp>

#include <string>
#include <vector>

#include "engine/io/test_gltf.h"
#include "engine/render/image.h"
#include "engine/scene3d/animation_player.h"
#include "engine/scene3d/bone_attachment3d.h"
#include "engine/scene3d/mesh_instance3d.h"
#include "engine/scene3d/skeleton_modifier3d.h"

namespace qv::scene3d {
namespace {

// The picture is 2x2 with every byte 200, so a cap of 1 on the image side refuses this very file,
// as the refusal test expects.
std::vector<uint8_t> arm_glb() {
  render::Image picture(2, 2, render::PixelFormat::Rgba8);
  for (auto& byte : picture.pixels)
    byte = 200;
  io::test::ArmOptions options;
  options.albedo_image = render::encode_png(picture).value();
  return io::test::write_glb(io::test::two_bone_arm(options));
}

// One import per object, so a test may edit its clips or skeleton without touching another's. The
// three pointers lead into the tree that `scene` owns and are valid only as long as it is.
struct Arm {
  GltfScene scene;
  Skeleton3D* skeleton = nullptr;
  MeshInstance3D* mesh = nullptr;
  AnimationPlayer* player = nullptr;

  Arm() {
    auto imported = import_gltf(arm_glb());
    // A constructor cannot use the ASSERT macros, which return from the function. A failed import
    // is therefore recorded here and leaves the pointers null, and each test asserts the ones it
    // needs before using them.
    EXPECT_TRUE(imported) << imported.error().message;
    if (!imported) return;
    scene = std::move(*imported);
    skeleton = dynamic_cast<Skeleton3D*>(scene.root->get_node("Armature/Skeleton"));
    mesh = skeleton ? dynamic_cast<MeshInstance3D*>(skeleton->find_child("Arm")) : nullptr;
    player = dynamic_cast<AnimationPlayer*>(scene.root->find_child("AnimationPlayer"));
    // In manual mode the clip moves only by the test's own seek and advance calls, which makes the
    // expected angles exact.
    if (player) player->set_update_mode(UpdateMode::Manual);
  }

  // Where a vertex lands, skinned by the skeleton's final pose (skeleton space).
  glm::vec3 skinned(int vertex) const {
    // Both channels hold four values per vertex, so vertex 10 reads entries 40 to 43 of each.
    const auto& data = mesh->mesh()->data();
    const auto& joints = data.custom[0].values;
    const auto& weights = data.custom[1].values;
    glm::vec4 out(0.0f);
    for (int k = 0; k < 4; ++k) {
      const float w = weights[4 * vertex + k];
      // An unused influence is skipped before its joint value is used as an index.
      if (w == 0.0f) continue;
      // A joint value is an index into the skin's binds, not a bone index; the bind names the
      // bone.
      const SkinBind& bind = mesh->skin()->binds[static_cast<std::size_t>(joints[4 * vertex + k])];
      // Read from the right: the inverse bind takes the vertex into the bone's own space, then the
      // bone's global pose brings it to skeleton space. The sum is not divided by the total
      // weight, so the weights of a vertex must add up to 1.
      out += w *
             (skeleton->global_pose(bind.bone) * bind.inverse_bind * glm::vec4(data.positions[vertex], 1.0f));
    }
    return glm::vec3(out);
  }
};

void expect_near(glm::vec3 got, glm::vec3 want, const char* what) {
  EXPECT_NEAR(got.x, want.x, 1e-4f) << what;
  EXPECT_NEAR(got.y, want.y, 1e-4f) << what;
  EXPECT_NEAR(got.z, want.z, 1e-4f) << what;
}

TEST(GltfScene, BuildsTheSkeletonMeshAndPlayerOfTheFile) {
  Arm arm;
  ASSERT_TRUE(arm.skeleton && arm.mesh && arm.player);
  EXPECT_EQ(arm.scene.root->name(), "Scene");
  ASSERT_EQ(arm.skeleton->bone_count(), 2);
  EXPECT_EQ(arm.skeleton->bone_name(0), "Shoulder");
  EXPECT_EQ(arm.skeleton->bone_name(1), "Elbow");
  EXPECT_EQ(arm.skeleton->bone_parent(1), 0);
  expect_near(arm.skeleton->bone_rest(1).position, {0, 1, 0}, "elbow rest");
  EXPECT_TRUE(arm.mesh->is_skinned());
  EXPECT_EQ(arm.skeleton->children().back().get(), arm.mesh);

  // The file's vertices, in its order and unwelded, with its joints and weights.
  const auto& data = arm.mesh->mesh()->data();
  ASSERT_EQ(arm.mesh->mesh()->vertex_count(), io::test::ARM_VERTICES);
  EXPECT_EQ(arm.mesh->mesh()->triangle_count(), io::test::ARM_TRIANGLES);
  const std::vector<float> written = io::test::arm_positions();
  // The comparison is exact, so a transform baked into the vertices would fail here as surely as a
  // changed order.
  for (int v = 0; v < io::test::ARM_VERTICES; ++v)
    EXPECT_EQ(data.positions[v], glm::vec3(written[3 * v], written[3 * v + 1], written[3 * v + 2])) << v;
  EXPECT_EQ(arm.mesh->mesh()->skin_influences(), 4);

  // The material and its texture.
  auto* material = dynamic_cast<render::StandardMaterial*>(arm.mesh->active_material(0));
  ASSERT_TRUE(material);
  EXPECT_NEAR(material->roughness(), 0.6f, 1e-6f);
  EXPECT_EQ(material->cull_mode(), render::CullMode::Disabled);

  // Names as the file has them, where siblings allow; the map leads from file nodes to scene nodes.
  const auto& nodes = arm.scene.nodes;
  ASSERT_EQ(nodes.size(), 7u);
  EXPECT_EQ(nodes[0].get()->name(), "Armature");
  EXPECT_EQ(nodes[1].get(), arm.mesh);
  // File nodes 2 and 3 are the joints, bones 0 and 1. They have no scene node, so a joint is found
  // through `bones` and `bone_skeletons` at the same file index.
  EXPECT_EQ(nodes[2].get(), nullptr);  // a bone
  EXPECT_EQ(arm.scene.bones[3], 1);
  EXPECT_EQ(arm.scene.bone_skeletons[3].get(), arm.skeleton);
  EXPECT_EQ(nodes[4].get()->name(), "Twin");
  // The second "Twin" is a sibling of the first and may be renamed in the tree, so it is known by
  // its parent here and by its name only in the document.
  EXPECT_EQ(nodes[5].get()->parent(), nodes[0].get());
  EXPECT_EQ(arm.scene.document->model().nodes[5].name, "Twin");
  EXPECT_EQ(arm.scene.document->node_extras(1)["hideMaskN"], 16);

  EXPECT_TRUE(arm.player->has_animation("wave"));
  EXPECT_TRUE(arm.player->has_animation("lift"));
  EXPECT_GE(arm.player->animation("wave")->find_track("Armature/Skeleton:Elbow", TrackKind::Rotation), 0);
  EXPECT_FLOAT_EQ(arm.player->animation("lift")->length_s(), 2.0f);
}

TEST(GltfScene, VertexColoursMultiplyTheBaseColourAndUnlitMaterialsIgnoreTheLights) {
  tinygltf::Model model = io::test::two_bone_arm();
  // Float accessors must start at a multiple of 4 bytes, so the buffer is padded before the offset
  // of the new view is taken.
  auto& bytes = model.buffers[0].data;
  while (bytes.size() % 4 != 0)
    bytes.push_back(0);
  tinygltf::BufferView view;
  view.buffer = 0;
  // Taken before the colours are appended: the old end of the buffer is where they begin.
  view.byteOffset = bytes.size();
  view.byteLength = io::test::ARM_VERTICES * 4 * sizeof(float);
  for (int i = 0; i < io::test::ARM_VERTICES * 4; ++i) {
    const float half = 0.5f;
    const auto* raw = reinterpret_cast<const unsigned char*>(&half);
    bytes.insert(bytes.end(), raw, raw + sizeof half);
  }
  model.bufferViews.push_back(view);
  tinygltf::Accessor colors;
  colors.bufferView = static_cast<int>(model.bufferViews.size() - 1);
  colors.componentType = TINYGLTF_COMPONENT_TYPE_FLOAT;
  colors.count = io::test::ARM_VERTICES;
  colors.type = TINYGLTF_TYPE_VEC4;
  model.accessors.push_back(colors);
  model.meshes[0].primitives[0].attributes["COLOR_0"] = static_cast<int>(model.accessors.size() - 1);
  // The extension is an empty object; its presence alone makes the material unlit.
  model.materials[0].extensions["KHR_materials_unlit"] = tinygltf::Value(tinygltf::Value::Object());

  auto imported = import_gltf(io::test::write_glb(model));
  ASSERT_TRUE(imported) << imported.error().message;
  auto* mesh = dynamic_cast<MeshInstance3D*>(imported->nodes[1].get());
  ASSERT_TRUE(mesh);
  EXPECT_EQ(mesh->mesh()->data().colors[0], glm::vec4(0.5f));
  auto* material = dynamic_cast<render::StandardMaterial*>(mesh->active_material(0));
  ASSERT_TRUE(material);
  EXPECT_EQ(material->vertex_color(), render::VertexColor::AsAlbedo);
  EXPECT_EQ(material->shading(), render::Shading::Unshaded);

  // Without them, the file's material draws lit and ignores the mesh's colours.
  Arm plain;
  ASSERT_TRUE(plain.mesh);
  auto* lit = dynamic_cast<render::StandardMaterial*>(plain.mesh->active_material(0));
  ASSERT_TRUE(lit);
  EXPECT_EQ(lit->vertex_color(), render::VertexColor::Ignore);
  EXPECT_EQ(lit->shading(), render::Shading::Lit);
}

TEST(GltfScene, PosesBonesAfterASeek) {
  Arm arm;
  ASSERT_TRUE(arm.skeleton && arm.mesh && arm.player);
  // An eighth of a full turn, 45 degrees; twice this is the 90 degrees the elbow reaches in
  // "wave".
  const float quarter = glm::half_pi<float>() / 2;
  struct Case {
    const char* clip;
    float at_s;
    float elbow_z, shoulder_z;
    glm::vec3 shoulder_position;
  };
  const Case cases[] = {
      {"wave", 0.25f, quarter, 0.0f, {0, 0, 0}},  // halfway to the 90 degrees of 0.5 s
      {"wave", 0.5f, 2 * quarter, 0.0f, {0, 0, 0}}, {"wave", 0.75f, quarter, 0.0f, {0, 0, 0}},
      {"lift", 0.5f, 0.0f, 0.0f, {0.05f, 0, 0}},  // steps hold the first key until 1 s
      {"lift", 1.0f, 0.0f, quarter, {0.1f, 0, 0}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(arm.player->play(c.clip));
    arm.player->seek(c.at_s);
    // Roll is the angle about z, the axis both clips turn their bones around.
    EXPECT_NEAR(glm::roll(arm.skeleton->final_pose(1).rotation), c.elbow_z, 1e-4f) << c.clip << " " << c.at_s;
    EXPECT_NEAR(glm::roll(arm.skeleton->final_pose(0).rotation), c.shoulder_z, 1e-4f)
        << c.clip << " " << c.at_s;
    expect_near(arm.skeleton->final_pose(0).position, c.shoulder_position, c.clip);
  }

  // The bind matrices carry the file's vertices onto the posed bones: at 0.5 s of "wave" the elbow has
  // turned the tip ring (vertex 10 at (-0.1, 2, -0.1)) a quarter turn about the elbow at (0, 1, 0).
  ASSERT_TRUE(arm.player->play("wave"));
  arm.player->seek(0.5f);
  // Relative to the elbow the vertex is (-0.1, 1, -0.1). A quarter turn about z takes (x, y) to
  // (-y, x), giving (-1, -0.1, -0.1), and adding the elbow back gives (-1, 0.9, -0.1).
  expect_near(arm.skinned(10), {-1.0f, 0.9f, -0.1f}, "tip");
  expect_near(arm.skinned(0), {-0.1f, 0.0f, -0.1f}, "root ring stays");
}

// Holds the elbow straight whatever the clip says, finding it by name as a fix for a clip would.
class StraightElbow : public SkeletonModifier3D {
 protected:
  // Only the rotation is replaced, by the identity (glm takes w first); position and scale go back
  // as they were read, so the forearm keeps its place on the upper arm.
  void modify(Skeleton3D& skeleton) override {
    const int elbow = skeleton.find_bone("Elbow");
    Trs pose = skeleton.final_pose(elbow);
    pose.rotation = glm::quat(1, 0, 0, 0);
    skeleton.set_final_pose(elbow, pose);
  }
};

TEST(GltfScene, ImportedClipsBlendLoopAndShareLikeAnyOther) {
  const float quarter = glm::half_pi<float>() / 2;
  {
    // Halfway through a cross-fade: "wave" at 0.5 s (elbow 90 degrees) against "lift" at 0.25 s, which
    // leaves the elbow at rest and has moved the shoulder 0.025 m.
    Arm arm;
    ASSERT_TRUE(arm.player && arm.player->play("wave"));
    arm.player->advance(0.25);
    ASSERT_TRUE(arm.player->play("lift", 0.5f));
    // Half of the 0.5 s fade has passed, so each clip weighs 0.5: the elbow is halfway between 90
    // and 0 degrees, the shoulder halfway between 0 and 0.025 m.
    arm.player->advance(0.25);
    EXPECT_NEAR(glm::roll(arm.skeleton->bone_pose(1).rotation), quarter, 1e-4f);
    EXPECT_NEAR(arm.skeleton->bone_pose(0).position.x, 0.0125f, 1e-5f);
  }
  {
    // Ping-pong: 1.25 s into the 1 s clip is 0.75 s on the way back.
    Arm arm;
    ASSERT_TRUE(arm.player);
    arm.player->clip_set_for_edit("")->animation_for_edit("wave")->set_loop_mode(LoopMode::PingPong);
    ASSERT_TRUE(arm.player->play("wave"));
    arm.player->advance(1.25);
    // This check tells ping-pong from a plain loop. A loop would stand at 0.25 s, where the elbow
    // is also at 45 degrees, so the angle below could not show the difference.
    EXPECT_NEAR(arm.player->current_position_s(), 0.75f, 1e-5f);
    EXPECT_NEAR(glm::roll(arm.skeleton->bone_pose(1).rotation), quarter, 1e-4f);
  }
  {
    // A modifier runs after the clip: the drawn pose is straight, the clip's pose is kept as set.
    Arm arm;
    ASSERT_TRUE(arm.player && arm.skeleton);
    arm.skeleton->add_child(std::make_unique<StraightElbow>());
    ASSERT_TRUE(arm.player->play("wave"));
    arm.player->seek(0.5f);
    EXPECT_NEAR(glm::roll(arm.skeleton->bone_pose(1).rotation), 2 * quarter, 1e-4f);
    EXPECT_NEAR(glm::roll(arm.skeleton->final_pose(1).rotation), 0.0f, 1e-6f);
    // The skinned vertex follows the modified pose, so the tip is back at its place in the file.
    expect_near(arm.skinned(10), {-0.1f, 2.0f, -0.1f}, "a straight arm's tip");
  }
  {
    // One import's clips shared with another player are copied when one of them changes them.
    Arm a, b;
    ASSERT_TRUE(a.player && b.player);
    ASSERT_TRUE(b.player->add_clip_set("shared", *a.player->clip_set("")));
    EXPECT_TRUE(a.player->clip_set("")->shares_animation(*b.player->clip_set("shared"), "wave"));
    // The edit goes through a's own set, and b must still reach 90 degrees at 0.5 s afterwards.
    Animation* wave = a.player->clip_set_for_edit("")->animation_for_edit("wave");
    wave->track(wave->find_track("Armature/Skeleton:Elbow", TrackKind::Rotation))
        .set_key_value(1, glm::quat(1, 0, 0, 0));
    EXPECT_FALSE(a.player->clip_set("")->shares_animation(*b.player->clip_set("shared"), "wave"));
    // A clip of a named set is played as set name, slash, clip name; those of the unnamed set go
    // by the bare name.
    ASSERT_TRUE(b.player->play("shared/wave"));
    b.player->seek(0.5f);
    EXPECT_NEAR(glm::roll(b.skeleton->bone_pose(1).rotation), 2 * quarter, 1e-4f);
  }
}

TEST(GltfScene, HangsNonJointChildrenOfABoneOnAnAttachment) {
  tinygltf::Model model = io::test::two_bone_arm();
  tinygltf::Node hand;
  hand.name = "Hand";
  hand.translation = {0.0, 0.5, 0.0};
  model.nodes.push_back(hand);
  // File node 3 is the elbow joint. The hand was pushed first, so its index is the new size minus
  // one, and `nodes.back()` below is what was made of it.
  model.nodes[3].children.push_back(static_cast<int>(model.nodes.size()) - 1);
  auto imported = import_gltf(io::test::write_glb(model));
  ASSERT_TRUE(imported) << imported.error().message;
  auto* attachment =
      dynamic_cast<BoneAttachment3D*>(imported->root->get_node("Armature/Skeleton/Attach_Elbow"));
  ASSERT_TRUE(attachment);
  EXPECT_EQ(attachment->bone_name(), "Elbow");
  Node* made = imported->nodes.back().get();
  ASSERT_TRUE(made);
  EXPECT_EQ(made->name(), "Hand");
  EXPECT_EQ(made->parent(), attachment);
}

TEST(GltfScene, ASkinWithoutJointsGivesAnEmptySkeleton) {
  io::test::GlbParts parts = io::test::split_glb(io::test::write_glb(io::test::two_bone_arm()));
  parts.json["skins"][0]["joints"] = Json::array();
  // The matrices go with the joints, one to each, so none may stay behind.
  parts.json["skins"][0].erase("inverseBindMatrices");
  // Without joints no vertex may name one: the arm goes without skinning channels.
  parts.json["meshes"][0]["primitives"][0]["attributes"].erase("JOINTS_0");
  parts.json["meshes"][0]["primitives"][0]["attributes"].erase("WEIGHTS_0");
  auto imported = import_gltf(io::test::join_glb(parts.json, parts.bin));
  ASSERT_TRUE(imported) << imported.error().message;
  auto* skeleton = dynamic_cast<Skeleton3D*>(imported->root->find_child("Skeleton"));
  ASSERT_TRUE(skeleton);
  EXPECT_EQ(skeleton->bone_count(), 0);
  // The mesh node still names the skin, so it hangs from the skeleton even with no bones to move
  // it.
  EXPECT_TRUE(skeleton->find_child("Arm"));
}

// Each refusal comes back as an Error whose message says what was wrong; the tests look for the
// telling part of it, such as the image's index.
TEST(GltfScene, RefusesWhatTheDocumentOrItsImagesRefuse) {
  io::test::GlbParts parts = io::test::split_glb(arm_glb());
  parts.json["buffers"][0]["uri"] = "../arm.bin";
  auto outside = import_gltf(io::test::join_glb(parts.json, parts.bin));
  ASSERT_FALSE(outside);
  EXPECT_NE(outside.error().message.find("outside the file"), std::string::npos);

  auto big_image = import_gltf(arm_glb(), {.max_image_side = 1});
  ASSERT_FALSE(big_image);
  EXPECT_NE(big_image.error().message.find("image 0: texture: 2x2 is over the cap of 1x1"), std::string::npos)
      << big_image.error().message;

  // A picture that does not decode is an error, not a crash.
  tinygltf::Model model = io::test::two_bone_arm({.albedo_image = {1, 2, 3, 4}});
  auto broken = import_gltf(io::test::write_glb(model));
  ASSERT_FALSE(broken);
  EXPECT_NE(broken.error().message.find("image 0"), std::string::npos) << broken.error().message;
}

}  // namespace
}  // namespace qv::scene3d
