// OrbitCam: the lava game's camera rig. A plain object that drives the one 3D camera it is made with.
//
// A boom from a point above the character's feet, turned by drags and, while the player walks sideways,
// slowly by itself; shortened at once where the `blocked` test says a stone is in the way and grown back
// smoothly; inside the crater (ring mode) swung over to the crater's axis side so that the player sees the
// ledges against the wall; and blended over 0.5 s into a first-person view at the character's eyes and back.
//
// The camera sits at (sin yaw, ., cos yaw) from the body, so the view looks along (-sin yaw, -cos yaw), the
// forward of the character's stick. Angles in radians, lengths in metres, times in seconds.
//
// NOTE: the camera's place and turn are set as its own; its parent must stand unturned at the origin (the
// game's camera hangs from its world view).
#pragma once

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include <functional>
#include <limits>
#include <numbers>

#include "engine/core/object.h"
#include "engine/scene3d/camera3d.h"

namespace qavrin {

class OrbitCam : public qv::Object {
 public:
  static constexpr float DIST = 3.1f;
  static constexpr float PITCH = 0.13f;
  static constexpr float MIN_BOOM = 1.0f;
  static constexpr int BOOM_SAMPLES = 14;
  static constexpr float BLEND_S = 0.5f;
  static constexpr float FP_FOV_DEG = 82.0f;
  static constexpr float FP_NEAR = 0.04f;

  explicit OrbitCam(qv::scene3d::Camera3D* camera);

  // The shorter turn from `from` to `to`, in [-pi, pi): a floored modulo, so that it never goes the long way
  // whatever the signs and sizes of the two angles.
  static float angle_diff(float to, float from);

  // Flips the goal between third and first person; `first_person` changes at once, the view blends.
  void toggle_first_person();
  // Third person at once, yaw pi, the given pitch and boom length.
  void reset(float d = DIST, float p = PITCH);
  // A drag (screen pixels since the last frame, zero when none) and the auto-turn. `walking`: the level is in
  // play; `clock`: the game's own clock.
  void steer(glm::vec2 drag, glm::vec2 stick, bool walking, double clock, float dt);
  // Places the camera for the frame around the body at `p` (its feet). `snap` skips every easing. Without an
  // eye height the eyes are 0.9 body heights up; an eye position (its x a number) wins over both.
  void follow(glm::vec3 p, float body_h, float dt, bool snap,
              float eye_h = std::numeric_limits<float>::quiet_NaN(),
              glm::vec3 eye = glm::vec3(std::numeric_limits<float>::quiet_NaN()));

  bool first_person() const { return _fp_goal > 0.5f; }
  // The eased blend b^2 (3 - 2b), 0 in third person, 1 in first.
  float fp_ease() const;
  float blend() const { return _fp_blend; }
  qv::scene3d::Camera3D* camera() const { return _camera.get(); }

  float yaw = std::numbers::pi_v<float>;
  float pitch = PITCH;
  float dist = DIST;  // the wanted boom
  float cur = DIST;   // the boom in use
  double last_drag = -9.0;
  float fp_pitch = -0.22f;
  // (x, y, z) -> inside something; unset: nothing blocks the boom.
  std::function<bool(float, float, float)> blocked;
  glm::vec2 ring_axis{0};  // the crater's axis (x, z)
  bool ring_on = false;

 private:
  qv::Weak<qv::scene3d::Camera3D> _camera;
  float _fp_goal = 0;
  float _fp_blend = 0;
  bool _ring_was_on = false;
  float _saved_near = -1;
  float _saved_fov = 75;
};

}  // namespace qavrin
