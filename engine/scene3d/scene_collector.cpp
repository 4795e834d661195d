/*
 * Flattens a scene subtree into arrays of draws, bone matrices and lights, and hands out one
 * reused frame that refers to them. collect() empties the arrays, walk() fills them depth-first,
 * and add_bones() supplies the matrices of skinned instances. Bone ranges are kept as indexes
 * during the walk, because a growing vector may move its storage and leave earlier spans dangling.
 */
#include "engine/scene3d/scene_collector.h"

#include <glm/geometric.hpp>

#include "engine/scene3d/directional_light3d.h"
#include "engine/scene3d/mesh_instance3d.h"
#include "engine/scene3d/omni_light3d.h"
#include "engine/scene3d/skeleton3d.h"
#include "engine/scene3d/world_environment.h"

namespace qv::scene3d {

const render::Frame3D& SceneCollector::collect(const Node& root, const Camera3D* camera, float aspect,
                                               double time_s, float fov_scale) {
  _items.clear();
  _bones.clear();
  _bone_ranges.clear();
  _lights.clear();
  _ambient_lights.clear();
  _point_lights.clear();
  _environment = nullptr;
  const Node3D* root_3d = dynamic_cast<const Node3D*>(&root);
  // A parent that is not a Node3D gives the identity, just as walk() starts afresh below a plain
  // node.
  const Node3D* root_parent = root_3d ? dynamic_cast<const Node3D*>(root.parent()) : nullptr;
  // The root is drawn where it is in the world, even when its own ancestors are not collected.
  glm::mat4 above = root_parent ? root_parent->global_transform() : glm::mat4(1.0f);
  // walk() tests only each node's own flag, so hidden ancestors above the root must be checked
  // here. A hidden root still yields a frame, with no draws or lights.
  if (!root_3d || root_3d->is_visible_in_tree()) walk(root, above);
  // The matrices are in place only now that no more are added.
  for (const BoneRange& r : _bone_ranges)
    for (std::size_t i = r.first_item; i < r.first_item + r.items; ++i)
      _items[i].bones = std::span<const glm::mat4>(_bones.data() + r.first_bone, r.bones);

  // The search does not look at visibility, so a camera under a hidden node can be chosen.
  if (!camera) camera = find_camera(root);
  _frame.camera = camera ? camera->camera_view(aspect, fov_scale) : render::CameraView{};
  _frame.environment = _environment ? *_environment : render::Environment{};
  _frame.lights = _lights;
  _frame.ambient_lights = _ambient_lights;
  _frame.point_lights = _point_lights;
  _frame.items = _items;
  _frame.time_s = time_s;
  return _frame;
}

void SceneCollector::walk(const Node& node, const glm::mat4& parent_world) {
  // Stays the identity for a node without a transform, so 3D nodes below it do not inherit from
  // those above.
  glm::mat4 world(1.0f);
  if (const auto* n3 = dynamic_cast<const Node3D*>(&node)) {
    // Drops the whole subtree, including any lights and environments in it.
    if (!n3->is_visible()) return;
    world = parent_world * n3->transform();
    if (const auto* mi = dynamic_cast<const MeshInstance3D*>(n3)) {
      if (render::Mesh* mesh = mi->mesh().get()) {
        glm::mat4 model = world;
        render::Aabb box;
        // Noted before anything is appended. With 3 draws and 40 matrices already stored, an
        // instance with 2 drawn surfaces and 30 binds gets the range {3, 2, 40, 30}.
        std::size_t first_item = _items.size(), first_bone = _bones.size();
        bool skinned = mi->is_skinned() && add_bones(*mi, *mesh, box);
        // The bone matrices already carry vertices into the skeleton's space, so the instance's
        // own transform is left out.
        if (skinned) model = mi->skeleton()->global_transform();
        render::Mesh* shadow = mi->shadow_mesh().get();
        // A draw names its surface by one index, so a shadow mesh is used only if its surface
        // count matches.
        if (shadow && shadow->surface_count() != mesh->surface_count()) shadow = nullptr;
        for (int k = 0; k < mesh->surface_count(); ++k)
          if (render::ShaderMaterial* material = mi->active_material(k))
            _items.push_back({mesh,
                              material,
                              model,
                              k,
                              mi->layers(),
                              mi->instances().get(),
                              mi->cast_shadows() == CastShadows::On,
                              {},
                              box,
                              shadow});
        if (skinned)
          _bone_ranges.push_back(
              {first_item, _items.size() - first_item, first_bone, _bones.size() - first_bone});
      }
    } else if (const auto* light = dynamic_cast<const DirectionalLight3D*>(n3)) {
      // The light shines along its node's -z axis; normalizing removes any scale from the
      // transform.
      _lights.push_back({-glm::normalize(glm::vec3(world[2])), light->color(), light->energy(),
                         light->cull_mask(), light->shadows() == Shadows::On});
    } else if (const auto* ambient = dynamic_cast<const AmbientLight3D*>(n3)) {
      _ambient_lights.push_back(ambient->light());
    } else if (const auto* omni = dynamic_cast<const OmniLight3D*>(n3)) {
      _point_lights.push_back(
          {glm::vec3(world[3]), omni->color(), omni->energy(), omni->range(), omni->cull_mask()});
    }
  } else if (const auto* env = dynamic_cast<const WorldEnvironment*>(&node)) {
    // Nodes are visited before their children, so the first one in tree order wins.
    if (!_environment) _environment = &env->environment();
  }
  for (const auto& child : node.children())
    walk(*child, world);
}

bool SceneCollector::add_bones(const MeshInstance3D& instance, const render::Mesh& mesh, render::Aabb& box) {
  const Skin& skin = *instance.skin();
  const Skeleton3D& skeleton = *instance.skeleton();
  // A mesh may use fewer joints than the skin binds, but not more, or a vertex would refer to a
  // matrix that is not there.
  if (mesh.skin_influences() == 0 || skin.binds.size() < static_cast<std::size_t>(mesh.skin_joints_used()))
    return false;
  const std::vector<glm::mat4>& poses = skeleton.global_poses();
  for (const SkinBind& bind : skin.binds) {
    if (bind.bone < 0 || static_cast<std::size_t>(bind.bone) >= poses.size()) {
      // The distance from the first bind is the number of matrices this call has pushed: a bad
      // fourth bind removes three. The box is emptied too, since the caller still stores it with
      // the unskinned draw.
      _bones.resize(_bones.size() - static_cast<std::size_t>(&bind - skin.binds.data()));
      box = render::Aabb{};
      return false;
    }
    // Read from the right: the inverse bind takes a vertex from the mesh into the bone's space,
    // and the pose takes it on into the skeleton's.
    glm::mat4 m = poses[static_cast<std::size_t>(bind.bone)] * bind.inverse_bind;
    _bones.push_back(m);
    // Each vertex lands inside the hull of its joints' images of it: the union of the mesh's box under
    // every joint holds them all.
    render::Aabb moved = mesh.aabb().transformed(m);
    if (!moved.is_empty()) {
      box.grow(moved.min);
      box.grow(moved.max);
    }
  }
  return true;
}

const Camera3D* SceneCollector::find_camera(const Node& root) {
  if (const auto* camera = dynamic_cast<const Camera3D*>(&root)) return camera;
  for (const auto& child : root.children())
    if (const Camera3D* camera = find_camera(*child)) return camera;
  return nullptr;
}

}  // namespace qv::scene3d
