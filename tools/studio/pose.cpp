/*
 * Sets bone rotations by name, composes them down the skeleton into global matrices and uses those
 * to bend a mesh on the CPU. pose_globals feeds skin_mesh, which combines each global with the
 * bone's rest position before blending by vertex weight. Bones are matched by index, so a pose
 * must hold one rotation for every bone of the rig it is used with.
 */
#include "tools/studio/pose.h"

#include <glm/gtc/matrix_transform.hpp>

namespace qavrin::studio {

PoseBuilder& PoseBuilder::rot(std::string_view bone, glm::quat q) {
  const int b = _rig.find(bone);
  if (b >= 0) _pose.rot[static_cast<std::size_t>(b)] = glm::normalize(q);
  return *this;
}

PoseBuilder& PoseBuilder::turn(std::string_view bone, glm::quat q) {
  const int b = _rig.find(bone);
  if (b >= 0)
    _pose.rot[static_cast<std::size_t>(b)] = glm::normalize(q * _pose.rot[static_cast<std::size_t>(b)]);
  return *this;
}

std::vector<glm::mat4> pose_globals(const Rig& rig, const Pose& pose) {
  std::vector<glm::mat4> g(rig.bones.size());
  for (std::size_t i = 0; i < rig.bones.size(); ++i) {
    const Bone& b = rig.bones[i];
    const glm::vec3 t = b.local + (b.parent < 0 ? pose.hips : glm::vec3(0));
    const glm::mat4 local = glm::translate(glm::mat4(1), t) * glm::mat4_cast(pose.rot[i]);
    // Reads the parent's finished matrix, so a parent must come before its children in rig.bones.
    g[i] = b.parent < 0 ? local : g[static_cast<std::size_t>(b.parent)] * local;
  }
  return g;
}

FigureMesh skin_mesh(const FigureMesh& mesh, const Rig& rig, const Pose& pose, float scale) {
  const std::vector<glm::mat4> g = pose_globals(rig, pose);
  std::vector<glm::mat4> skinning(g.size());
  // Taking off the joint's rest position first makes the bone turn a vertex about its joint
  // instead of the origin.
  for (std::size_t i = 0; i < g.size(); ++i)
    skinning[i] = g[i] * glm::translate(glm::mat4(1), -rig.global(static_cast<int>(i)));
  FigureMesh out = mesh;
  for (std::size_t v = 0; v < mesh.positions.size(); ++v) {
    glm::mat4 m(0);
    if (mesh.skin.empty()) {
      m = glm::mat4(1);
    } else {
      const Skin4& s = mesh.skin[v];
      for (int k = 0; k < 4; ++k)
        m += skinning[s.joints[static_cast<std::size_t>(k)]] * s.weights[k];
    }
    out.positions[v] = glm::vec3(m * glm::vec4(mesh.positions[v], 1)) * scale;
    // With w = 0 the translation does not reach the normal; blending can shorten it, hence the
    // normalize.
    if (!mesh.normals.empty()) out.normals[v] = glm::normalize(glm::vec3(m * glm::vec4(mesh.normals[v], 0)));
  }
  return out;
}

}  // namespace qavrin::studio
