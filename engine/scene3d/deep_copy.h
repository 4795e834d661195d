// deep_copy: a copy of a node and everything under it (a doll for a portrait, a stone of the lava course).
//
//   auto copy = deep_copy(*doll);                        // Result<std::unique_ptr<Node>>
//   own_material(*copy_of_shirt).set_param("u_tint", glm::vec4(1, 0, 0, 1));
//
// Every node is copied as its own type with its name, its process mode and, for 3D nodes, its transform and
// visibility, and so is every property of the engine's own 3D nodes. Meshes and materials are shared, not
// copied: a copy costs nodes only. A copy that is to look different takes its own material first with
// own_material(), which copies it (textures stay shared) only when something else still holds it, so the
// original never changes with its copy.
//
// Node types of the app are copied once they register how (register_copy); a subtree holding a type with
// no way to copy it is an error naming that node, and nothing is copied.
#pragma once

#include <functional>
#include <memory>
#include <typeindex>

#include "engine/core/error.h"
#include "engine/core/node.h"
#include "engine/render/material.h"
#include "engine/scene3d/mesh_instance3d.h"

namespace qv::scene3d {

Result<std::unique_ptr<Node>> deep_copy(const Node& root);

// Makes a new node of exactly `type` from `source` (of that type) with the fields its class adds; the name,
// process mode, transform, visibility and children are copied by deep_copy itself.
using NodeCopier = std::function<std::unique_ptr<Node>(const Node& source)>;
void register_copy(std::type_index type, NodeCopier copier);

template <class T>
void register_copy(std::function<std::unique_ptr<T>(const T& source)> copier) {
  register_copy(typeid(T), [copier = std::move(copier)](const Node& source) -> std::unique_ptr<Node> {
    return copier(static_cast<const T&>(source));
  });
}

// The instance's material, first made its own when anything else shares it. Null when it has none.
render::ShaderMaterial* own_material(MeshInstance3D& instance);

}  // namespace qv::scene3d
