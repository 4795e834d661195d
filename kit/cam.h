// Cam: the follow camera of a walkable world. It holds the world's camera on a boom behind the hero at a
// yaw, pitch and length that the player changes by dragging and zooming, shortens the boom where it would
// pass into the terrain (or where `blocked` says), keeps the camera above the ground and on the hero's side
// of the water surface, and aims it at the hero's upper body.
//
// It has no node of its own: the world hands it the camera to move every frame.
#pragma once

#include <glm/vec3.hpp>

#include <functional>
#include <memory>

#include "engine/core/object.h"
#include "engine/scene3d/camera3d.h"
#include "kit/qtrn.h"

namespace qavrin {

class Cam : public qv::Object {
 public:
  static constexpr float CLEAR = 0.4f;  // metres the camera keeps above the terrain
  static constexpr int SAMPLES = 14;    // test points along the boom
  static constexpr float YAW_START = 3.14159265f;
  static constexpr float PITCH_START = 0.42f;
  static constexpr float DIST_START = 5.2f;
  static constexpr float DIST_MIN = 2.6f, DIST_MAX = 11.0f;
  static constexpr float PITCH_MAX = 1.25f;
  static constexpr float PITCH_LOW = 0.08f;        // the lowest pitch out of the water
  static constexpr float PITCH_LOW_SWIM = -0.95f;  // while swimming: the camera may look up from below
  static constexpr float MIN_BOOM = 1.0f;
  static constexpr float WATER_CLEAR = 0.3f;  // metres the camera keeps from the sea level
  static constexpr float YAW_PER_PX = 0.0055f, PITCH_PER_PX = 0.004f;

  // A point (x, y, z) where the camera must not be.
  using Blocked = std::function<bool(glm::vec3)>;

  Cam() = default;
  explicit Cam(std::shared_ptr<const Qtrn> field) : _field(std::move(field)) {}

  // The terrain the boom is cleared against; none: only `blocked` shortens it.
  const std::shared_ptr<const Qtrn>& field() const { return _field; }
  void set_field(std::shared_ptr<const Qtrn> field) { _field = std::move(field); }

  // Pixels of drag: the yaw turns by -0.0055 rad per pixel right, the pitch rises 0.004 rad per pixel
  // down, within lowest_pitch()..PITCH_MAX.
  void drag(float dx_px, float dy_px);
  // The wanted boom length times `factor`, within DIST_MIN..DIST_MAX.
  void zoom(float factor);
  // Places and aims `camera` for this frame. (x, y, z): the hero's point (its camera height as y); dt_s the
  // frame time; above_water: the hero's head is out of the water; body_h: the hero's height.
  void follow(qv::scene3d::Camera3D& camera, float x, float y, float z, double dt_s, bool above_water = true,
              float body_h = 1.3f, bool swimming = false);

  // Radians about the vertical: the boom points along (sin yaw, cos yaw) from the hero, so at yaw pi the
  // camera stands at -z of a hero facing +z.
  float yaw() const { return _yaw; }
  void set_yaw(float yaw) { _yaw = yaw; }
  // Radians of boom elevation, positive: camera above the hero.
  float pitch() const { return _pitch; }
  void set_pitch(float pitch) { _pitch = pitch; }
  // The wanted boom length, metres.
  float dist() const { return _dist; }
  void set_dist(float dist);
  // The boom length in use after terrain clearing.
  float current_length() const { return _cur_len; }
  float lowest_pitch() const { return _low_pitch; }
  // A top-down blend 0..1: at 1 the camera looks down at least 1.12 rad from at least 6.8 m.
  float overhead() const { return _overhead; }
  void set_overhead(float blend) { _overhead = blend; }
  float overhead_in_use() const { return _overhead_use; }
  void set_blocked(Blocked blocked) { _blocked = std::move(blocked); }

  // The boom length that is free of terrain and `blocked` from `look` along the unit direction `dir`, for
  // a wanted length `len`: at least MIN_BOOM.
  float free_length(glm::vec3 look, glm::vec3 dir, float len) const;

 private:
  std::shared_ptr<const Qtrn> _field;
  float _yaw = YAW_START;
  float _pitch = PITCH_START;
  float _dist = DIST_START;
  float _cur_len = DIST_START;
  float _low_pitch = PITCH_LOW;
  float _overhead = 0;
  float _overhead_use = 0;
  Blocked _blocked;
};

}  // namespace qavrin
