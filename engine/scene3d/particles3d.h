// Particles3D: a CPU particle emitter drawn as instanced copies of one small mesh (a sphere, a quad that
// faces the camera): the splash, the dust, the lava's embers.
//
// Every particle starts at the emitter, flies along `direction` within a cone of `spread` at a speed drawn
// between the two speeds, falls under gravity, and dies after `lifetime` seconds; its colour follows the ramp
// and its size the size curve over its life. A continuous emitter keeps `amount` particles alive, emitting
// them evenly through a lifetime; a one-shot emitter lets all of them go at once and stops when the last
// dies. In local space the particles move with the emitter; in world space they stay where they were let go
// while the emitter moves on. The same seed and the same steps give the same particles.
//
//   auto& dust = parent.add_child<Particles3D>("dust");
//   dust.set_mesh(particle_mesh);
//   dust.set_material(additive_glow);
//   dust.set_amount(40);
//   dust.update(dt);  // once a frame, before the frame is drawn
#pragma once

#include <glm/common.hpp>
#include <glm/vec3.hpp>

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/object.h"
#include "engine/render/gradient_texture.h"
#include "engine/scene3d/camera3d.h"
#include "engine/scene3d/mesh_instance3d.h"

namespace qv::scene3d {

enum class ParticleSpace { Local, World };

class Particles3D : public MeshInstance3D {
 public:
  // No particle is alive and the emitter is emitting; the instance set is the node's own.
  explicit Particles3D(std::string name = {});

  // Most particles alive at once; clamped to 0..MAX_AMOUNT. Restarts the emitter.
  static constexpr int MAX_AMOUNT = 100000;
  void set_amount(int amount);
  int amount() const { return _amount; }
  // Seconds; at least a millisecond.
  void set_lifetime(float seconds);
  float lifetime() const { return _lifetime; }
  void set_one_shot(bool one_shot) { _one_shot = one_shot; }
  bool one_shot() const { return _one_shot; }
  // Seconds simulated at once by the next restart() (and by the first update()), so that a fire is already
  // burning when it is first seen.
  void set_preprocess(float seconds) { _preprocess = seconds < 0 ? 0 : seconds; }
  void set_space(ParticleSpace space) { _space = space; }
  ParticleSpace space() const { return _space; }
  void set_seed(uint64_t seed) { _seed = seed; }

  // In the emitter's own frame (turned with it, in either space). Direction need not be unit length.
  void set_direction(glm::vec3 direction) { _direction = direction; }
  // The half angle of the cone, in radians.
  void set_spread(float radians) { _spread = radians; }
  void set_speed(float min_speed, float max_speed);
  // Particles start anywhere in a sphere this big around the emitter.
  void set_emission_radius(float metres) { _emission_radius = metres < 0 ? 0 : metres; }
  // Set (each half extent above 0 where it spreads): particles start anywhere in this box around the
  // emitter, in its own frame, instead of the sphere. Zero: the sphere.
  void set_emission_box(glm::vec3 half_extents) { _emission_box = glm::max(half_extents, glm::vec3(0)); }
  // World space, metres per second squared.
  void set_gravity(glm::vec3 gravity) { _gravity = gravity; }
  // Over the particle's life (0 at birth, 1 at death); read as sRGB, multiplying the material's colour, its
  // alpha fading the particle where the material blends. Default: white all along.
  void set_color_ramp(render::Gradient ramp) { _ramp = std::move(ramp); }
  // The mesh's scale at birth and at death, blended over the life.
  void set_size(float at_birth, float at_death) { _size_start = at_birth, _size_end = at_death; }
  // Set: every copy turns to face this camera (for a quad in the x-y plane). Unset: copies keep the
  // emitter's turn.
  void set_billboard_camera(Camera3D* camera) { _billboard = camera; }

  // A new emitter with the same settings, mesh, materials and layers but its own copies, none alive yet: it
  // starts afresh at its first update() (a deep copy of a world holds no live particles).
  std::unique_ptr<Particles3D> copy_settings() const;

  // Kills every particle and starts emitting again from time 0, then runs the preprocess time.
  void restart();
  // Advances the particles by `dt` seconds and fills the instance set for the next draw. Large steps are
  // simulated in small ones so that a slow frame moves particles as a fast one would.
  void update(float dt);
  // Whether new particles are still let go (a one-shot emitter stops after its burst).
  bool is_emitting() const { return _emitting; }
  // A one-shot emitter is done when it stopped emitting and nothing is alive.
  bool is_finished() const { return !_emitting && _alive == 0; }
  int alive_count() const { return _alive; }
  // The world positions of the living particles, in no particular order.
  std::vector<glm::vec3> world_positions() const;

 private:
  struct Particle {
    glm::vec3 position;  // world or local, as the space
    glm::vec3 velocity;
    float age;
    float life;
    bool alive;
  };

  void step(float dt, const glm::mat4& emitter);
  void emit(const glm::mat4& emitter);
  float random01();
  void fill_instances(const glm::mat4& emitter);

  int _amount = 16;
  float _lifetime = 1.0f;
  bool _one_shot = false;
  float _preprocess = 0.0f;
  ParticleSpace _space = ParticleSpace::Local;
  uint64_t _seed = 1;
  glm::vec3 _direction{0.0f, 1.0f, 0.0f};
  float _spread = 0.4f;
  float _speed_min = 1.0f, _speed_max = 2.0f;
  float _emission_radius = 0.0f;
  glm::vec3 _emission_box{0.0f};
  glm::vec3 _gravity{0.0f, -9.8f, 0.0f};
  render::Gradient _ramp{{{0.0f, render::colors::WHITE}, {1.0f, render::colors::WHITE}}};
  float _size_start = 1.0f, _size_end = 1.0f;
  Weak<Camera3D> _billboard;

  std::vector<Particle> _particles;
  int _alive = 0;
  int _emitted = 0;         // in this cycle (a one-shot's burst)
  double _time = 0.0;       // since the restart
  double _emit_debt = 0.0;  // particles owed to the continuous rate
  uint64_t _rng = 0;
  bool _emitting = true;
  bool _started = false;
  std::shared_ptr<render::InstanceSet> _set;
  std::vector<glm::mat4> _transforms;  // kept so a steady emitter allocates nothing
  std::vector<glm::vec4> _colors;
};

}  // namespace qv::scene3d
