// MeshInstance3D: draws one mesh at the node's place, each of its surfaces with a material.
//
// Which material a surface draws with, first found: the instance's override for that surface, the instance's
// material (one for every surface), the mesh's own material for the surface. A surface with none is left
// out.
//
// Skinned: with a skin and a skeleton (set, or else the parent when it is one), the mesh's joint and weight
// channels move its vertices with the skeleton's bones (see Skin), and the instance is drawn in the
// skeleton's space: its own transform is not used.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/render/environment.h"
#include "engine/render/instance_set.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/scene3d/node3d.h"
#include "engine/scene3d/skin.h"

namespace qv::scene3d {

class Skeleton3D;

enum class CastShadows { Off, On };

class MeshInstance3D : public Node3D {
 public:
  MeshInstance3D() = default;
  explicit MeshInstance3D(std::string name) : Node3D(std::move(name)) {}

  // Meshes and materials are shared: many instances may draw one mesh, many meshes one material.
  const std::shared_ptr<render::Mesh>& mesh() const { return _mesh; }
  // Also drops the shadow mesh, which stood for the mesh before.
  void set_mesh(std::shared_ptr<render::Mesh> mesh) {
    _mesh = std::move(mesh);
    _shadow_mesh.reset();
  }
  // A coarser copy of the mesh (the same surfaces and skin channels, fewer triangles and vertices) that the
  // shadow map draws in its place: a shadow seldom shows the detail, and a skinned mesh's vertex work is
  // paid once per pass. Null (the default, and after set_mesh): the shadow draws the mesh itself.
  const std::shared_ptr<render::Mesh>& shadow_mesh() const { return _shadow_mesh; }
  void set_shadow_mesh(std::shared_ptr<render::Mesh> mesh) { _shadow_mesh = std::move(mesh); }
  const std::shared_ptr<render::ShaderMaterial>& material() const { return _material; }
  void set_material(std::shared_ptr<render::ShaderMaterial> material) { _material = std::move(material); }

  // Null clears the override. Any index >= 0 may be set, whatever mesh the instance has now.
  void set_surface_override_material(int surface, std::shared_ptr<render::ShaderMaterial> material);
  // Null when the surface has no override.
  render::ShaderMaterial* surface_override_material(int surface) const;
  // Surfaces 0 to this - 1 may have an override.
  int surface_override_count() const { return static_cast<int>(_overrides.size()); }
  const std::shared_ptr<render::ShaderMaterial>& surface_override(int surface) const {
    return _overrides[static_cast<std::size_t>(surface)];
  }
  // What `surface` of the current mesh draws with (see above), or null.
  render::ShaderMaterial* active_material(int surface) const;

  // Set: the mesh is drawn once for every copy in the set, each placed by its transform within the node, in
  // one draw. Shared: many nodes may draw one set. Null (the default): one copy at the node.
  const std::shared_ptr<render::InstanceSet>& instances() const { return _instances; }
  void set_instances(std::shared_ptr<render::InstanceSet> instances) { _instances = std::move(instances); }

  // The render layers it is on, a bit each (see render/environment.h): lights light it when their cull mask
  // shares a bit. Default layer 1.
  uint32_t layers() const { return _layers; }
  void set_layers(uint32_t layers) { _layers = layers; }

  // Shared: every copy of a figure may use one skin. Null: not skinned.
  const std::shared_ptr<const Skin>& skin() const { return _skin; }
  void set_skin(std::shared_ptr<const Skin> skin) { _skin = std::move(skin); }
  // The skeleton set, else the parent when it is a skeleton, else null.
  Skeleton3D* skeleton() const;
  // Null goes back to the parent.
  void set_skeleton(Skeleton3D* skeleton);
  // A skin and a skeleton: drawn skinned.
  bool is_skinned() const { return _skin && skeleton(); }

  // Whether the mesh throws a shadow where the renderer draws shadows. Default On.
  CastShadows cast_shadows() const { return _cast_shadows; }
  void set_cast_shadows(CastShadows mode) { _cast_shadows = mode; }

 private:
  std::shared_ptr<render::Mesh> _mesh;
  std::shared_ptr<render::Mesh> _shadow_mesh;
  std::shared_ptr<render::ShaderMaterial> _material;
  std::vector<std::shared_ptr<render::ShaderMaterial>> _overrides;  // by surface
  std::shared_ptr<render::InstanceSet> _instances;
  std::shared_ptr<const Skin> _skin;
  Weak<Skeleton3D> _skeleton;
  CastShadows _cast_shadows = CastShadows::On;
  uint32_t _layers = render::DEFAULT_LAYERS;
};

}  // namespace qv::scene3d
