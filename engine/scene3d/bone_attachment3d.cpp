/*
 * Looks the bone up by name on every call, so a new parent or bone name takes effect at once, and
 * falls back to the node's own transform without one.
 */
#include "engine/scene3d/bone_attachment3d.h"

#include "engine/scene3d/skeleton3d.h"

namespace qv::scene3d {

Skeleton3D* BoneAttachment3D::skeleton() const {
  return dynamic_cast<Skeleton3D*>(parent());
}

int BoneAttachment3D::bone() const {
  const Skeleton3D* s = skeleton();
  return s ? s->find_bone(_bone_name) : -1;
}

glm::mat4 BoneAttachment3D::transform() const {
  const Skeleton3D* s = skeleton();
  int b = s ? s->find_bone(_bone_name) : -1;
  return b < 0 ? Node3D::transform() : s->global_pose(b);
}

}  // namespace qv::scene3d
