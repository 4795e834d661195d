#include "engine/scene3d/particles3d.h"

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat3x3.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/render/srgb.h"

namespace qv::scene3d {

namespace {

// The longest step simulated at once: gravity bends a path visibly wrong beyond it.
constexpr float MAX_STEP = 1.0f / 30.0f;

// The emitter's turn without its scale, so that velocities keep their speed.
glm::mat3 rotation_of(const glm::mat4& m) {
  glm::mat3 r(m);
  for (int i = 0; i < 3; ++i) {
    float len = glm::length(r[i]);
    r[i] = len > 0 ? r[i] / len : glm::vec3(0.0f);
  }
  return r;
}

// Any two unit vectors square to `axis` and to each other.
void basis_around(glm::vec3 axis, glm::vec3& u, glm::vec3& v) {
  glm::vec3 other = std::abs(axis.y) < 0.9f ? glm::vec3(0, 1, 0) : glm::vec3(1, 0, 0);
  u = glm::normalize(glm::cross(axis, other));
  v = glm::cross(axis, u);
}

}  // namespace

Particles3D::Particles3D(std::string name)
    : MeshInstance3D(std::move(name)), _set(std::make_shared<render::InstanceSet>()) {
  set_instances(_set);
  set_cast_shadows(CastShadows::Off);
}

void Particles3D::set_amount(int amount) {
  _amount = std::clamp(amount, 0, MAX_AMOUNT);
  _started = false;
  _particles.clear();
  _alive = 0;
  _set->resize(0);
}

void Particles3D::set_lifetime(float seconds) {
  _lifetime = std::max(seconds, 0.001f);
}

void Particles3D::set_speed(float min_speed, float max_speed) {
  _speed_min = std::min(min_speed, max_speed);
  _speed_max = std::max(min_speed, max_speed);
}

std::unique_ptr<Particles3D> Particles3D::copy_settings() const {
  auto to = std::make_unique<Particles3D>();
  to->set_mesh(mesh());
  to->set_material(material());
  for (int k = 0; k < surface_override_count(); ++k)
    to->set_surface_override_material(k, surface_override(k));
  to->set_layers(layers());
  to->set_cast_shadows(cast_shadows());
  to->_amount = _amount;
  to->_lifetime = _lifetime;
  to->_one_shot = _one_shot;
  to->_preprocess = _preprocess;
  to->_space = _space;
  to->_seed = _seed;
  to->_direction = _direction;
  to->_spread = _spread;
  to->_speed_min = _speed_min;
  to->_speed_max = _speed_max;
  to->_emission_radius = _emission_radius;
  to->_emission_box = _emission_box;
  to->_gravity = _gravity;
  to->_ramp = _ramp;
  to->_size_start = _size_start;
  to->_size_end = _size_end;
  to->_billboard = _billboard;
  return to;
}

float Particles3D::random01() {
  // splitmix64: small, fast, and the same on every platform, unlike the standard distributions.
  uint64_t z = (_rng += 0x9e3779b97f4a7c15ull);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  z ^= z >> 31;
  return static_cast<float>(z >> 40) / static_cast<float>(1ull << 24);
}

void Particles3D::restart() {
  _particles.assign(static_cast<std::size_t>(_amount), Particle{});
  _alive = 0;
  _emitted = 0;
  _time = 0.0;
  _emit_debt = 0.0;
  _rng = _seed;
  _emitting = _amount > 0;
  _started = true;
  const glm::mat4 emitter = global_transform();
  for (float left = _preprocess; left > 0.0f; left -= MAX_STEP)
    step(std::min(left, MAX_STEP), emitter);
  fill_instances(emitter);
}

void Particles3D::update(float dt) {
  if (!_started) restart();
  const glm::mat4 emitter = global_transform();
  if (dt > 0.0f && std::isfinite(dt))
    for (float left = dt; left > 0.0f; left -= MAX_STEP)
      step(std::min(left, MAX_STEP), emitter);
  fill_instances(emitter);
}

void Particles3D::emit(const glm::mat4& emitter) {
  auto slot = std::find_if(_particles.begin(), _particles.end(), [](const Particle& p) { return !p.alive; });
  if (slot == _particles.end()) return;
  glm::vec3 axis = glm::length(_direction) > 0 ? glm::normalize(_direction) : glm::vec3(0, 1, 0);
  glm::vec3 u, v;
  basis_around(axis, u, v);
  // Uniform over the cone's cap: cos of the angle evenly between cos(spread) and 1.
  float cos_theta =
      1.0f - random01() * (1.0f - std::cos(std::clamp(_spread, 0.0f, std::numbers::pi_v<float>)));
  float sin_theta = std::sqrt(std::max(0.0f, 1.0f - cos_theta * cos_theta));
  float phi = random01() * 2.0f * std::numbers::pi_v<float>;
  glm::vec3 dir = axis * cos_theta + (u * std::cos(phi) + v * std::sin(phi)) * sin_theta;
  float speed = _speed_min + (_speed_max - _speed_min) * random01();
  glm::vec3 offset(0.0f);
  if (_emission_box != glm::vec3(0.0f)) {
    offset = (glm::vec3(random01(), random01(), random01()) * 2.0f - 1.0f) * _emission_box;
  } else if (_emission_radius > 0) {
    // Rejection keeps the start points even through the ball; few tries are ever needed.
    do {
      offset = glm::vec3(random01(), random01(), random01()) * 2.0f - 1.0f;
    } while (glm::dot(offset, offset) > 1.0f);
    offset *= _emission_radius;
  }
  Particle& p = *slot;
  p = {offset, dir * speed, 0.0f, _lifetime, true};
  if (_space == ParticleSpace::World) {
    p.position = glm::vec3(emitter * glm::vec4(offset, 1.0f));
    p.velocity = rotation_of(emitter) * p.velocity;
  }
  ++_alive;
  ++_emitted;
}

void Particles3D::step(float dt, const glm::mat4& emitter) {
  // Gravity pulls down the world even when the particles live in the emitter's turned frame.
  glm::vec3 gravity =
      _space == ParticleSpace::World ? _gravity : glm::transpose(rotation_of(emitter)) * _gravity;
  // Particles let go in this step fly through it too, so a burst at time 0 has moved by the first frame.
  if (_emitting) {
    if (_one_shot) {
      while (_emitted < _amount)
        emit(emitter);
      _emitting = false;
    } else {
      _emit_debt += static_cast<double>(_amount) / _lifetime * dt;
      while (_emit_debt >= 1.0 && _alive < _amount) {
        emit(emitter);
        _emit_debt -= 1.0;
      }
      // A full emitter does not save up a burst for when room opens.
      _emit_debt = std::min(_emit_debt, 1.0);
    }
  }
  for (Particle& p : _particles) {
    if (!p.alive) continue;
    p.age += dt;
    if (p.age >= p.life) {
      p.alive = false;
      --_alive;
      continue;
    }
    p.velocity += gravity * dt;
    p.position += p.velocity * dt;
  }
  _time += dt;
}

void Particles3D::fill_instances(const glm::mat4& emitter) {
  _transforms.clear();
  _colors.clear();
  const glm::mat4 to_local = _space == ParticleSpace::World ? glm::inverse(emitter) : glm::mat4(1.0f);
  // The copies' turn within the node: the camera's in the world, undone by the emitter's.
  glm::mat4 turn(1.0f);
  if (const Camera3D* camera = _billboard.get())
    turn = glm::mat4(glm::inverse(glm::mat3(emitter)) * rotation_of(camera->global_transform()));
  for (const Particle& p : _particles) {
    if (!p.alive) continue;
    float t = std::clamp(p.age / p.life, 0.0f, 1.0f);
    float size = _size_start + (_size_end - _size_start) * t;
    glm::vec3 at = glm::vec3(to_local * glm::vec4(p.position, 1.0f));
    _transforms.push_back(glm::scale(glm::translate(glm::mat4(1.0f), at) * turn, glm::vec3(size)));
    render::Color c = render::srgb_to_linear(_ramp.at(t));
    _colors.emplace_back(c.r, c.g, c.b, c.a);
  }
  (void)_set->assign(_transforms, _colors);  // the spans are of one length
}

std::vector<glm::vec3> Particles3D::world_positions() const {
  std::vector<glm::vec3> out;
  const glm::mat4 emitter = global_transform();
  for (const Particle& p : _particles) {
    if (!p.alive) continue;
    out.push_back(_space == ParticleSpace::World ? p.position
                                                 : glm::vec3(emitter * glm::vec4(p.position, 1.0f)));
  }
  return out;
}

}  // namespace qv::scene3d
