// Skeleton3D: the bones of a skinned figure and their poses.
//
// Each bone has a name, an optional parent bone, a rest transform (its place in the figure as modelled,
// relative to its parent) and a pose (where the animation or a caller puts it now, also parent-relative).
// Global transforms are in the skeleton's own space; multiply by the node's global_transform() for the world.
//
// Two layers of pose: the pose that the animation and callers set (bone_pose), and the final pose that is
// drawn (final_pose, global_pose). The final pose is the set pose after the skeleton's modifiers: children
// of the skeleton derived from SkeletonModifier3D, run in child order while active. The pass runs lazily,
// the first time a final pose is read after anything changed (and at least once a frame while the skeleton
// is processed), so it always runs after the frame's animation, whatever the order of nodes in the tree. A
// modifier never writes into the set pose, so when it stops, the animation alone poses the bones again.
//
// Bone names need not be unique (imported files keep theirs as they are): find_bone gives the first.
#pragma once

#include <glm/mat4x4.hpp>

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/core/error.h"
#include "engine/scene3d/node3d.h"
#include "engine/scene3d/trs.h"

namespace qv::scene3d {

class SkeletonModifier3D;

class Skeleton3D : public Node3D {
 public:
  Skeleton3D() = default;
  explicit Skeleton3D(std::string name) : Node3D(std::move(name)) {}

  // Adds a root bone (set a parent with set_bone_parent) whose pose starts at its rest; returns its index.
  int add_bone(std::string name, Trs rest = {});
  // `parent` -1 makes it a root. Refuses indexes out of range and a parent below the bone (a cycle).
  Result<void> set_bone_parent(int bone, int parent);
  int bone_count() const { return static_cast<int>(_bones.size()); }
  // The first bone of that name, or -1.
  int find_bone(std::string_view name) const;
  const std::string& bone_name(int bone) const { return _bones[index(bone)].name; }
  int bone_parent(int bone) const { return _bones[index(bone)].parent; }

  const Trs& bone_rest(int bone) const { return _bones[index(bone)].rest; }
  void set_bone_rest(int bone, const Trs& rest);
  // The rest transform in the skeleton's space.
  glm::mat4 global_rest(int bone) const;

  // The pose that the animation and callers set (parent-relative).
  const Trs& bone_pose(int bone) const { return _bones[index(bone)].pose; }
  void set_bone_pose(int bone, const Trs& pose);
  void set_bone_pose_position(int bone, glm::vec3 position);
  void set_bone_pose_rotation(int bone, glm::quat rotation);
  void set_bone_pose_scale(int bone, glm::vec3 scale);
  // Every bone's pose back to its rest.
  void reset_pose();

  // The pose drawn: after the modifiers of the latest pass (parent-relative).
  const Trs& final_pose(int bone) const;
  // The final pose in the skeleton's space.
  const glm::mat4& global_pose(int bone) const;
  // The final pose in the world.
  glm::mat4 bone_world_transform(int bone) const;
  // Every bone's global_pose, by index (the renderer's skinning reads it).
  const std::vector<glm::mat4>& global_poses() const;

  // For modifiers, inside their pass: replace a bone's final pose; global_pose follows at once. Outside a
  // pass the change lasts until the next one.
  void set_final_pose(int bone, const Trs& pose);

  // Runs the modifier pass now if anything changed since the last one (reading a final pose does this).
  void update_pose() const;
  // Marks the final pose stale, so the next read runs the pass again (modifiers call it when their
  // parameters change).
  void invalidate_pose() { _final_stale = true; }
  // Counts completed passes (tests and caches tell a new pass by it).
  uint64_t pose_pass_count() const { return _pass_count; }

 protected:
  void process(double dt_s) override;

 private:
  struct Bone {
    std::string name;
    int parent = -1;
    Trs rest;
    Trs pose;
  };

  std::size_t index(int bone) const;
  void run_pass();
  void update_globals() const;
  const std::vector<int>& order() const;

  std::vector<Bone> _bones;
  std::unordered_map<std::string, int> _by_name;  // first bone of each name

  // Parents before children; rebuilt when the hierarchy changes.
  mutable std::vector<int> _order;
  mutable bool _order_stale = true;

  // NOTE: the final layer is a cache of the set pose plus the modifiers, filled lazily from const readers.
  mutable std::vector<Trs> _final;
  mutable std::vector<glm::mat4> _global;
  mutable bool _final_stale = true;
  mutable bool _global_stale = true;
  mutable bool _in_pass = false;
  mutable uint64_t _pass_count = 0;
};

}  // namespace qv::scene3d
