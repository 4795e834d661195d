/*
 * Works out which skeleton moves a mesh and which material a surface draws with, afresh at each
 * call, so a new parent, mesh or material counts from the next call.
 */
#include "engine/scene3d/mesh_instance3d.h"

#include "engine/scene3d/skeleton3d.h"

namespace qv::scene3d {

// A skeleton that was set wins over the parent.
Skeleton3D* MeshInstance3D::skeleton() const {
  if (Skeleton3D* set = _skeleton.get()) return set;
  return dynamic_cast<Skeleton3D*>(parent());
}

void MeshInstance3D::set_skeleton(Skeleton3D* skeleton) {
  _skeleton = skeleton;
}

void MeshInstance3D::set_surface_override_material(int surface,
                                                   std::shared_ptr<render::ShaderMaterial> material) {
  if (surface < 0) return;
  const auto index = static_cast<std::size_t>(surface);
  if (index >= _overrides.size()) {
    // Clearing an override past the end changes nothing, so the list need not grow.
    if (!material) return;
    // Setting surface 2 on an empty list makes three entries, with 0 and 1 null, which reads as no
    // override.
    _overrides.resize(index + 1);
  }
  _overrides[index] = std::move(material);
}

render::ShaderMaterial* MeshInstance3D::surface_override_material(int surface) const {
  if (surface < 0 || static_cast<std::size_t>(surface) >= _overrides.size()) return nullptr;
  return _overrides[static_cast<std::size_t>(surface)].get();
}

render::ShaderMaterial* MeshInstance3D::active_material(int surface) const {
  if (render::ShaderMaterial* m = surface_override_material(surface)) return m;
  if (_material) return _material.get();
  if (_mesh && surface >= 0 && surface < _mesh->surface_count())
    return _mesh->surface(surface).material.get();
  return nullptr;
}

}  // namespace qv::scene3d
