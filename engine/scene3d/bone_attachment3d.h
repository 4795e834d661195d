// BoneAttachment3D: a node that follows one bone of its parent skeleton (hair on the head). Its transform
// is the bone's final pose in the skeleton's space, so whatever hangs under it moves with the bone, after
// the animation and the skeleton's modifiers. Its own position, rotation and scale are not used while it
// follows a bone; with no skeleton parent or no bone of that name it stays where they put it.
#pragma once

#include <string>

#include "engine/scene3d/node3d.h"

namespace qv::scene3d {

class Skeleton3D;

class BoneAttachment3D : public Node3D {
 public:
  BoneAttachment3D() = default;
  explicit BoneAttachment3D(std::string name) : Node3D(std::move(name)) {}

  const std::string& bone_name() const { return _bone_name; }
  void set_bone_name(std::string name) { _bone_name = std::move(name); }

  // The parent when it is a skeleton, else null.
  Skeleton3D* skeleton() const;
  // The bone followed in skeleton(), or -1.
  int bone() const;

  glm::mat4 transform() const override;

 private:
  std::string _bone_name;
};

}  // namespace qv::scene3d
