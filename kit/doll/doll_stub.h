// DollStub: the avatar a world shows when it has no live doll. A small cartoon child of primitive shapes
// in a red cap, 1.3 m tall and facing +z, that swings its arms and legs from the hero's motion alone: no
// skeleton, no clips, no downloads. Its owner places and turns it and calls pose() once a frame.
//
// Every shape hangs under one child "Body" (so the body bobs as a whole); each limb hangs from a pivot
// under "Body" at its shoulder or hip and swings by turning the pivot about its x axis.
#pragma once

#include <array>

#include "engine/scene3d/node3d.h"

namespace qavrin::doll {

// The hero's state as the avatars read it each frame: the stub reads the first five fields, the rig
// (DollRig) the rest as well.
struct HeroMotion {
  float speed = 0.0f;  // m/s over the ground; a negative value counts as 0
  bool walking = false;
  bool air = false;
  bool swim = false;
  double t = 0.0;        // the hero's clock, seconds
  float vy = 0.0f;       // vertical speed, m/s, up positive
  float depth = 0.0f;    // water depth over the ground, m
  float sunk = 0.0f;     // how far a swimmer is below its floating height, m
  float heading = 0.0f;  // radians, 0 facing +z
  float water = 0.0f;    // height of the water surface at the hero, m
  float ground = 0.0f;   // the ground height under water, the sea level on dry land, m
};

class DollStub : public qv::scene3d::Node3D {
 public:
  static constexpr float HEIGHT = 1.3f;
  enum Limb { LEFT_ARM, RIGHT_ARM, LEFT_LEG, RIGHT_LEG };

  DollStub();

  void pose(const HeroMotion& hero, double dt);
  static bool speed_moving(float speed) { return speed > 0.2f; }

  float height() const { return HEIGHT; }
  // The swing phase, in [0, 2π).
  double phase() const { return _phase; }
  qv::scene3d::Node3D* body() const { return _body; }
  qv::scene3d::Node3D* pivot(Limb limb) const { return _pivots[limb]; }
  // A limb's turn about its pivot's x axis, radians.
  float limb_angle(Limb limb) const { return _angles[limb]; }

 private:
  qv::scene3d::Node3D* _body = nullptr;
  std::array<qv::scene3d::Node3D*, 4> _pivots{};
  std::array<float, 4> _angles{};
  double _phase = 0.0;
};

}  // namespace qavrin::doll
