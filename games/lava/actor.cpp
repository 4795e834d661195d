/*
 * Moves a character frame by frame and picks the clip that matches its motion. step() advances the
 * jump phase, applies the stick, then settles the height against the course, while remote_step()
 * eases toward the last relayed target. Both end in _choose_clip(), which reads speed, air, vy and
 * phase, so these must be settled before it runs. The model belongs to the node tree; it and its
 * helpers are held here by weak reference.
 */
#include "games/lava/actor.h"

#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "engine/scene3d/deep_copy.h"
#include "games/lava/course.h"
#include "kit/doll/doll_rig.h"
#include "kit/doll/head_hide.h"
#include "kit/mesh_lod.h"

namespace qavrin::lava {

using qv::scene3d::AnimationPlayer;
using Ladder = doll::DollRig;

namespace {

constexpr float PI = std::numbers::pi_v<float>;

// The difference to - from, wrapped into -pi..pi with a floored modulo, so a turn never goes the long way.
float wrap_diff(float to, float from) {
  // From 3.0 to -3.0 the plain difference is -6; adding pi gives -2.86, the floor is -1, and the
  // result is +0.28, the short way through pi.
  const float d = to - from + PI;
  return d - std::floor(d / (2 * PI)) * (2 * PI) - PI;
}

AnimationPlayer* first_player(qv::Node& node) {
  if (auto* p = dynamic_cast<AnimationPlayer*>(&node)) return p;
  for (const auto& child : node.children()) {
    if (auto* p = first_player(*child)) return p;
  }
  return nullptr;
}

void set_looping(AnimationPlayer& anim, std::string_view clip) {
  // A bare clip name lives in the default clip set.
  if (!anim.has_animation(clip) || clip.find('/') != std::string_view::npos) return;
  if (auto* lib = anim.clip_set_for_edit("")) {
    if (auto* a = lib->animation_for_edit(clip)) a->set_loop_mode(qv::scene3d::LoopMode::Loop);
  }
}

}  // namespace

Actor::Actor() : Actor("Actor") {}
Actor::Actor(std::string name) : Node3D(std::move(name)) {}
Actor::~Actor() = default;

float Actor::speed_for(float stick) {
  const float m = std::min(1.0f, stick);
  if (!(m >= DEAD_ZONE)) return 0;
  // 0.58 is the width of the walking band, 0.7 - 0.12: a stick of 0.41 gives 1 + 0.29 / 0.58 = 1.5
  // m/s.
  if (m < 0.7f) return 1.0f + (m - DEAD_ZONE) / 0.58f;
  return 3.6f + (m - 0.7f) / 0.3f * 1.6f;
}

bool Actor::setup(const qv::Node& scene, float height) {
  auto copy = qv::scene3d::deep_copy(scene);
  if (!copy) return false;
  setup_node(std::move(*copy), height, false);
  return true;
}

void Actor::setup_node(std::unique_ptr<qv::Node> model, float height, bool live_doll) {
  body_h = height;
  use_ladder = live_doll;
  _attach(std::move(model));
}

void Actor::swap_model(std::unique_ptr<qv::Node> model, bool live_doll) {
  if (qv::Node* old = _model.get()) {
    if (old->is_inside_tree()) {
      old->queue_free();
    } else {
      (void)remove_child(old);  // freed here
    }
  }
  // A queued node can outlive this call, so the references are reset by hand; with the old _lod
  // still set, _attach_lod() would return early and the new model would get none.
  _model.reset();
  _anim.reset();
  _head_hide.reset();
  _lod.reset();
  // With no clip name the next _choose_clip() starts its choice at once, without the hold time.
  _clip.clear();
  _clip_age = 0;
  _rung = 0;
  _ladder_rungs.clear();
  _ladder_made = false;
  use_ladder = live_doll;
  _attach(std::move(model));
}

void Actor::enable_lod(bool thin_animation) {
  _lod_on = true;
  _lod_thins = thin_animation;
  if (MeshLod* lod = _lod.get()) lod->set_thins_animation(thin_animation);
  _attach_lod();
}

void Actor::_attach_lod() {
  // enable_lod() and the arrival of a model may come in either order; whichever is second attaches
  // the level of detail.
  if (!_lod_on || _lod || !_model) return;
  _lod = MeshLod::attach(*_model.get());
  _lod->set_thins_animation(_lod_thins);
}

void Actor::_attach(std::unique_ptr<qv::Node> model) {
  if (!model) return;
  qv::Node* node = add_child_node(std::move(model));
  _model = node;
  _head_hide = doll::HeadHide::attach(*node);
  AnimationPlayer* anim = first_player(*node);
  _anim = anim;
  has_jump_clip = false;
  if (anim) {
    for (std::string_view clip : {"stand", "walk", "run", "cheer", "fall"})
      set_looping(*anim, clip);
    has_jump_clip = anim->has_animation("jumpFlat");
    if (anim->has_animation("stand")) (void)anim->play("stand");  // present: cannot be refused
  }
  if (_lod_on) _attach_lod();
}

void Actor::step(float dt, glm::vec2 stick, float camera_yaw, double /*clock*/) {
  if (!(dt > 0)) dt = 0;
  const float len = glm::length(stick);
  const float m = std::isfinite(len) ? std::min(1.0f, len) : 0.0f;
  glm::vec3 p = position();

  // Phases advance before movement, so the step that ends the crouch already flies with the new
  // vy. The crouch is timed in the air too, so walking off an edge during it still ends in a
  // take-off.
  if (phase == Phase::Crouch) {
    phase_t += dt;
    if (phase_t >= CROUCH_S) {
      phase = Phase::Flight;
      phase_t = 0;
      air = true;
      vy = JUMP_V * jump_k;
    }
  } else if (phase == Phase::Landing) {
    phase_t += dt;
    if (phase_t >= LAND_S) {
      phase = Phase::None;
      phase_t = 0;
    }
  }

  glm::vec2 dir(0);
  const bool held = m > DEAD_ZONE;
  if (held) {
    const glm::vec2 fwd(-std::sin(camera_yaw), -std::cos(camera_yaw));
    const glm::vec2 right(std::cos(camera_yaw), -std::sin(camera_yaw));
    // The sum has the stick's own length, so dividing by len rather than the capped m gives a unit
    // direction. len is above the dead zone here, never zero.
    dir = (fwd * stick.y + right * stick.x) / len;
    // In the air the take-off speed is kept, raised to AIR_SPEED after a standing jump; the stick
    // then steers but does not change the pace.
    const float spd = air ? std::max(speed, AIR_SPEED) : speed_for(m) * speed_k;
    if (spd > 0) {
      p.x += dir.x * spd * dt;
      p.z += dir.y * spd * dt;
      speed = spd;
      heading += wrap_diff(std::atan2(dir.x, dir.y), heading) * std::min(1.0f, 12 * dt);
    }
  } else if (!air) {
    // In the air a released stick stops the sideways movement but leaves speed alone, so pushing
    // it again resumes the same pace.
    speed = 0;
  }

  // Without a course the ground is infinitely far down, so the actor starts to fall and never
  // lands.
  const float stand = course ? course->stand_height(p.x, p.z, p.y) : -std::numeric_limits<float>::infinity();
  if (air) {
    vy -= GRAVITY * gravity_k * dt;
    p.y += vy * dt;
    coyote_left = std::max(0.0f, coyote_left - dt);
    buffer_left = std::max(0.0f, buffer_left - dt);
    if (p.y <= stand) {
      p.y = stand;
      vy = 0;
      air = false;
      if (phase == Phase::Flight) {
        phase = Phase::Landing;
        phase_t = 0;
      }
      set_position(p);
      // air is already false, so jump() takes its ground path: with a jump clip the Landing phase
      // just set gives way to Crouch, without one the actor takes off in this same step.
      if (buffer_left > 0) {
        buffer_left = 0;
        jump();
      }
      p = position();
    }
  } else if (p.y - stand > STEP_DOWN) {
    air = true;
    vy = 0;
    coyote_left = coyote_s;
  } else {
    // Snapping covers rises as well as drops of up to STEP_DOWN.
    p.y = stand;
  }
  if (phase == Phase::Flight) phase_t += dt;
  set_position(p);
  _choose_clip(dt);
  set_rotation_y(heading);
}

void Actor::jump() {
  // Tested before the buffer, since both apply in the air. Requiring phase None keeps a jump in
  // flight from taking off again.
  if (air && coyote_left > 0 && phase == Phase::None) {
    coyote_left = 0;
    vy = JUMP_V * jump_k;
    if (has_jump_clip) {
      phase = Phase::Flight;
      phase_t = 0;
    }
    return;
  }
  if (air) {
    buffer_left = buffer_s;
    return;
  }
  // Landing is not refused here: a press during it cuts it short with a new crouch.
  if (phase == Phase::Crouch) return;
  if (has_jump_clip) {
    phase = Phase::Crouch;
    phase_t = 0;
    return;
  }
  air = true;
  vy = JUMP_V * jump_k;
}

void Actor::teleport(glm::vec3 p, std::optional<float> h) {
  set_position(p);
  vy = 0;
  // Cleared even when p hangs above the ground; the next step() measures the drop and begins a
  // fall if it is deeper than STEP_DOWN.
  air = false;
  speed = 0;
  phase = Phase::None;
  phase_t = 0;
  coyote_left = buffer_left = 0;
  if (h) heading = *h;
  set_rotation_y(heading);
}

void Actor::remote_target(glm::vec3 p, float h, RemoteState state) {
  _rp = p;
  _rh = h;
  _rw = state;
  if (!_rhas) {
    _rhas = true;
    set_position(p);
    heading = h;
    set_rotation_y(heading);
  }
}

void Actor::remote_step(float dt) {
  if (!_rhas) return;
  if (!(dt > 0)) dt = 0;
  glm::vec3 p = position();
  const glm::vec3 d = _rp - p;
  if (glm::length(d) > REMOTE_SNAP) {
    p = _rp;
    speed = 0;
  } else {
    const float k = std::min(1.0f, 9 * dt);
    const glm::vec2 move(d.x * k, d.z * k);
    p += glm::vec3(move.x, d.y * k, move.y);
    // Speed is measured from the distance covered, then smoothed. The floor of 0.001 keeps a dt of
    // zero from dividing 0 by 0.
    const float measured = glm::length(move) / std::max(dt, 0.001f);
    speed += (measured - speed) * std::min(1.0f, 8 * dt);
  }
  set_position(p);
  heading += wrap_diff(_rh, heading) * std::min(1.0f, 10 * dt);
  air = _rw == RemoteState::Air;
  // With vy at zero an airborne remote player shows "jump", never "fall".
  vy = 0;
  phase = Phase::None;
  phase_t = 0;
  _choose_clip(dt);
  set_rotation_y(heading);
}

void Actor::set_first_person(bool on, float ease) {
  doll::HeadHide* hh = _head_hide.get();
  if (!hh) return;
  if (hh->hidden() != on) {
    hh->set_hidden(on, ease);
  } else if (on) {
    hh->set_blend(ease);
  }
}

glm::vec3 Actor::eye_global() const {
  constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
  const doll::HeadHide* hh = _head_hide.get();
  if (!hh) return glm::vec3(NaN);
  return hh->eye_global(body_h).value_or(glm::vec3(NaN));
}

const std::vector<int>& Actor::_ladder() {
  if (!_ladder_made) {
    _ladder_made = true;
    _ladder_rungs.clear();
    AnimationPlayer* anim = _anim.get();
    for (int i = 0; i < static_cast<int>(Ladder::LADDER.size()); ++i) {
      if (anim && anim->has_animation(Ladder::LADDER[static_cast<std::size_t>(i)].clip))
        _ladder_rungs.push_back(i);
    }
    // A model with none of the ladder's clips gets every rung, so that the clamp of _rung has a
    // valid upper end.
    if (_ladder_rungs.empty()) {
      for (int i = 0; i < static_cast<int>(Ladder::LADDER.size()); ++i)
        _ladder_rungs.push_back(i);
    }
  }
  return _ladder_rungs;
}

void Actor::_choose_clip(float dt) {
  AnimationPlayer* anim = _anim.get();
  if (!anim) return;
  const bool jumping = phase != Phase::None && has_jump_clip;
  if (speed <= 0.1f) _rung = 0;
  std::string_view wanted = "stand";
  float scale = 1;
  if (jumping) {
    wanted = "jumpFlat";
  } else if (air) {
    wanted = vy < FALL_VY ? "fall" : "jump";
  } else if (speed > 0.1f) {
    if (use_ladder) {
      const std::vector<int>& ladder = _ladder();
      const int last = static_cast<int>(ladder.size()) - 1;
      _rung = std::clamp(_rung, 0, last);
      auto rung_of = [&](int r) -> const Ladder::Rung& { return Ladder::LADDER[ladder[r]]; };
      // Climbing compares with this rung's limit, descending with the lower rung's limit less
      // WALK_HYST, so a speed hovering at a limit does not flip the clip.
      while (_rung < last && speed > rung_of(_rung).up)
        ++_rung;
      while (_rung > 0 && speed < rung_of(_rung - 1).up - Ladder::WALK_HYST)
        --_rung;
      wanted = rung_of(_rung).clip;
      scale = std::clamp(speed / rung_of(_rung).stance, 0.4f, 2.2f);
    } else {
      // Into a run above 3.3 m/s, out of it below 2.9: between them the clip stays.
      const bool running = _clip == "run" ? speed > 2.9f : speed > 3.3f;
      if (running) {
        wanted = "run";
        scale = std::clamp(speed / 4.4f, 0.7f, 1.6f);
      } else {
        wanted = "walk";
        scale = std::clamp(speed / 1.7f, 0.55f, 1.5f);
      }
    }
  }
  _clip_age += dt;
  if (wanted != _clip && (_clip.empty() || _clip_age > CLIP_HOLD_S)) {
    // The name is recorded even when the model lacks the clip; the earlier animation then plays on
    // and the choice is not tried again each frame.
    _clip = std::string(wanted);
    _clip_age = 0;
    if (anim->has_animation(_clip)) (void)anim->play(_clip, _clip == "stand" ? 0.25f : 0.18f);
  }
  // The hold time can delay the switch to "jumpFlat", so the playing clip is checked too;
  // otherwise _pose_jump() would seek in another clip.
  if (jumping && anim->current_animation() == "jumpFlat") {
    anim->set_speed_scale(0);
    _pose_jump();
  } else {
    anim->set_speed_scale(scale);
  }
}

void Actor::_pose_jump() {
  AnimationPlayer* anim = _anim.get();
  auto along = [&](float from, float to, float length) {
    return from + (to - from) * std::clamp(length > 0 ? phase_t / length : 1.0f, 0.0f, 1.0f);
  };
  float t = JC_CROUCH;
  switch (phase) {
    case Phase::Crouch:
      t = along(JC_CROUCH, JC_LAUNCH, CROUCH_S);
      break;
    case Phase::Flight:
      // The time to rise and return to the same height, 10 / 8.4 = 1.19 s at the default scales. A
      // longer fall holds the touch-down pose through the clamp.
      t = along(JC_LAUNCH, JC_TOUCH, 2 * JUMP_V * jump_k / (GRAVITY * gravity_k));
      break;
    case Phase::Landing:
      t = along(JC_TOUCH, JC_END, LAND_S);
      break;
    case Phase::None:
      return;
  }
  anim->seek(t);
}

}  // namespace qavrin::lava
