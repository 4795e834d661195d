/*
 * Finds a skeleton under a model, hangs one HeadHide on it and changes the final poses of its head
 * and arm bones while hiding is on. The setters store the state and call notify_changed; modify
 * then applies that state to the skeleton it is given. Bone indices are looked up once, in attach.
 */
#include "kit/doll/head_hide.h"

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

#include <algorithm>
#include <memory>

#include "engine/scene3d/skeleton3d.h"

namespace qavrin::doll {

namespace {

using qv::scene3d::Skeleton3D;

// Depth first, a node before its children, so the first match in child order wins.
Skeleton3D* first_skeleton(qv::Node& node) {
  if (auto* s = dynamic_cast<Skeleton3D*>(&node)) return s;
  for (const auto& child : node.children()) {
    if (Skeleton3D* s = first_skeleton(*child)) return s;
  }
  return nullptr;
}

// Strips scale and skew by making the axes unit length and square to each other, which quat_cast
// needs to give a pure rotation.
glm::quat rotation_of(const glm::mat4& m) {
  glm::mat3 r(m);
  glm::vec3 x = glm::normalize(r[0]);
  glm::vec3 y = glm::normalize(r[1] - glm::dot(r[1], x) * x);
  glm::vec3 z = glm::cross(x, y);
  if (glm::dot(z, r[2]) < 0.0f) z = -z;
  return glm::normalize(glm::quat_cast(glm::mat3(x, y, z)));
}

}  // namespace

HeadHide* HeadHide::attach(qv::Node& model) {
  Skeleton3D* skel = first_skeleton(model);
  if (!skel) return nullptr;
  int head = skel->find_bone("Head");
  if (head < 0) return nullptr;
  for (const auto& child : skel->children()) {
    if (auto* existing = dynamic_cast<HeadHide*>(child.get())) return existing;
  }
  auto* mod = skel->add_child(std::unique_ptr<HeadHide>(new HeadHide()));
  mod->set_active(false);
  mod->_head = head;
  for (const char* side : {"Left", "Right"}) {
    std::string s(side);
    if (int b = skel->find_bone(s + "Arm"); b >= 0) mod->_upper_arms.push_back(b);
    if (int b = skel->find_bone(s + "ForeArm"); b >= 0) mod->_forearms.push_back(b);
  }
  return mod;
}

void HeadHide::set_hidden(bool on, float ease) {
  _hidden = on;
  _blend = on ? std::clamp(ease, 0.0f, 1.0f) : 0.0f;
  // std::clamp lets NaN through, and NaN is the only value that differs from itself.
  if (!(_blend == _blend)) _blend = 0.0f;
  set_active(on);
  notify_changed();
}

void HeadHide::set_blend(float blend) {
  _blend = blend >= 0.0f ? std::min(blend, 1.0f) : 0.0f;  // NaN reads as 0
  notify_changed();
}

std::optional<glm::vec3> HeadHide::eye_global(float body_height) const {
  Skeleton3D* skel = skeleton();
  if (!skel || _head < 0 || _head >= skel->bone_count()) return std::nullopt;
  glm::vec3 head(skel->bone_world_transform(_head)[3]);
  return head + glm::vec3(0.0f, 0.06f * body_height, 0.0f);
}

// The axis is in skeleton space but a bone's rotation is relative to its parent, so the spin is
// first carried into the parent's frame as inverse(p) * spin * p. Multiplying it on the left turns
// the bone on top of its animated rotation.
void HeadHide::turn(Skeleton3D& skel, int bone, glm::vec3 axis, float angle) const {
  glm::quat spin = glm::angleAxis(angle, axis);
  int parent = skel.bone_parent(bone);
  if (parent >= 0) {
    glm::quat p = rotation_of(skel.global_pose(parent));
    spin = glm::inverse(p) * spin * p;
  }
  auto pose = skel.final_pose(bone);
  pose.rotation = glm::normalize(spin * pose.rotation);
  skel.set_final_pose(bone, pose);
}

void HeadHide::modify(Skeleton3D& skel) {
  if (!_hidden || _head < 0 || _head >= skel.bone_count()) return;
  auto head = skel.final_pose(_head);
  head.scale = glm::vec3(HEAD_SCALE);
  skel.set_final_pose(_head, head);

  // The swing axis runs from shoulder to shoulder, so it needs both upper arms. Written as a
  // negation, the test also stops on NaN.
  if (!(_blend > 0.001f) || _upper_arms.size() < 2) return;
  glm::vec3 left(skel.global_pose(_upper_arms[0])[3]);
  glm::vec3 right(skel.global_pose(_upper_arms[1])[3]);
  // From left to right: for a body facing +z with its left arm on +x this points along -x, and a
  // positive angle swings a hanging arm forward.
  glm::vec3 axis = right - left;
  float len = glm::length(axis);
  // Shoulders at the same point give no direction, and dividing by their distance would spoil the
  // poses.
  if (!(len > 1e-6f)) return;
  axis /= len;
  // One bone at a time: each turn reads the globals that the turn before it left, so a forearm sees its
  // upper arm already raised and adds its own bend to that swing.
  for (int b : _upper_arms)
    turn(skel, b, axis, ARM_ANGLE * _blend);
  for (int b : _forearms)
    turn(skel, b, axis, FOREARM_ANGLE * _blend);
}

}  // namespace qavrin::doll
