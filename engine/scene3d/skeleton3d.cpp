/*
 * Keeps the bones' set poses and derives the drawn ones from them on demand, through two caches.
 * Setters only mark the final layer stale; a read first runs the modifier pass, which copies the
 * set poses and lets modifiers alter them, and then composes the global matrices. That order
 * matters, because the pass is what marks the globals stale.
 */
#include "engine/scene3d/skeleton3d.h"

#include <cassert>

#include "engine/scene3d/skeleton_modifier3d.h"

namespace qv::scene3d {

// The range check is an assert, so callers must test a -1 from find_bone before using it as an
// index.
std::size_t Skeleton3D::index(int bone) const {
  assert(bone >= 0 && bone < bone_count() &&
         "bone index out of range; find_bone gives -1 for a missing name");
  return static_cast<std::size_t>(bone);
}

// try_emplace leaves an existing entry alone, so a repeated name still finds its first bone. It
// runs before the name is moved into the bone.
int Skeleton3D::add_bone(std::string name, Trs rest) {
  int bone = bone_count();
  _by_name.try_emplace(name, bone);
  _bones.push_back({std::move(name), -1, rest, rest});
  _order_stale = true;
  _final_stale = true;
  return bone;
}

Result<void> Skeleton3D::set_bone_parent(int bone, int parent) {
  if (bone < 0 || bone >= bone_count()) return fail("set_bone_parent: no bone " + std::to_string(bone));
  if (parent < -1 || parent >= bone_count())
    return fail("set_bone_parent: no parent bone " + std::to_string(parent));
  // Climbs from the new parent to its root. With bone 1 under bone 0, putting 0 under 1 visits 1,
  // then 0, and is refused; a bone under itself is caught at the first step. The climb ends
  // because no cycle was ever let in.
  for (int p = parent; p != -1; p = _bones[static_cast<std::size_t>(p)].parent)
    if (p == bone)
      return fail("set_bone_parent: bone " + std::to_string(bone) + " would be its own ancestor");
  _bones[index(bone)].parent = parent;
  _order_stale = true;
  _final_stale = true;
  return {};
}

int Skeleton3D::find_bone(std::string_view name) const {
  auto it = _by_name.find(std::string(name));
  return it == _by_name.end() ? -1 : it->second;
}

// The pose is left as it is, so nothing drawn changes until reset_pose() copies the new rest.
void Skeleton3D::set_bone_rest(int bone, const Trs& rest) {
  _bones[index(bone)].rest = rest;
}

glm::mat4 Skeleton3D::global_rest(int bone) const {
  glm::mat4 m = _bones[index(bone)].rest.matrix();
  // Each ancestor multiplies from the left, so the root's rest is applied last.
  for (int p = _bones[index(bone)].parent; p != -1; p = _bones[static_cast<std::size_t>(p)].parent)
    m = _bones[static_cast<std::size_t>(p)].rest.matrix() * m;
  return m;
}

void Skeleton3D::set_bone_pose(int bone, const Trs& pose) {
  _bones[index(bone)].pose = pose;
  _final_stale = true;
}

void Skeleton3D::set_bone_pose_position(int bone, glm::vec3 position) {
  _bones[index(bone)].pose.position = position;
  _final_stale = true;
}

void Skeleton3D::set_bone_pose_rotation(int bone, glm::quat rotation) {
  _bones[index(bone)].pose.rotation = rotation;
  _final_stale = true;
}

void Skeleton3D::set_bone_pose_scale(int bone, glm::vec3 scale) {
  _bones[index(bone)].pose.scale = scale;
  _final_stale = true;
}

void Skeleton3D::reset_pose() {
  for (Bone& b : _bones)
    b.pose = b.rest;
  _final_stale = true;
}

const std::vector<int>& Skeleton3D::order() const {
  if (!_order_stale) return _order;
  // Depth-first from each root in index order; set_bone_parent keeps the hierarchy free of cycles.
  std::vector<std::vector<int>> children(_bones.size());
  std::vector<int> roots;
  for (std::size_t i = 0; i < _bones.size(); ++i) {
    int p = _bones[i].parent;
    (p == -1 ? roots : children[static_cast<std::size_t>(p)]).push_back(static_cast<int>(i));
  }
  _order.clear();
  // The stack pops from its end, so pushing in reverse visits the lowest index first: roots 0 and
  // 3 go in as 3, 0 and come out as 0, 3.
  std::vector<int> stack(roots.rbegin(), roots.rend());
  while (!stack.empty()) {
    int b = stack.back();
    stack.pop_back();
    _order.push_back(b);
    const auto& kids = children[static_cast<std::size_t>(b)];
    stack.insert(stack.end(), kids.rbegin(), kids.rend());
  }
  _order_stale = false;
  return _order;
}

// Reads the final layer, so update_pose() must have run first, as both callers here ensure.
void Skeleton3D::update_globals() const {
  if (!_global_stale) return;
  _global.resize(_bones.size());
  // Parents come first in this order, so a parent's global matrix is finished when its child needs
  // it, even if the child has the lower index.
  for (int b : order()) {
    auto i = static_cast<std::size_t>(b);
    glm::mat4 local = _final[i].matrix();
    int p = _bones[i].parent;
    _global[i] = p == -1 ? local : _global[static_cast<std::size_t>(p)] * local;
  }
  _global_stale = false;
}

void Skeleton3D::update_pose() const {
  // A modifier that reads a final pose during its own pass gets the layer as it stands so far,
  // instead of starting another pass.
  if (_in_pass || !_final_stale) return;
  // A pass changes only the cached final layer; the set pose and the hierarchy stay as they are.
  const_cast<Skeleton3D*>(this)->run_pass();
}

void Skeleton3D::run_pass() {
  _in_pass = true;
  _final.resize(_bones.size());
  // Starts again from the set poses, so a modifier's effect does not pile up from pass to pass.
  for (std::size_t i = 0; i < _bones.size(); ++i)
    _final[i] = _bones[i].pose;
  _global_stale = true;
  _final_stale = false;
  // Each modifier sees what the ones before it have done.
  for (const auto& child : children()) {
    auto* modifier = dynamic_cast<SkeletonModifier3D*>(child.get());
    if (modifier && modifier->is_active() && !modifier->is_queued_for_deletion()) modifier->modify(*this);
  }
  // A modifier's own calls may have marked the pose stale; what it did is this pass's result.
  _final_stale = false;
  _in_pass = false;
  ++_pass_count;
}

const Trs& Skeleton3D::final_pose(int bone) const {
  update_pose();
  return _final[index(bone)];
}

const glm::mat4& Skeleton3D::global_pose(int bone) const {
  update_pose();
  update_globals();
  return _global[index(bone)];
}

glm::mat4 Skeleton3D::bone_world_transform(int bone) const {
  return global_transform() * global_pose(bone);
}

const std::vector<glm::mat4>& Skeleton3D::global_poses() const {
  update_pose();
  update_globals();
  return _global;
}

void Skeleton3D::set_final_pose(int bone, const Trs& pose) {
  // Any pending pass must run before the write, or the next read would run it and overwrite the
  // change. Inside a pass this call returns at once.
  update_pose();
  _final[index(bone)] = pose;
  _global_stale = true;
}

void Skeleton3D::process(double) {
  // Modifiers may depend on more than the pose (time, the camera): give them a pass every frame.
  _final_stale = true;
}

}  // namespace qv::scene3d
