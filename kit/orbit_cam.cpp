/*
 * Turns input angles and a body position into a camera pose, mixing a third-person boom view with
 * a first-person one. `steer` changes only the yaw and the pitches; `follow` has to run after it
 * to settle the boom, advance the blend and write the camera. Both views share one yaw, so the
 * heading survives a switch. While the blend is above 0 the camera's own near plane and field of
 * view are held aside.
 */
#include "kit/orbit_cam.h"

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

#include <algorithm>
#include <cmath>

namespace qavrin {
namespace {

constexpr float PI = std::numbers::pi_v<float>;
constexpr float DEG = PI / 180.0f;

// The rotation that looks along `f` (unit, never vertical here) with +y up.
glm::quat looking_along(glm::vec3 f) {
  // A vertical `f` makes this cross product zero and the normalize NaN; the clamps in `steer` keep
  // both pitches short of pi/2.
  const glm::vec3 x = glm::normalize(glm::cross(f, glm::vec3(0, 1, 0)));
  const glm::vec3 y = glm::cross(x, f);
  return glm::normalize(glm::quat_cast(glm::mat3(x, y, -f)));
}

}  // namespace

OrbitCam::OrbitCam(qv::scene3d::Camera3D* camera) : _camera(camera) {}

float OrbitCam::angle_diff(float to, float from) {
  const float x = to - from + PI;
  // Floored, not truncated: fmod keeps the sign of a negative difference and would turn the long way.
  return x - 2 * PI * std::floor(x / (2 * PI)) - PI;
}

float OrbitCam::fp_ease() const {
  const float b = _fp_blend;
  return b * b * (3 - 2 * b);
}

void OrbitCam::toggle_first_person() {
  _fp_goal = first_person() ? 0.0f : 1.0f;
}

// The camera itself is untouched here; the next `follow` finds a blend of 0 and gives back the
// near plane and field of view.
void OrbitCam::reset(float d, float p) {
  _fp_goal = 0;
  _fp_blend = 0;
  yaw = PI;
  pitch = p;
  dist = d;
  cur = d;
}

void OrbitCam::steer(glm::vec2 drag, glm::vec2 stick, bool walking, double clock, float dt) {
  if (drag.x != 0 || drag.y != 0) {
    last_drag = clock;
    // Ring mode holds the boom on the axis side in third person; the eyes of first person still look around.
    if (!ring_on || first_person()) yaw -= drag.x * 0.0055f;
    if (first_person()) {
      fp_pitch = std::clamp(fp_pitch - drag.y * 0.0045f, -1.3f, 1.3f);
    } else {
      pitch = std::clamp(pitch + drag.y * 0.004f, 0.08f, 1.25f);
    }
  }
  if (walking && !ring_on && std::abs(stick.x) > 0.25f && stick.y > -0.4f && clock - last_drag > 1.2)
    yaw -= stick.x * 0.85f * dt;
}

void OrbitCam::follow(glm::vec3 p, float body_h, float dt, bool snap, float eye_h, glm::vec3 eye) {
  qv::scene3d::Camera3D* cam = _camera.get();
  if (ring_on && !first_person()) {
    const glm::vec2 to = ring_axis - glm::vec2(p.x, p.z);
    if (glm::length(to) > 0.5f) {
      const float d = angle_diff(std::atan2(to.x, to.y), yaw);
      // The full turn on the first ring frame or a snap, otherwise a share of the gap, capped at 1
      // so that a long frame cannot overshoot.
      yaw += (!_ring_was_on || snap) ? d : d * std::min(1.0f, 4 * dt);
    }
  }
  // Updated in first person too, so leaving it inside the ring eases the yaw and does not jump.
  _ring_was_on = ring_on;

  const glm::vec3 look{p.x, p.y + 0.85f * body_h, p.z};
  const glm::vec3 dir{std::sin(yaw) * std::cos(pitch), std::sin(pitch), std::cos(yaw) * std::cos(pitch)};
  float free = dist;
  if (blocked) {
    for (int i = 1; i <= BOOM_SAMPLES; ++i) {
      const glm::vec3 q = look + dir * (dist * i / BOOM_SAMPLES);
      if (blocked(q.x, q.y, q.z)) {
        // The last clear sample: with a 3.1 m boom and sample 7 blocked, 3.1 * 6 / 14 = 1.33 m.
        free = dist * (i - 1) / BOOM_SAMPLES;
        break;
      }
    }
  }
  free = std::max(free, MIN_BOOM);
  if (snap || free < cur) {
    cur = free;
  } else {
    cur += (free - cur) * std::min(1.0f, 3 * dt);
  }
  const glm::vec3 third = look + dir * cur;
  const glm::quat third_rot = looking_along(glm::normalize(look - third));

  _fp_blend = snap ? _fp_goal
                   : (_fp_blend < _fp_goal ? std::min(_fp_goal, _fp_blend + dt / BLEND_S)
                                           : std::max(_fp_goal, _fp_blend - dt / BLEND_S));
  if (!cam) return;
  if (_fp_blend > 0) {
    // A negative near plane marks that nothing is saved. Saving happens once, as later frames
    // would read back the first-person values.
    if (_saved_near < 0) {
      _saved_near = cam->near();
      _saved_fov = cam->fov_y();
      cam->set_clip(FP_NEAR, cam->far());
    }
    const float e = fp_ease();
    cam->set_fov_y(_saved_fov + (std::max(_saved_fov, FP_FOV_DEG * DEG) - _saved_fov) * e);
    const glm::vec3 f{-std::sin(yaw) * std::cos(fp_pitch), std::sin(fp_pitch),
                      -std::cos(yaw) * std::cos(fp_pitch)};
    glm::vec3 fp{p.x + f.x * 0.1f, std::isnan(eye_h) ? p.y + 0.9f * body_h : eye_h, p.z + f.z * 0.1f};
    if (!std::isnan(eye.x)) fp = {eye.x + f.x * 0.12f, eye.y, eye.z + f.z * 0.12f};
    cam->set_position(third + (fp - third) * e);
    cam->set_rotation(glm::slerp(third_rot, looking_along(f), e));
    return;
  }
  if (_saved_near >= 0) {
    cam->set_clip(_saved_near, cam->far());
    cam->set_fov_y(_saved_fov);
    _saved_near = -1;
  }
  cam->set_position(third);
  cam->set_rotation(third_rot);
}

}  // namespace qavrin
