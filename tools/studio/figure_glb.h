// Writing figures as glTF binaries (GLB) through tinygltf's writer: a rig as joint nodes under an "Armature"
// node, skinned or plain meshes with their custom attributes, materials with embedded PNG textures, node
// extras, and animations on the joint nodes. The same scene always gives the same bytes.
#pragma once

#include <glm/vec4.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/json.h"
#include "tools/studio/figure_mesh.h"

namespace qavrin::studio {

struct GlbMaterial {
  std::string name;
  glm::vec4 base_color{1, 1, 1, 1};  // linear factors, as glTF stores them
  int texture = -1;                  // index into GlbScene::textures_png, or -1
  float roughness = 0.8f;
  bool double_sided = false;
};

struct GlbMesh {
  std::string node_name;  // kept exactly: the fingerprints are listed under it
  const FigureMesh* mesh = nullptr;
  int material = -1;
  bool skinned = false;  // bound to the rig's skin (the rig must be set); otherwise a node at the scene root
  qv::Json extras = nullptr;  // the node's extras, when an object
};

enum class TrackPath : std::uint8_t { Translation, Rotation, Scale };

struct GlbTrack {
  int bone = 0;  // rig index
  TrackPath path = TrackPath::Rotation;
  std::vector<float> times;       // seconds, ascending
  std::vector<glm::vec4> values;  // xyzw quaternions, or xyz in the first three
};

struct GlbAnimation {
  std::string name;
  std::vector<GlbTrack> tracks;
};

struct GlbScene {
  const Rig* rig = nullptr;      // joint nodes under "Armature"
  double armature_scale = 0.01;  // centimetres to metres
  std::vector<GlbMesh> meshes;
  std::vector<GlbMaterial> materials;
  std::vector<std::vector<std::uint8_t>> textures_png;
  std::vector<GlbAnimation> animations;
};

// The GLB bytes, or an empty string when tinygltf refuses to write.
std::string write_figure_glb(const GlbScene& scene);

}  // namespace qavrin::studio
