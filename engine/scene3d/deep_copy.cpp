/*
 * Copies a node tree by recursion, using a table that maps a node's exact type to a function
 * building a new node with the fields of that class. copy_tree() calls that function, then sets
 * what nodes have in common and goes on to the children; a failure at any depth ends the whole
 * copy. register_copy() writes to the same table, so a type must be registered before a tree
 * holding it is copied. own_material() is the separate step that lets a copy look different from
 * its source.
 */
#include "engine/scene3d/deep_copy.h"

#include <typeinfo>
#include <unordered_map>
#include <utility>

#include "engine/render/material_copy.h"
#include "engine/scene3d/animation_player.h"
#include "engine/scene3d/bone_attachment3d.h"
#include "engine/scene3d/camera3d.h"
#include "engine/scene3d/directional_light3d.h"
#include "engine/scene3d/node3d.h"
#include "engine/scene3d/omni_light3d.h"
#include "engine/scene3d/particles3d.h"
#include "engine/scene3d/skeleton3d.h"
#include "engine/scene3d/world_environment.h"

namespace qv::scene3d {
namespace {

// For types with nothing of their own to carry over: a default-made node is enough, since
// copy_tree() fills in the name, transform and other common fields.
template <class T>
std::pair<std::type_index, NodeCopier> plain() {
  return {typeid(T), [](const Node&) -> std::unique_ptr<Node> { return std::make_unique<T>(); }};
}

// Main thread only, like the nodes themselves.
std::unordered_map<std::type_index, NodeCopier>& copiers() {
  // Built on first use, so register_copy() also works when called from another file's static
  // initialisation.
  static std::unordered_map<std::type_index, NodeCopier> table = {
      plain<Node>(),
      plain<Node3D>(),
      {typeid(MeshInstance3D),
       [](const Node& node) -> std::unique_ptr<Node> {
         const auto& from = static_cast<const MeshInstance3D&>(node);
         auto to = std::make_unique<MeshInstance3D>();
         to->set_mesh(from.mesh());
         to->set_shadow_mesh(from.shadow_mesh());
         to->set_material(from.material());
         for (int k = 0; k < from.surface_override_count(); ++k)
           to->set_surface_override_material(k, from.surface_override(k));
         to->set_instances(from.instances());
         to->set_layers(from.layers());
         to->set_cast_shadows(from.cast_shadows());
         // The skin is shared; the copy follows its own parent skeleton, the copy of the original's.
         to->set_skin(from.skin());
         return to;
       }},
      {typeid(Skeleton3D),
       [](const Node& node) -> std::unique_ptr<Node> {
         const auto& from = static_cast<const Skeleton3D&>(node);
         auto to = std::make_unique<Skeleton3D>();
         // Bones are added in index order, so indices in skins or poses mean the same bone in the
         // copy. Parents are set in a second pass, once every bone exists, so a bone may have a
         // parent with a higher index.
         for (int b = 0; b < from.bone_count(); ++b)
           to->add_bone(from.bone_name(b), from.bone_rest(b));
         for (int b = 0; b < from.bone_count(); ++b) {
           (void)to->set_bone_parent(b, from.bone_parent(b));
           // add_bone() was given the rest pose; this carries over the pose the source has now.
           to->set_bone_pose(b, from.bone_pose(b));
         }
         return to;
       }},
      {typeid(BoneAttachment3D),
       [](const Node& node) -> std::unique_ptr<Node> {
         auto to = std::make_unique<BoneAttachment3D>();
         to->set_bone_name(static_cast<const BoneAttachment3D&>(node).bone_name());
         return to;
       }},
      // The libraries are shared copy-on-write, so neither side's later changes reach the other. A clip
      // that plays goes on from where it is once the copy's targets are in place.
      {typeid(AnimationPlayer),
       [](const Node& node) -> std::unique_ptr<Node> {
         const auto& from = static_cast<const AnimationPlayer&>(node);
         auto to = std::make_unique<AnimationPlayer>();
         to->set_root_path(from.root_path());
         // The libraries must be in place before play() below, which refuses a name they do not
         // have.
         for (const std::string& name : from.clip_set_names())
           (void)to->add_clip_set(name, *from.clip_set(name));
         to->set_speed_scale(from.speed_scale());
         to->set_update_mode(from.update_mode());
         // Only the current clip is carried over, at full weight: play() has no blend time here,
         // so a cross-fade under way in the source does not continue in the copy. play() starts
         // from the beginning, hence the seek() after it.
         if (from.is_playing() && to->play(from.current_animation()).has_value())
           to->seek(from.current_position_s());
         return to;
       }},
      // The settings, not the particles in flight: two emitters must not share one set of copies.
      {typeid(Particles3D),
       [](const Node& node) -> std::unique_ptr<Node> {
         return static_cast<const Particles3D&>(node).copy_settings();
       }},
      {typeid(Camera3D),
       [](const Node& node) -> std::unique_ptr<Node> {
         const auto& from = static_cast<const Camera3D&>(node);
         auto to = std::make_unique<Camera3D>();
         to->set_fov_y(from.fov_y());
         to->set_clip(from.near(), from.far());
         return to;
       }},
      {typeid(DirectionalLight3D),
       [](const Node& node) -> std::unique_ptr<Node> {
         const auto& from = static_cast<const DirectionalLight3D&>(node);
         auto to = std::make_unique<DirectionalLight3D>();
         to->set_color(from.color());
         to->set_energy(from.energy());
         to->set_cull_mask(from.cull_mask());
         to->set_shadows(from.shadows());
         return to;
       }},
      {typeid(AmbientLight3D),
       [](const Node& node) -> std::unique_ptr<Node> {
         const auto& from = static_cast<const AmbientLight3D&>(node);
         auto to = std::make_unique<AmbientLight3D>();
         to->set_color(from.color());
         to->set_energy(from.energy());
         to->set_cull_mask(from.cull_mask());
         return to;
       }},
      {typeid(OmniLight3D),
       [](const Node& node) -> std::unique_ptr<Node> {
         const auto& from = static_cast<const OmniLight3D&>(node);
         auto to = std::make_unique<OmniLight3D>();
         to->set_color(from.color());
         to->set_energy(from.energy());
         to->set_range(from.range());
         to->set_cull_mask(from.cull_mask());
         return to;
       }},
      {typeid(WorldEnvironment),
       [](const Node& node) -> std::unique_ptr<Node> {
         auto to = std::make_unique<WorldEnvironment>();
         to->set_environment(static_cast<const WorldEnvironment&>(node).environment());
         return to;
       }},
  };
  return table;
}

Result<std::unique_ptr<Node>> copy_tree(const Node& source) {
  // typeid gives the dynamic type, so a subclass without its own entry is not found and fails,
  // rather than being cut down to a copy of its base class.
  auto it = copiers().find(typeid(source));
  if (it == copiers().end())
    return fail("deep copy: no way to copy " + source.path() + " (" + typeid(source).name() + ")");
  std::unique_ptr<Node> copy = it->second(source);
  // Checks what a registered copier returned: null, or a node of another class, is an error. The
  // null test must come first, as typeid on a dereferenced null pointer throws. The cast to Node3D
  // below relies on the types being equal.
  if (!copy || typeid(*copy) != typeid(source))
    return fail("deep copy: the copy of " + source.path() + " is not of its type");
  // Set after the copier has run, so these values replace whatever it gave the new node.
  copy->set_name(source.name());
  copy->set_process_mode(source.process_mode());
  copy->set_processing(source.is_processing());
  if (const auto* from = dynamic_cast<const Node3D*>(&source)) {
    // The source is a Node3D and the copy has the same exact type, so no second dynamic_cast is
    // needed.
    auto* to = static_cast<Node3D*>(copy.get());
    to->set_position(from->position());
    to->set_rotation(from->rotation());
    to->set_scale(from->scale());
    to->set_visible(from->is_visible());
  }
  for (const auto& child : source.children()) {
    auto copied = copy_tree(*child);
    // Returning here destroys the partly built copy with the children already added to it, so the
    // caller gets a whole tree or only the error.
    if (!copied) return std::unexpected(copied.error());
    // Children are added in source order to whatever the node already has, so a registered copier
    // must not copy them itself or they would appear twice.
    copy->add_child_node(std::move(*copied));
  }
  return copy;
}

}  // namespace

Result<std::unique_ptr<Node>> deep_copy(const Node& root) {
  return copy_tree(root);
}

void register_copy(std::type_index type, NodeCopier copier) {
  // Replaces an existing entry, so registering a built-in type overrides how it is copied.
  copiers()[type] = std::move(copier);
}

render::ShaderMaterial* own_material(MeshInstance3D& instance) {
  // Bound as a reference because a shared_ptr copy would raise the very count tested below.
  const std::shared_ptr<render::ShaderMaterial>& material = instance.material();
  if (!material) return nullptr;
  // NOTE: a count of one means only this instance holds it; any other holder (the original of a copy,
  // another instance, a cache) may draw it, so it is copied before it can change under them.
  if (material.use_count() > 1) instance.set_material(render::copy_material(*material));
  // Fetched again, since set_material() may just have put a new material in place.
  return instance.material().get();
}

}  // namespace qv::scene3d
