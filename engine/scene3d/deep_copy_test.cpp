/*
 * Builds small node trees, copies them with deep_copy and compares copy with original, node by
 * node. The tests cover what a copy shares with its source (meshes, materials, instance sets,
 * skins) and what it must hold for itself (nodes, poses, playback, a material or clip once it is
 * edited). Doll supplies the static tree for three of the tests, and a walking figure supplies the
 * skinned one. The last test relies on order, since it expects a refusal before it registers a
 * copier for its own node type.
 */
#include "engine/scene3d/deep_copy.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/render/material_copy.h"
#include "engine/render/primitives.h"
#include "engine/render/texture.h"
#include "engine/scene3d/bone_attachment3d.h"
#include "engine/scene3d/camera3d.h"
#include "engine/scene3d/directional_light3d.h"
#include "engine/scene3d/omni_light3d.h"
#include "engine/scene3d/test_figure.h"
#include "engine/scene3d/world_environment.h"

namespace qv::scene3d {
namespace {

using render::Color;

// The root owns the whole tree; body and hand are borrowed pointers into it and stay valid as long
// as the root does. The skin is held here as well as by both mesh instances, so a test can tell a
// shared material from a copied one.
struct Doll {
  std::unique_ptr<Node3D> root = std::make_unique<Node3D>("Doll");
  MeshInstance3D* body = nullptr;
  MeshInstance3D* hand = nullptr;
  std::shared_ptr<render::StandardMaterial> skin = std::make_shared<render::StandardMaterial>();

  // Gives the properties distinctive values, so that one lost in the copy shows up in a
  // comparison. Hand hangs below Body rather than beside it, which makes the copy go more than one
  // level deep.
  Doll() {
    skin->set_albedo(Color::from_hex("f2c5a0"));
    skin->set_albedo_texture(render::Texture::create(render::TextureImage(4, 4, render::TexelFormat::Rgba8)));
    skin->set_blend_mode(render::BlendMode::Alpha);
    skin->set_cull_mode(render::CullMode::Disabled);
    // Set by parameter name rather than through a typed setter, so the copy has to carry such
    // values too.
    skin->set_param("u_mask", 0.25f);
    body = root->add_child(std::make_unique<MeshInstance3D>("Body"));
    body->set_mesh(*render::Mesh::create(render::capsule_mesh({})));
    body->set_material(skin);
    body->set_position({0, 0.6f, 0});
    body->set_scale({1, 1.2f, 1});
    body->set_cast_shadows(CastShadows::Off);
    hand = body->add_child(std::make_unique<MeshInstance3D>("Hand"));
    hand->set_mesh(*render::Mesh::create(render::sphere_mesh({})));
    hand->set_material(skin);
    hand->set_rotation_y(0.5f);
    hand->set_visible(false);
  }
};

TEST(DeepCopy, CopiesEveryNodeWithItsPropertiesAndSharesMeshesAndMaterials) {
  Doll doll;
  auto* env = doll.root->add_child(std::make_unique<WorldEnvironment>());
  env->environment().fog = render::Fog::On;
  env->environment().exposure = 1.5f;
  auto* camera = doll.root->add_child(std::make_unique<Camera3D>("Eye"));
  camera->set_fov_y(0.5f);
  camera->set_clip(0.1f, 50.0f);
  auto* sun = doll.root->add_child(std::make_unique<DirectionalLight3D>("Fill"));
  sun->set_color(Color::from_hex("ffe3a0"));
  sun->set_energy(2.5f);
  sun->set_shadows(Shadows::On);
  // One layer bit (value 8) instead of the default of all layers, so a copy left at its default
  // would fail the check.
  sun->set_cull_mask(1u << 3);
  auto* glow = doll.root->add_child(std::make_unique<AmbientLight3D>("Glow"));
  glow->set_energy(0.5f);
  glow->set_cull_mask(1u << 3);
  auto* lamp = doll.root->add_child(std::make_unique<OmniLight3D>("Lamp"));
  lamp->set_color(Color::from_hex("ffe3a0"));
  lamp->set_energy(2.0f);
  lamp->set_range(4.5f);
  lamp->set_cull_mask(1u << 3);
  auto shirt = std::make_shared<render::StandardMaterial>();
  // Fills slot 1 and leaves slot 0 empty, which lets the checks below see that an override keeps
  // its surface index.
  doll.body->set_surface_override_material(1, shirt);
  doll.body->set_layers(1u << 3);
  doll.body->set_instances(std::make_shared<render::InstanceSet>());
  // A plain Node without a transform: the copy must not depend on the nodes being Node3D.
  auto* logic = doll.root->add_child(std::make_unique<Node>("Logic"));
  logic->set_process_mode(ProcessMode::Always);

  auto copied = deep_copy(*doll.root);
  ASSERT_TRUE(copied.has_value()) << copied.error().message;
  Node& copy = **copied;
  EXPECT_EQ(copy.name(), "Doll");
  // The result is a detached tree that the caller owns and may add wherever it likes.
  EXPECT_EQ(copy.parent(), nullptr);
  ASSERT_NE(dynamic_cast<Node3D*>(&copy), nullptr);

  auto* body = copy.get_node_as<MeshInstance3D>("Body");
  auto* hand = copy.get_node_as<MeshInstance3D>("Body/Hand");
  ASSERT_TRUE(body && hand);
  EXPECT_NE(body, doll.body);
  EXPECT_EQ(body->mesh(), doll.body->mesh());
  EXPECT_EQ(body->material(), doll.skin);
  EXPECT_EQ(hand->material(), doll.skin);
  EXPECT_EQ(body->position(), doll.body->position());
  EXPECT_EQ(body->scale(), doll.body->scale());
  EXPECT_EQ(body->cast_shadows(), CastShadows::Off);
  EXPECT_EQ(body->surface_override_material(1), shirt.get());
  EXPECT_EQ(body->surface_override_material(0), nullptr);
  EXPECT_EQ(body->layers(), 1u << 3);
  EXPECT_EQ(body->instances(), doll.body->instances());
  // The dot product of two equal unit quaternions is 1; the tolerance leaves room for float
  // rounding.
  EXPECT_NEAR(glm::dot(hand->rotation(), doll.hand->rotation()), 1.0f, 1e-6f);
  EXPECT_FALSE(hand->is_visible());

  // The environment node was made without a name, so this lookup also relies on its default name,
  // "Env".
  auto* env_copy = copy.get_node_as<WorldEnvironment>("Env");
  ASSERT_NE(env_copy, nullptr);
  EXPECT_EQ(env_copy->environment().fog, render::Fog::On);
  EXPECT_EQ(env_copy->environment().exposure, 1.5f);
  auto* eye = copy.get_node_as<Camera3D>("Eye");
  ASSERT_NE(eye, nullptr);
  EXPECT_EQ(eye->fov_y(), 0.5f);
  EXPECT_EQ(eye->far(), 50.0f);
  auto* fill = copy.get_node_as<DirectionalLight3D>("Fill");
  ASSERT_NE(fill, nullptr);
  EXPECT_EQ(fill->color(), sun->color());
  EXPECT_EQ(fill->energy(), 2.5f);
  EXPECT_EQ(fill->shadows(), Shadows::On);
  EXPECT_EQ(fill->cull_mask(), 1u << 3);
  auto* glow_copy = copy.get_node_as<AmbientLight3D>("Glow");
  ASSERT_NE(glow_copy, nullptr);
  EXPECT_EQ(glow_copy->energy(), 0.5f);
  EXPECT_EQ(glow_copy->cull_mask(), 1u << 3);
  auto* lamp_copy = copy.get_node_as<OmniLight3D>("Lamp");
  ASSERT_NE(lamp_copy, nullptr);
  EXPECT_EQ(lamp_copy->color(), lamp->color());
  EXPECT_EQ(lamp_copy->energy(), 2.0f);
  EXPECT_EQ(lamp_copy->range(), 4.5f);
  EXPECT_EQ(lamp_copy->cull_mask(), 1u << 3);
  Node* logic_copy = copy.get_node("Logic");
  ASSERT_NE(logic_copy, nullptr);
  // Compares exact types, because a dynamic_cast would also accept a class derived from Node.
  EXPECT_EQ(typeid(*logic_copy), typeid(Node));
  EXPECT_EQ(logic_copy->process_mode(), ProcessMode::Always);
  // Lookups by name would miss a surplus or doubled child; the count of 7 direct children does
  // not.
  EXPECT_EQ(copy.child_count(), doll.root->child_count());
}

// Checks that own_material separates one mesh instance from a material that others still use, and
// leaves those others alone.
TEST(DeepCopy, ACopyThatChangesItsMaterialNeverChangesTheOriginal) {
  Doll doll;
  auto copied = deep_copy(*doll.root);
  ASSERT_TRUE(copied.has_value());
  auto* body = (*copied)->get_node_as<MeshInstance3D>("Body");
  auto* hand = (*copied)->get_node_as<MeshInstance3D>("Body/Hand");

  // The skin has five holders here: doll.skin, two original instances and two copied ones. The
  // call therefore has to give this body a material of its own before it is changed.
  auto* own = dynamic_cast<render::StandardMaterial*>(own_material(*body));
  ASSERT_NE(own, nullptr) << "a standard material copies as one";
  EXPECT_NE(own, doll.skin.get());
  own->set_albedo(Color::from_hex("3f8fdc"));
  own->set_param("u_mask", 1.0f);
  EXPECT_EQ(doll.skin->albedo(), Color::from_hex("f2c5a0"));
  EXPECT_EQ(*doll.skin->param_as<float>("u_mask"), 0.25f);
  EXPECT_EQ(doll.body->material(), doll.skin) << "the original keeps its material";
  EXPECT_EQ(hand->material(), doll.skin) << "only the instance that asked gets a copy";

  // The copy looks as the original did until it changed: same state, same textures.
  EXPECT_EQ(own->blend_mode(), render::BlendMode::Alpha);
  EXPECT_EQ(own->cull_mode(), render::CullMode::Disabled);
  // Compares the texture pointers, not the pixels: the copied material goes on sharing its
  // textures.
  EXPECT_EQ(*own->param_as<std::shared_ptr<render::Texture>>("u_albedo_tex"),
            *doll.skin->param_as<std::shared_ptr<render::Texture>>("u_albedo_tex"));
  EXPECT_EQ(own->roughness(), doll.skin->roughness());
  doll.skin->set_grow(0.02f);
  auto grown = render::copy_material(*doll.skin);
  EXPECT_EQ(static_cast<render::StandardMaterial&>(*grown).grow(), 0.02f) << "typed values come along";

  EXPECT_EQ(own_material(*body), own) << "a material the instance owns alone is not copied again";
  // An instance without a material has nothing to copy and yields null rather than a new material.
  MeshInstance3D bare("Bare");
  EXPECT_EQ(own_material(bare), nullptr);
}

// A node type local to this test, with a field that Node3D knows nothing about. That makes it
// unknown to deep_copy until the test registers it.
class Gadget : public Node3D {
 public:
  Gadget() : Node3D("Gadget") {}
  int charge = 0;
};

TEST(DeepCopy, ASkinnedFigureCopiesItsPoseAndPlaysOnAlone) {
  test_figure::Figure figure = test_figure::walking_figure();
  auto* hat = figure.skeleton->add_child(std::make_unique<BoneAttachment3D>("Hat"));
  hat->set_bone_name("Head");
  // With manual updates time moves by the advance calls alone, so the playback position is exactly
  // known.
  figure.player->set_update_mode(UpdateMode::Manual);
  ASSERT_TRUE(figure.player->play("walk").has_value());
  figure.player->advance(0.3);
  auto copied = deep_copy(*figure.root);
  ASSERT_TRUE(copied.has_value()) << copied.error().message;
  auto* skeleton = (*copied)->get_node_as<Skeleton3D>("Skeleton");
  auto* player = (*copied)->get_node_as<AnimationPlayer>("Player");
  auto* body = (*copied)->get_node_as<MeshInstance3D>("Skeleton/Body");
  ASSERT_TRUE(skeleton && player && body);
  EXPECT_EQ(body->skin(), figure.body->skin());
  // The skin is shared, but the copied body must find the skeleton in its own tree, not the
  // figure's.
  EXPECT_EQ(body->skeleton(), skeleton);
  EXPECT_EQ((*copied)->get_node_as<BoneAttachment3D>("Skeleton/Hat")->bone(), skeleton->find_bone("Head"));
  ASSERT_EQ(skeleton->bone_count(), figure.skeleton->bone_count());
  int knee = skeleton->find_bone("LeftLeg");
  EXPECT_EQ(skeleton->bone_parent(knee), figure.skeleton->bone_parent(knee));
  EXPECT_EQ(skeleton->bone_pose(knee), figure.skeleton->bone_pose(knee));
  EXPECT_TRUE(player->is_playing());
  EXPECT_FLOAT_EQ(player->current_position_s(), 0.3f);

  // The copy moves its own bones, and its clips become its own once it changes them.
  Trs before = figure.skeleton->bone_pose(knee);
  // Moves the copy from 0.3 s to 0.55 s, still inside the 1 s clip, so its knee takes a new pose
  // while the original's stays put.
  player->advance(0.25);
  EXPECT_EQ(figure.skeleton->bone_pose(knee), before);
  EXPECT_NE(skeleton->bone_pose(knee), before);
  // Lengthens the clip through the copy's player to 3 s; the original must still read 1 s,
  // although the clips may be shared until such an edit.
  player->clip_set_for_edit("")->animation_for_edit("walk")->set_length_s(3.0f);
  EXPECT_FLOAT_EQ(figure.player->animation("walk")->length_s(), 1.0f);
}

TEST(DeepCopy, ANodeTypeWithoutACopyIsAnErrorUntilItRegistersOne) {
  Doll doll;
  // Put three levels below the root, so that the error has to name a full path and not just the
  // node.
  auto* gadget = doll.hand->add_child(std::make_unique<Gadget>());
  gadget->charge = 7;
  gadget->set_position({1, 2, 3});
  auto refused = deep_copy(*doll.root);
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().message.find("Doll/Body/Hand/Gadget"), std::string::npos)
      << refused.error().message;

  // The callback copies charge alone. The position checked below is not set here, so deep_copy
  // itself must carry over what belongs to Node3D.
  register_copy<Gadget>([](const Gadget& from) {
    auto to = std::make_unique<Gadget>();
    to->charge = from.charge;
    return to;
  });
  auto copied = deep_copy(*doll.root);
  ASSERT_TRUE(copied.has_value()) << copied.error().message;
  auto* copy = (*copied)->get_node_as<Gadget>("Body/Hand/Gadget");
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->charge, 7);
  EXPECT_EQ(copy->position(), glm::vec3(1, 2, 3));
}

}  // namespace
}  // namespace qv::scene3d
