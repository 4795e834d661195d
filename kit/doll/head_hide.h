// HeadHide: lets a camera sit inside a character's head. While hidden it shrinks the head bone to almost
// nothing (the head, hair and face bound or attached under it vanish) and swings the arms up in front of
// the body by `blend`, so they show in a first-person view. It runs as a skeleton modifier, after the
// animation, and never writes into the animation's own pose: switched off, the clips alone pose the bones
// again.
#pragma once

#include <glm/vec3.hpp>

#include <optional>
#include <vector>

#include "engine/core/node.h"
#include "engine/scene3d/skeleton_modifier3d.h"

namespace qavrin::doll {

class HeadHide : public qv::scene3d::SkeletonModifier3D {
 public:
  static constexpr float ARM_ANGLE = 0.95f;
  static constexpr float FOREARM_ANGLE = 0.7f;
  static constexpr float HEAD_SCALE = 0.001f;

  // The modifier on the model's first skeleton (at any depth), made inactive with the head shown; a second
  // call returns the one already there. None, and nothing added, without a skeleton or a bone "Head".
  static HeadHide* attach(qv::Node& model);

  bool hidden() const { return _hidden; }
  // Active exactly while hidden; blend = ease when on, else 0.
  void set_hidden(bool on, float ease = 1.0f);
  float blend() const { return _blend; }
  // Clamped to 0..1; has an effect while hidden.
  void set_blend(float blend);

  // The eye point in the world: the head bone's world position raised by 0.06 × body height. None before
  // the modifier sits on a skeleton with a head.
  std::optional<glm::vec3> eye_global(float body_height) const;

 protected:
  void modify(qv::scene3d::Skeleton3D& skeleton) override;

 private:
  HeadHide() : SkeletonModifier3D("HeadHide") {}
  void turn(qv::scene3d::Skeleton3D& skeleton, int bone, glm::vec3 axis, float angle) const;

  bool _hidden = false;
  float _blend = 0.0f;
  int _head = -1;
  std::vector<int> _upper_arms;  // left first; missing ones left out
  std::vector<int> _forearms;
};

}  // namespace qavrin::doll
