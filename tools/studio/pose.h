// Poses of a rig and what they do to a skinned mesh: clips are sampled as poses, and the studio's pictures
// and checks skin meshes with them on the CPU.
#pragma once

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>

#include <string_view>
#include <vector>

#include "tools/studio/figure_mesh.h"

namespace qavrin::studio {

struct Pose {
  glm::vec3 hips{0};           // cm added to the root's rest translation
  std::vector<glm::quat> rot;  // per bone, local, identity at rest

  static Pose rest(const Rig& rig) {
    return {glm::vec3(0), std::vector<glm::quat>(rig.bones.size(), glm::quat(1, 0, 0, 0))};
  }
};

// Sets rotations by bone name; names the rig lacks are ignored.
class PoseBuilder {
 public:
  explicit PoseBuilder(const Rig& rig) : _rig(rig), _pose(Pose::rest(rig)) {}
  PoseBuilder& rot(std::string_view bone, glm::quat q);
  // Turns in front of what is set already (applied after it, in the parent's frame).
  PoseBuilder& turn(std::string_view bone, glm::quat q);
  PoseBuilder& hips(glm::vec3 offset_cm) {
    _pose.hips = offset_cm;
    return *this;
  }
  const Rig& rig() const { return _rig; }
  Pose pose() const { return _pose; }

 private:
  const Rig& _rig;
  Pose _pose;
};

// Global joint transforms of the pose, in the rig's units.
std::vector<glm::mat4> pose_globals(const Rig& rig, const Pose& pose);

// The mesh moved by the pose (linear blend skinning), positions scaled by `scale` (0.01: metres).
FigureMesh skin_mesh(const FigureMesh& mesh, const Rig& rig, const Pose& pose, float scale = 0.01f);

}  // namespace qavrin::studio
