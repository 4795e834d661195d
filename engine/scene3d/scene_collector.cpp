#include "engine/scene3d/scene_collector.h"

#include <glm/geometric.hpp>

#include "engine/scene3d/directional_light3d.h"
#include "engine/scene3d/mesh_instance3d.h"
#include "engine/scene3d/world_environment.h"

namespace qv::scene3d {

const render::Frame3D& SceneCollector::collect(const Node& root, const Camera3D* camera, float aspect,
                                               double time_s, float fov_scale) {
  _items.clear();
  _lights.clear();
  _ambient_lights.clear();
  _environment = nullptr;
  const Node3D* root_3d = dynamic_cast<const Node3D*>(&root);
  const Node3D* root_parent = root_3d ? dynamic_cast<const Node3D*>(root.parent()) : nullptr;
  // The root is drawn where it is in the world, even when its own ancestors are not collected.
  glm::mat4 above = root_parent ? root_parent->global_transform() : glm::mat4(1.0f);
  if (!root_3d || root_3d->is_visible_in_tree()) walk(root, above);

  if (!camera) camera = find_camera(root);
  _frame.camera = camera ? camera->camera_view(aspect, fov_scale) : render::CameraView{};
  _frame.environment = _environment ? *_environment : render::Environment{};
  _frame.lights = _lights;
  _frame.ambient_lights = _ambient_lights;
  _frame.items = _items;
  _frame.time_s = time_s;
  return _frame;
}

void SceneCollector::walk(const Node& node, const glm::mat4& parent_world) {
  glm::mat4 world(1.0f);
  if (const auto* n3 = dynamic_cast<const Node3D*>(&node)) {
    if (!n3->is_visible()) return;
    world = parent_world * n3->transform();
    if (const auto* mi = dynamic_cast<const MeshInstance3D*>(n3)) {
      if (render::Mesh* mesh = mi->mesh().get()) {
        for (int k = 0; k < mesh->surface_count(); ++k)
          if (render::ShaderMaterial* material = mi->active_material(k))
            _items.push_back({mesh, material, world, k, mi->layers(), mi->instances().get(),
                              mi->cast_shadows() == CastShadows::On});
      }
    } else if (const auto* light = dynamic_cast<const DirectionalLight3D*>(n3)) {
      _lights.push_back({-glm::normalize(glm::vec3(world[2])), light->color(), light->energy(),
                         light->cull_mask(), light->shadows() == Shadows::On});
    } else if (const auto* ambient = dynamic_cast<const AmbientLight3D*>(n3)) {
      _ambient_lights.push_back(ambient->light());
    }
  } else if (const auto* env = dynamic_cast<const WorldEnvironment*>(&node)) {
    if (!_environment) _environment = &env->environment();
  }
  for (const auto& child : node.children())
    walk(*child, world);
}

const Camera3D* SceneCollector::find_camera(const Node& root) {
  if (const auto* camera = dynamic_cast<const Camera3D*>(&root)) return camera;
  for (const auto& child : root.children())
    if (const Camera3D* camera = find_camera(*child)) return camera;
  return nullptr;
}

}  // namespace qv::scene3d
