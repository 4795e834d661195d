/*
 * Moves the hero by cutting a frame into short pieces and running one pass on each. A pass samples
 * the ground where the piece begins, settles whether the hero swims, turns the stick into a
 * horizontal move, then lets one of three vertical routines set the height at the new place. The
 * flags for air and swimming choose that routine and are not both set at once. Jumps, dives and
 * drops change this shared state between updates, and the next pass acts on it. Ripples and
 * footsteps come last, from the distance just moved.
 */
#include "kit/hero.h"

#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qavrin {
namespace {

constexpr float PI = std::numbers::pi_v<float>;
constexpr float DEAD_ZONE = 0.12f;
constexpr float FALL_STEP = 0.45f;    // a drop higher than this under the feet starts a fall
constexpr float WET_FEET = 0.1f;      // deeper water than this makes a landing wet and leaves ripples
constexpr float WADE_PRINT = 0.05f;   // deeper water than this names the step by its wading depth
constexpr float HEAD_K = 0.88f;       // the head's height over the feet, times h
constexpr float LEAP_HEIGHT = 1.35f;  // metres a jump out of the water rises

// Into [-pi, pi).
float wrap_angle(float a) {
  // fmod keeps the sign of its first argument, so a negative remainder is lifted by a full turn:
  // -4 becomes -0.858, then 5.425, and comes back as 2.283.
  a = std::fmod(a + PI, 2 * PI);
  if (a < 0) a += 2 * PI;
  return a - PI;
}

bool finite(glm::vec2 v) {
  return std::isfinite(v.x) && std::isfinite(v.y);
}

}  // namespace

qv::Json HeroState::to_json() const {
  return qv::Json{{"t", t},         {"speed", speed},  {"walking", walking},
                  {"air", air},     {"swim", swim},    {"vy", vy},
                  {"depth", depth}, {"sunk", sunk},    {"heading", heading},
                  {"water", water}, {"ground", ground}};
}

Hero::Hero() = default;
Hero::~Hero() = default;

void Hero::setup(std::shared_ptr<const Qtrn> field, std::shared_ptr<const Waves> waves, float x, float z,
                 float heading, float edge) {
  _field = std::move(field);
  _waves = std::move(waves);
  _x = x;
  _z = z;
  _heading = heading;
  _edge = edge;
  if (!_field) return;
  _y = _field->height_at(x, z);
  _depth = _field->water_depth_at(x, z);
  _surface = _field->surface_at(x, z);
  _cam_y = _y;
  _last_water = water_y(x, z, 0);
}

void Hero::set_h(float h) {
  // _h divides the depth in water_mul() and wade_surface(), so zero, negative and non-finite
  // heights are dropped and the earlier one stays.
  if (std::isfinite(h) && h > 0) _h = h;
}

void Hero::set_swimming(bool on) {
  _swimming = on;
  if (on) {
    _air = false;
  } else {
    _dive_held = false;
  }
}

float Hero::water_y(float x, float z, double now) const {
  const float sea = _field ? _field->sea() : 0.0f;
  return sea + (_waves ? static_cast<float>(_waves->height(x, z, now)) : 0.0f);
}

bool Hero::submerged() const {
  // A floating swimmer's feet hang 0.62 h down, so the head goes under once the body is more than
  // 0.26 h deeper, 0.34 m for a height of 1.3.
  return _swimming && _y + HEAD_K * _h < _last_water;
}

HeroState Hero::state() const {
  HeroState s;
  s.t = _t;
  s.speed = _speed;
  s.walking = _speed > 0.1f && !_air;
  s.air = _air;
  s.swim = _swimming;
  s.vy = _vy;
  s.depth = _depth;
  s.sunk = _sunk;
  s.heading = _heading;
  s.water = _last_water;
  s.ground = (_field ? _field->sea() : 0.0f) - _depth;
  return s;
}

float Hero::speed_for(float m) {
  m = std::min(m, 1.0f);
  // Written as a negated test so that a NaN, which std::min lets through here, also gives 0.
  if (!(m >= DEAD_ZONE)) return 0;
  if (m < 0.7f) return 1 + (m - DEAD_ZONE) / 0.58f;
  return 3.6f + (m - 0.7f) / 0.3f * 1.6f;
}

float Hero::plunge_depth(float impact, float deepest) {
  if (!(impact >= 6.2f)) return 0;
  const float d = std::min(deepest, std::max(0.0f, (impact - 3.2f) * 0.3f));
  return d < 0.25f ? 0 : d;
}

int Hero::splash_size(float impact) {
  if (impact < 3) return 0;
  if (impact < 5.5f) return 1;
  if (impact < 8) return 2;
  return 3;
}

float Hero::water_mul(float depth) const {
  const float k = depth / _h;
  if (k <= 0.1f) return 1;
  if (k <= 0.3f) return 1 - (k - 0.1f) / 0.2f * 0.2f;
  if (k <= 0.55f) return 0.8f - (k - 0.3f) / 0.25f * 0.2f;
  return std::max(0.5f, 0.6f - (k - 0.55f) / 0.15f * 0.1f);
}

std::string_view Hero::wade_surface(float depth) const {
  const float k = depth / _h;
  if (k <= 0.2f) return "wadeankle";
  if (k <= 0.45f) return "wadeknee";
  return "wadewaist";
}

float Hero::speed_mul(std::string_view surface) {
  if (surface == "sand") return 0.85f;
  if (surface == "wetsand") return 0.9f;
  if (surface == "wadeankle") return 1.0f;
  if (surface == "wadeknee") return 0.8f;
  if (surface == "wadewaist") return 0.6f;
  return 1.0f;
}

void Hero::jump() {
  if (_swimming) {
    if (_sunk > 0.25f) {
      // Time to surface at RISE_FAST plus a quarter second: from 2.4 m down, 0.75 + 0.25 = 1 s. A
      // held dive stays overridden until it runs out.
      _rise_boost = std::max(0.5f, _sunk / RISE_FAST + 0.25f);
    } else {
      _swimming = false;
      _dive_held = false;
      _air = true;
      _vy = std::sqrt(2 * GRAVITY * LEAP_HEIGHT);
    }
    return;
  }
  if (_air) return;
  _air = true;
  _vy = JUMP_V;
}

void Hero::set_dive(bool on) {
  _dive_held = on && _swimming;
}

void Hero::teleport(float x, float z, float y, float heading) {
  _x = x;
  _z = z;
  _y = y;
  _heading = heading;
  _vy = 0;
  _air = false;
  _speed = 0;
  _settle = false;
  _cam_y = _y;
}

void Hero::drop(float height) {
  // A fall is its own state: a swimmer lifted out of the water falls back into it.
  _swimming = false;
  _dive_held = false;
  _y += height;
  _air = true;
  _vy = 0;
}

void Hero::update(double dt_s, glm::vec2 stick, float cam_yaw, double now) {
  if (!_field || !_waves) return;
  if (!std::isfinite(dt_s) || dt_s <= 0) return;
  if (!finite(stick)) stick = {0, 0};
  if (!std::isfinite(cam_yaw)) cam_yaw = 0;
  const double dt = std::min(dt_s, MAX_STEP_S);
  // The small epsilon keeps rounding from adding a piece: a full 0.1 s is meant to give 3, not 4.
  const int pieces = std::max(1, static_cast<int>(std::ceil(dt / SUB_STEP_S - 1e-9)));
  const double piece = dt / pieces;
  // Each piece gets its own wave time, ending on `now`: 0.1 s runs at now - 0.067, now - 0.033 and
  // now.
  for (int i = 0; i < pieces; ++i)
    step(static_cast<float>(piece), stick, cam_yaw, now - (pieces - 1 - i) * piece);
}

void Hero::step(float dt, glm::vec2 stick, float cam_yaw, double now) {
  const Qtrn& field = *_field;
  _t += dt;

  // Where the step begins.
  _depth = std::max(0.0f, field.sea() - field.height_at(_x, _z));
  const glm::vec2 g = field.gradient_at(_x, _z);
  const float s = glm::length(g);
  _surface = field.surface_at(_x, _z);
  const float stick_len = glm::length(stick);
  const float m = std::min(1.0f, stick_len);

  // An airborne hero is left out, because entering water from a fall goes through
  // vertical_in_air(), which sends the splash. The gap between swim_in() and swim_out(), 0.91 and
  // 0.78 m at a height of 1.3, stops the state flickering at one depth.
  if (!_air) {
    if (_depth >= swim_in()) {
      _swimming = true;
    } else if (_swimming && _depth <= swim_out()) {
      _swimming = false;
      _dive_held = false;
      _settle = true;
    }
  }

  glm::vec2 dir{0, 0};
  float sp = 0;
  if (m > DEAD_ZONE) {
    const glm::vec2 forward{-std::sin(cam_yaw), -std::cos(cam_yaw)};
    const glm::vec2 right{std::cos(cam_yaw), -std::sin(cam_yaw)};
    // Dividing by the stick's length leaves a unit direction, so its strength acts only through m;
    // the dead-zone test above rules out a zero length.
    dir = (forward * stick.y + right * stick.x) / stick_len;
    if (_swimming) {
      sp = SWIM_SPEED * std::min(1.0f, 0.5f + m);
    } else if (_air) {
      sp = std::max(_speed, 1.4f);
    } else {
      sp = speed_for(m) * speed_mul(_surface) * water_mul(_depth) * _speed_k;
    }
  }

  glm::vec2 move{0, 0};
  if (sp > 0) {
    glm::vec2 v = dir;
    if (!_swimming && s > 0.000001f) {
      const glm::vec2 up = g / s;
      const float along = glm::dot(v, up);
      // Only the uphill part is taken away, so a diagonal push on a steep slope still carries the
      // hero along the contour.
      if (!_air && s > MAX_WALK_SLOPE && along > 0) v -= along * up;
      const float rise = glm::dot(g, v);
      // `rise` is the climb per metre of ground covered; dividing keeps the speed along the
      // surface at sp. Straight up a 0.6 slope, 4.42 becomes 4.42 / sqrt(1.36) = 3.79 m/s.
      sp /= std::sqrt(1 + rise * rise);
    }
    move = v * sp * dt;
    _speed = sp;
  } else if (!_air) {
    _speed = 0;
  }

  if (!_air && !_swimming && s > SLIDE_SLOPE) {
    move += std::min(1.0f, (s - SLIDE_SLOPE) / 0.3f) * SLIDE_SPEED * dt * (-g / s);
    _speed = glm::length(move) / std::max(dt, 0.0001f);
  }

  _x += move.x;
  _z += move.y;

  if (m > DEAD_ZONE && sp > 0) {
    const float want = std::atan2(dir.x, dir.y);
    // Wrapping the difference turns the hero the short way round; in a piece of 1/60 s a fifth of
    // the remaining angle is closed.
    _heading = wrap_angle(_heading + wrap_angle(want - _heading) * std::min(1.0f, 12 * dt));
  }

  const float r = std::hypot(_x, _z);
  if (r > _edge && r > 0) {
    _x *= _edge / r;
    _z *= _edge / r;
  }

  const float ground_now = field.height_at(_x, _z);
  const float depth_now = std::max(0.0f, field.sea() - ground_now);
  if (_air) {
    vertical_in_air(dt, ground_now, depth_now, now);
  } else if (_swimming) {
    vertical_swimming(dt, depth_now, now);
  } else {
    vertical_on_ground(dt, ground_now);
  }

  const float moved = glm::length(move);
  if (!_air && moved > 0) events(moved);
  if (_speed < 0.05f) _stride = 0;

  _last_water = water_y(_x, _z, now);
  // A diver's feet sink, but the camera keeps aiming from the floating height.
  _cam_y = _swimming ? _last_water - FLOAT_K * _h : _y;
}

void Hero::vertical_in_air(float dt, float ground_now, float depth_now, double now) {
  _vy -= GRAVITY * dt;
  _y += _vy * dt;
  const float float_y = water_y(_x, _z, now) - FLOAT_K * _h;
  // The test for falling lets a leap from the water get away, since it starts with the feet at
  // about this height.
  if (depth_now >= swim_in() && _y <= float_y && _vy <= 0) {
    const float impact = -_vy;
    _air = false;
    _swimming = true;
    _sink_to = plunge_depth(impact, std::max(0.0f, depth_now - 0.4f));
    _sunk = std::min(_sunk, _sink_to);
    _vy = 0;
    splash.emit(_x, _z, float_y + FLOAT_K * _h, splash_size(impact));
    landed.emit(impact, true);
    return;
  }
  if (_y <= ground_now) {
    const float impact = -_vy;
    _y = ground_now;
    _vy = 0;
    _air = false;
    const bool wet = depth_now > WET_FEET;
    if (wet && impact > 2) splash.emit(_x, _z, water_y(_x, _z, now), splash_size(0.7f * impact));
    landed.emit(impact, wet);
  }
}

void Hero::vertical_swimming(float dt, float depth_now, double now) {
  _settle = false;
  const bool boosting = _rise_boost > 0;
  if (boosting) {
    _rise_boost -= dt;
    _sink_to = 0;
  }
  if (_dive_held && !boosting) _sink_to = DIVE_MAX;
  const float max_sink = std::max(0.0f, depth_now - DIVE_CLEAR);
  _sink_to = std::min(_sink_to, max_sink);
  // The target holds until it is reached, so a plunge, or a dive let go halfway, still runs to its
  // depth before rising begins.
  if (_sunk < _sink_to) {
    _sunk = std::min(_sink_to, _sunk + (_dive_held ? DIVE_SPEED : 4.0f) * dt);
  } else if (_rise_boost > 0) {
    _sink_to = 0;
    _sunk -= RISE_FAST * dt;
  } else if (!_dive_held) {
    // Cleared so that the next piece does not sink back to the old depth.
    _sink_to = 0;
    _sunk -= RISE_SPEED * dt;
  }
  _sunk = std::clamp(_sunk, 0.0f, max_sink);
  const float target = water_y(_x, _z, now) - FLOAT_K * _h - _sunk;
  _y += (target - _y) * std::min(1.0f, dt * (_sunk > 0 ? 10.0f : 6.0f));
}

void Hero::vertical_on_ground(float dt, float ground_now) {
  // No fall is tested while settling; the snap within 3 cm ends an easing that would otherwise
  // only creep closer.
  if (_settle) {
    _y += (ground_now - _y) * std::min(1.0f, 14 * dt);
    if (std::abs(_y - ground_now) <= 0.03f) {
      _y = ground_now;
      _settle = false;
    }
    return;
  }
  if (_y - ground_now > FALL_STEP) {
    _air = true;
    _vy = 0;
  } else {
    _y = ground_now;
  }
}

void Hero::events(float moved) {
  if (_swimming || _depth > WET_FEET) {
    _trail += moved;
    if (_trail > (_swimming ? 0.8f : 0.9f)) {
      _trail = 0;
      ripple.emit(_x, _z, _swimming);
    }
  }
  if (_swimming) return;
  _stride += moved;
  // The stride grows from 0.5 m at 1.7 m/s and below to 0.75 m at 4.4 m/s and above.
  const float step_len = 0.5f + 0.25f * std::clamp((_speed - 1.7f) / 2.7f, 0.0f, 1.0f);
  if (_stride < step_len) return;
  _stride = 0;
  // Flipped before sending: it starts at 1, so the first step is side -1.
  _foot_side = -_foot_side;
  const std::string_view surf = _depth > WADE_PRINT ? wade_surface(_depth) : _surface;
  foot.emit(_x, _z, _heading, _foot_side < 0 ? -1 : 1, surf, std::min(1.4f, _speed / 3));
}

}  // namespace qavrin
