// glTF import: a scene of nodes from the bytes of a glTF binary, not yet in the tree.
//
// The file's node hierarchy becomes Node3D and MeshInstance3D nodes named as in the file. The joints of each
// skin become the bones of one Skeleton3D named "Skeleton" (skins that share joints share it), placed where
// the skin's topmost joint was; each skinned mesh node becomes a MeshInstance3D child of its skeleton, after
// the skeleton's other children; a node that hangs from a joint hangs from a BoneAttachment3D on that bone.
// The clips become one AnimationLibrary (under the empty name) of an AnimationPlayer named
// "AnimationPlayer", the root's last child, whose tracks name bones as "<path of the skeleton>:<bone>".
//
// Meshes keep the file's vertices: each primitive is one surface, its vertices appended in the file's order
// after the previous primitive's, nothing welded or split; JOINTS_0 and WEIGHTS_0 become the "joints" and
// "weights" channels. Materials are standard materials from the metallic-roughness model; their textures
// are decoded once per image (PNG, JPEG, WebP, KTX, KTX2), a side over the cap refused.
//
// The scene node's names follow the file's as far as a node tree allows (two siblings of one name, or a
// name with '/' or ':', are changed by Node); `document` keeps the names, extras and raw accessors exactly,
// and `nodes` leads from each file node to what was made of it.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/core/error.h"
#include "engine/core/object.h"
#include "engine/io/gltf_document.h"
#include "engine/render/texture_file.h"
#include "engine/scene3d/node3d.h"
#include "engine/scene3d/skeleton3d.h"

namespace qv::scene3d {

struct GltfImportOptions {
  io::GltfLimits limits{};
  int max_image_side = render::MAX_TEXTURE_FILE_SIDE;
};

struct GltfScene {
  std::unique_ptr<Node3D> root;  // named after the file's scene ("Scene" when it has none)
  std::shared_ptr<const io::GltfDocument> document;
  // By file node: the node made from it, or null for a joint (a bone; see `bones`).
  std::vector<Weak<Node>> nodes;
  // By file node: the skeleton and bone a joint became, or null and -1.
  std::vector<Weak<Skeleton3D>> bone_skeletons;
  std::vector<int> bones;
};

// Parses and builds; any error of the file is an Error, never an exception.
Result<GltfScene> import_gltf(std::span<const uint8_t> bytes, const GltfImportOptions& options = {});
// Builds from a document already parsed (for instance on a worker thread). The scene shares it.
Result<GltfScene> build_gltf_scene(std::shared_ptr<const io::GltfDocument> document,
                                   const GltfImportOptions& options = {});

}  // namespace qv::scene3d
