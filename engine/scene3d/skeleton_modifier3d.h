// SkeletonModifier3D: a child of a skeleton that changes the bones' final pose after the animation has set
// it (a head made tiny for a camera inside it, a fix laid over a clip). The skeleton runs its active
// modifiers in child order in each pass (see Skeleton3D); a modifier reads and writes through
// final_pose, set_final_pose and global_pose of the skeleton it is given.
#pragma once

#include <string>

#include "engine/core/node.h"

namespace qv::scene3d {

class Skeleton3D;

class SkeletonModifier3D : public Node {
 public:
  SkeletonModifier3D() = default;
  explicit SkeletonModifier3D(std::string name) : Node(std::move(name)) {}

  // Default true. A change runs the skeleton's pass again.
  bool is_active() const { return _active; }
  void set_active(bool active);

  // The parent when it is a skeleton, else null.
  Skeleton3D* skeleton() const;

 protected:
  friend class Skeleton3D;
  // One pass over the skeleton's final pose.
  virtual void modify(Skeleton3D& skeleton) = 0;
  // Call when a parameter that modify() reads changes, so the next read of a pose sees it.
  void notify_changed();

 private:
  bool _active = true;
};

}  // namespace qv::scene3d
