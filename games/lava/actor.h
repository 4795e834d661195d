// Actor: one character on the lava course, the player, a bot or a remote player of a party room.
//
// A 3D node that holds the character's model and is stepped by the game once a frame (it has no per-frame
// callback of its own). The player and the bots move by step(): walking and running relative to the
// camera, jumping with crouch, flight and landing phases, coyote time and a jump buffer, gravity scaled per
// level, standing on stone tops through the course's stand_height(). A remote player moves by
// remote_target() and remote_step(), which smooth toward the positions its room relays. Both roads end in
// the same clip choice: stand, walk, run, jump and fall by speed and state.
//
// Jump phases: none -> crouch (a jump on the ground, with the "jumpFlat" clip) -> flight (CROUCH_S later, or
// at once for a coyote jump) -> landing (on touching ground) -> none (LAND_S later). teleport() and
// remote_step() return to none. A model without "jumpFlat" takes off at once and has no phases.
//
// Heading h faces (sin h, cos h) on the (x, z) plane; the camera's yaw places the camera at (sin yaw,
// cos yaw) from the character, so the stick's forward is (-sin yaw, -cos yaw).
#pragma once

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/object.h"
#include "engine/scene3d/animation_player.h"
#include "engine/scene3d/node3d.h"

namespace qavrin {
class MeshLod;
namespace doll {
class HeadHide;
}
}  // namespace qavrin

namespace qavrin::lava {

class Course;

class Actor : public qv::scene3d::Node3D {
 public:
  static constexpr float GRAVITY = 12.0f;  // m/s², before the level's scale
  static constexpr float JUMP_V = 5.0f;    // m/s, before the jump scale
  static constexpr float CROUCH_S = 0.12f;
  static constexpr float LAND_S = 0.3f;
  // Marks in the "jumpFlat" clip (s): crouch start, take-off, touch-down, end.
  static constexpr float JC_CROUCH = 1.03f, JC_LAUNCH = 1.4f, JC_TOUCH = 2.25f, JC_END = 3.0f;
  // The stick's dead zone; a drop deeper than STEP_DOWN under the feet is a fall.
  static constexpr float DEAD_ZONE = 0.12f;
  static constexpr float STEP_DOWN = 0.45f;
  // A remote player further than this from its target jumps there.
  static constexpr float REMOTE_SNAP = 4.5f;
  // The air speed that a jump keeps at least while the stick is held.
  static constexpr float AIR_SPEED = 1.4f;
  static constexpr float FALL_VY = -3.2f;  // "fall" below this vertical speed, else "jump"
  static constexpr float CLIP_HOLD_S = 0.18f;

  enum class Phase { None = 0, Crouch = 1, Flight = 2, Landing = 3 };
  // The walk state a position record carries.
  enum class RemoteState { Idle = 0, Moving = 1, Air = 2 };

  Actor();
  explicit Actor(std::string name);
  ~Actor() override;

  // A copy of `scene` (deep_copy) becomes the model, without the speed ladder. False when it cannot be
  // copied (nothing changes then).
  bool setup(const qv::Node& scene, float height);
  // `model` becomes the model; a live doll takes its walk and run clips from the speed ladder.
  void setup_node(std::unique_ptr<qv::Node> model, float height, bool live_doll = false);
  // Frees the current model (its head hider and level of detail go with it) and forgets its clips, then
  // takes `model` as setup_node does.
  void swap_model(std::unique_ptr<qv::Node> model, bool live_doll = true);
  // Level of detail for this model and every later one; `thin_animation` false keeps the animation running
  // every frame at every level (the player's own character, always in view).
  void enable_lod(bool thin_animation = true);

  // One frame of the player or a bot: stick (x right, y forward; magnitude capped at 1), the camera's yaw.
  // The clock is accepted for the game's sake and not used.
  void step(float dt, glm::vec2 stick, float camera_yaw, double clock = 0);
  // A jump request (see the phases above): a coyote jump, a buffered one, or a crouch or take-off.
  void jump();
  // Places the actor at (x, y, z) and clears its motion and jump state; the heading when given.
  void teleport(glm::vec3 p, std::optional<float> heading = std::nullopt);

  // A remote player's target; the first one places the actor there at once.
  void remote_target(glm::vec3 p, float heading, RemoteState state);
  // Smooths toward the target (nothing before the first one).
  void remote_step(float dt);

  // Hides or shows the head (first person) through the head hider; nothing without one.
  void set_first_person(bool on, float ease = 1.0f);
  // The eyes in the world (the Head bone raised by 0.06 × body_h), or NaN without a head hider.
  glm::vec3 eye_global() const;

  // Ground speed for a stick magnitude: 0 in the dead zone, 1.0 to 2.0 m/s walking below 0.7, 3.6 to 5.2
  // m/s running from 0.7 to full stick.
  static float speed_for(float stick);

  // The level's course, asked for stand_height(); borrowed: the game frees the actors with the level that
  // holds it. Without one the actor has no ground.
  const Course* course = nullptr;

  qv::Node* model() const { return _model.get(); }
  qv::scene3d::AnimationPlayer* anim() const { return _anim.get(); }
  doll::HeadHide* head_hide() const { return _head_hide.get(); }
  MeshLod* lod() const { return _lod.get(); }
  bool lod_on() const { return _lod_on; }

  float body_h = 1.3f;
  // Per-level scales and times; the game overwrites all four from the course level.
  float gravity_k = 0.7f, speed_k = 1.0f, coyote_s = 0.16f, buffer_s = 0.14f;
  float jump_k = 1.0f;

  // Motion.
  float vy = 0;
  bool air = false;
  float heading = 0;
  float speed = 0;

  // Jump state.
  Phase phase = Phase::None;
  float phase_t = 0;
  float coyote_left = 0;
  float buffer_left = 0;
  bool has_jump_clip = false;

  // Clip state.
  const std::string& clip() const { return _clip; }
  float clip_age() const { return _clip_age; }
  bool use_ladder = false;
  int rung() const { return _rung; }

  // Remote state (the party live check reads these).
  glm::vec3 _rp{0};
  float _rh = 0;
  RemoteState _rw = RemoteState::Idle;
  bool _rhas = false;

 private:
  void _attach(std::unique_ptr<qv::Node> model);
  void _attach_lod();
  void _choose_clip(float dt);
  const std::vector<int>& _ladder();
  void _play(const std::string& name);
  void _pose_jump();

  qv::Weak<qv::Node> _model;
  qv::Weak<qv::scene3d::AnimationPlayer> _anim;
  qv::Weak<doll::HeadHide> _head_hide;
  qv::Weak<MeshLod> _lod;
  bool _lod_on = false;
  bool _lod_thins = true;
  std::string _clip;
  float _clip_age = 0;
  int _rung = 0;
  std::vector<int> _ladder_rungs;  // indices into DollRig::LADDER the model has
  bool _ladder_made = false;
};

}  // namespace qavrin::lava
