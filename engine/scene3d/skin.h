// Skin: how a mesh's joint indices map to a skeleton's bones. Joint j of a vertex moves with bone
// binds[j].bone; inverse_bind takes the mesh's space into that bone's space at bind time. A skinned vertex
// lands at global_pose(bone) * inverse_bind * vertex, in the skeleton's space.
#pragma once

#include <glm/mat4x4.hpp>

#include <vector>

namespace qv::scene3d {

struct SkinBind {
  int bone = 0;
  glm::mat4 inverse_bind{1.0f};
};

struct Skin {
  std::vector<SkinBind> binds;
};

}  // namespace qv::scene3d
