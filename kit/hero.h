// Hero: the player's body in an island world, a point on the ground with a height that the world moves once
// a frame from the on-screen stick and the follow camera's yaw.
//
// It walks and runs over the terrain at a speed set by the stick, the sand, the water's depth and the slope;
// it cannot walk up slopes steeper than MAX_WALK_SLOPE and slides down those steeper than SLIDE_SLOPE; it
// jumps and falls under GRAVITY; it wades, swims where the water is deeper than swim_in(), floats on the
// waves, dives while the dive is held, is carried under by a hard fall into deep water, and stays within a
// circular world edge. It is in one of three states: on the ground, in the air (`air`) or swimming.
//
// What happens is reported through four signals, which the world turns into effects, footprints and sounds;
// state() is what the avatar poses from every frame.
//
// Units: metres, seconds, radians; y up; a heading of 0 faces +z and the facing direction is
// (sin heading, cos heading).
#pragma once

#include <glm/vec2.hpp>

#include <memory>
#include <string_view>

#include "engine/core/json.h"
#include "engine/core/object.h"
#include "engine/core/signal.h"
#include "kit/qtrn.h"
#include "kit/waves.h"

namespace qavrin {

// What the avatar rig and the placeholder doll pose from, every frame.
struct HeroState {
  double t = 0;          // the hero's own clock, seconds
  float speed = 0;       // horizontal speed, m/s
  bool walking = false;  // speed above 0.1 and not in the air
  bool air = false;
  bool swim = false;
  float vy = 0;       // vertical speed, m/s, up positive
  float depth = 0;    // water depth where the last update began
  float sunk = 0;     // depth below the floating height
  float heading = 0;  // radians
  float water = 0;    // height of the water surface at the hero after the last update
  float ground = 0;   // the sea level minus `depth`: the ground under water, the sea level on dry land

  // {"t", "speed", "walking", "air", "swim", "vy", "depth", "sunk", "heading", "water", "ground"}.
  qv::Json to_json() const;
};

class Hero : public qv::Object {
 public:
  static constexpr float GRAVITY = 12.0f;        // m/s^2, downward
  static constexpr float JUMP_V = 5.0f;          // m/s, take-off speed of a jump from the ground
  static constexpr float MAX_WALK_SLOPE = 0.7f;  // steepest rise per metre that can be walked up
  static constexpr float SLIDE_SLOPE = 0.84f;    // above this the hero slides down
  static constexpr float SLIDE_SPEED = 1.6f;     // m/s, full sliding speed
  static constexpr float SWIM_SPEED = 1.3f;      // m/s, full swimming speed
  static constexpr float DIVE_SPEED = 1.7f;      // m/s, sinking speed while diving
  static constexpr float DIVE_CLEAR = 0.6f;      // m; `sunk` never exceeds the water depth minus this
  static constexpr float DIVE_MAX = 4.5f;        // m, deepest dive below the floating height
  static constexpr float RISE_SPEED = 1.05f;     // m/s, rising after a dive
  static constexpr float RISE_FAST = 3.2f;       // m/s, rising on a jump from under water
  static constexpr float FLOAT_K = 0.62f;        // a floating swimmer's feet hang FLOAT_K * h under the water
  static constexpr float H_DEFAULT = 1.3f;       // m, body height
  static constexpr float EDGE_DEFAULT = 56.0f;   // m, radius of the world edge
  // NOTE: a frame longer than MAX_STEP_S counts as MAX_STEP_S (a stall loses time rather than teleporting
  // the hero), and each update runs in pieces of at most SUB_STEP_S, so one piece moves the hero at most a
  // fifth of a metre: slopes, drops and the water are looked at no farther apart than that.
  static constexpr double MAX_STEP_S = 0.1;
  static constexpr double SUB_STEP_S = 1.0 / 30;

  Hero();
  ~Hero() override;

  // Keeps the field and the waves (both required) and stands the hero on the ground at (x, z).
  void setup(std::shared_ptr<const Qtrn> field, std::shared_ptr<const Waves> waves, float x, float z,
             float heading, float edge = EDGE_DEFAULT);

  // One step of `dt_s` seconds. stick: length up to 1, y pushes away from the camera, x to the right.
  // cam_yaw: the follow camera's yaw; its forward on the ground is (-sin, -cos), its right (cos, -sin).
  // now: the world clock (drives the waves). A dt that is not finite or not positive moves nothing.
  void update(double dt_s, glm::vec2 stick, float cam_yaw, double now);
  void jump();
  // Only takes while swimming; leaving the water lets go of it.
  void set_dive(bool on);
  // Places the hero: vy 0, not in the air, speed 0; `swimming` stays as it was.
  void teleport(float x, float z, float y, float heading);
  // Raises the feet by `height` and lets the hero fall (a swimmer too: it falls back into the water).
  void drop(float height);

  // Swimming with the head under the water: y + 0.88 h below the last water height.
  bool submerged() const;
  HeroState state() const;
  // The water surface: the field's sea level plus the waves' height.
  float water_y(float x, float z, double now) const;
  float swim_in() const { return 0.7f * _h; }
  float swim_out() const { return 0.6f * _h; }

  // Ground speed, m/s, for a stick deflection 0..1: a dead zone below 0.12, walking 1..2 m/s, running
  // 3.6..5.2 m/s from 0.7.
  static float speed_for(float m);
  // How far under (m) an impact of `impact` m/s into water of `deepest` usable metres carries the swimmer.
  static float plunge_depth(float impact, float deepest);
  // 0..3 by impact speed, m/s.
  static int splash_size(float impact);
  // The wading speed factor for water `depth` m deep (1 in the shallows down to 0.5 where swimming begins).
  float water_mul(float depth) const;
  // "wadeankle", "wadeknee" or "wadewaist" for water `depth` m deep.
  std::string_view wade_surface(float depth) const;
  // The speed factor of a walking surface: "sand" 0.85, "wetsand" 0.9, "wadeankle" 1.0, "wadeknee" 0.8,
  // "wadewaist" 0.6, anything else 1.
  static float speed_mul(std::string_view surface);

  // --- state -----------------------------------------------------------------------------------------------
  const std::shared_ptr<const Qtrn>& field() const { return _field; }
  const std::shared_ptr<const Waves>& waves() const { return _waves; }
  float x() const { return _x; }
  float y() const { return _y; }
  float z() const { return _z; }
  float heading() const { return _heading; }
  // Body height; the world sets it from the doll.
  float h() const { return _h; }
  void set_h(float h);
  bool swimming() const { return _swimming; }
  // For the developer harness, which may put the hero in the water directly.
  void set_swimming(bool on);
  bool air() const { return _air; }
  float depth() const { return _depth; }
  float speed() const { return _speed; }
  float vy() const { return _vy; }
  float sunk() const { return _sunk; }
  float sink_to() const { return _sink_to; }
  bool dive_held() const { return _dive_held; }
  float speed_k() const { return _speed_k; }
  void set_speed_k(float k) { _speed_k = k; }
  float edge() const { return _edge; }
  void set_edge(float edge) { _edge = edge; }
  // The surface under the hero where the last update began: "sand" or "wetsand".
  std::string_view surface() const { return _surface; }
  // The height the follow camera aims from.
  float cam_y() const { return _cam_y; }
  double t() const { return _t; }

  // (x, z, height of the water surface, size 0..3)
  qv::Signal<float, float, float, int> splash;
  // (x, z, strong: while swimming)
  qv::Signal<float, float, bool> ripple;
  // (x, z, heading, side -1 or 1, surface, step strength 0..1.4)
  qv::Signal<float, float, float, int, std::string_view, float> foot;
  // (downward speed at touch-down m/s, in water)
  qv::Signal<float, bool> landed;

 private:
  void step(float dt, glm::vec2 stick, float cam_yaw, double now);
  void vertical_in_air(float dt, float ground_now, float depth_now, double now);
  void vertical_swimming(float dt, float depth_now, double now);
  void vertical_on_ground(float dt, float ground_now);
  void events(float moved);

  std::shared_ptr<const Qtrn> _field;
  std::shared_ptr<const Waves> _waves;
  float _x = 0, _y = 0, _z = 0;
  float _heading = 0;
  float _h = H_DEFAULT;
  bool _swimming = false;
  bool _air = false;
  float _depth = 0;
  float _speed = 0;
  float _vy = 0;
  float _sunk = 0;
  float _sink_to = 0;
  bool _dive_held = false;
  float _speed_k = 1.0f;
  float _edge = EDGE_DEFAULT;
  std::string_view _surface = "sand";
  float _cam_y = 0;
  double _t = 0;

  float _rise_boost = 0;  // seconds of fast rising left
  bool _settle = false;   // easing down to the ground after leaving the water
  float _trail = 0;       // metres since the last ripple
  float _stride = 0;      // metres since the last step
  float _foot_side = 1.0f;
  float _last_water = 0;
};

}  // namespace qavrin
