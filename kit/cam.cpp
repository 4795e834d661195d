#include "kit/cam.h"

#include <algorithm>
#include <cmath>

namespace qavrin {
namespace {

constexpr float LOOK_K = 0.85f;  // the look point's height over the hero's point, times the body height
constexpr float OVERHEAD_PITCH = 1.12f, OVERHEAD_DIST = 6.8f;

// A frame time the eases can use: never negative, never NaN.
float frame_dt(double dt_s) {
  return std::isfinite(dt_s) && dt_s > 0 ? static_cast<float>(dt_s) : 0.0f;
}

}  // namespace

void Cam::drag(float dx_px, float dy_px) {
  if (!std::isfinite(dx_px) || !std::isfinite(dy_px)) return;
  _yaw -= YAW_PER_PX * dx_px;
  // Keep the yaw small so that it keeps its precision however long the player turns.
  if (std::abs(_yaw) > 8 * YAW_START) _yaw = std::remainder(_yaw, 2 * YAW_START);
  _pitch = std::clamp(_pitch + PITCH_PER_PX * dy_px, _low_pitch, PITCH_MAX);
}

void Cam::zoom(float factor) {
  if (!std::isfinite(factor)) return;
  set_dist(_dist * factor);
}

void Cam::set_dist(float dist) {
  if (std::isfinite(dist)) _dist = std::clamp(dist, DIST_MIN, DIST_MAX);
}

float Cam::free_length(glm::vec3 look, glm::vec3 dir, float len) const {
  float free = len;
  for (int i = 1; i <= SAMPLES; ++i) {
    const glm::vec3 p = look + dir * (len * i / SAMPLES);
    const bool in_ground = _field && p.y - _field->height_at(p.x, p.z) < CLEAR;
    if (in_ground || (_blocked && _blocked(p))) {
      free = len * (i - 1) / SAMPLES;
      break;
    }
  }
  return std::max(free, MIN_BOOM);
}

void Cam::follow(qv::scene3d::Camera3D& camera, float x, float y, float z, double dt_s, bool above_water,
                 float body_h, bool swimming) {
  const float dt = frame_dt(dt_s);
  _low_pitch = swimming ? PITCH_LOW_SWIM : PITCH_LOW;
  if (!swimming && _pitch < PITCH_LOW) _pitch += (PITCH_LOW - _pitch) * std::min(1.0f, 4 * dt);

  const glm::vec3 look{x, y + LOOK_K * body_h, z};
  _overhead_use += (_overhead - _overhead_use) * std::min(1.0f, 2.2f * dt);
  const float p = _pitch + (std::max(_pitch, OVERHEAD_PITCH) - _pitch) * _overhead_use;
  const float len = _dist + (std::max(_dist, OVERHEAD_DIST) - _dist) * _overhead_use;
  const glm::vec3 dir{std::sin(_yaw) * std::cos(p), std::sin(p), std::cos(_yaw) * std::cos(p)};

  const float free = free_length(look, dir, len);
  // In at once past an obstacle, back out slowly once it is passed.
  if (free < _cur_len) {
    _cur_len = free;
  } else {
    _cur_len += (free - _cur_len) * std::min(1.0f, 3 * dt);
  }

  glm::vec3 at = look + dir * _cur_len;
  if (_field) {
    at.y = std::max(at.y, _field->height_at(at.x, at.z) + CLEAR);
    if (!swimming) {
      const float sea = _field->sea();
      at.y = above_water ? std::max(at.y, sea + WATER_CLEAR) : std::min(at.y, sea - WATER_CLEAR);
    }
  }
  camera.set_position(at);
  // Looking at itself (a boom of no length) has no direction; the camera then keeps its turn.
  (void)camera.look_at(look);
}

}  // namespace qavrin
