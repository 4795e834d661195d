/*
 * A changed active flag and notify_changed() both end in the parent skeleton's invalidate_pose();
 * under any other parent, the flag is just stored.
 */
#include "engine/scene3d/skeleton_modifier3d.h"

#include "engine/scene3d/skeleton3d.h"

namespace qv::scene3d {

void SkeletonModifier3D::set_active(bool active) {
  if (_active == active) return;
  _active = active;
  notify_changed();
}

Skeleton3D* SkeletonModifier3D::skeleton() const {
  return dynamic_cast<Skeleton3D*>(parent());
}

void SkeletonModifier3D::notify_changed() {
  if (Skeleton3D* s = skeleton()) s->invalidate_pose();
}

}  // namespace qv::scene3d
