/*
 * Runs two fixed pools, flat rings and particle bursts, that the public effects draw from. splash,
 * ripple and puff call start_ring and start_burst, which take the next slot in turn, reset it and
 * show it. update then ages the visible slots and hides the ones that are over. A ring's look
 * follows from its age alone: place_ring works out radius, fade and height anew each time, while a
 * burst keeps its own motion inside Particles3D.
 */
#include "kit/fx.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "engine/render/gradient_texture.h"
#include "engine/render/primitives.h"

namespace qavrin {

namespace {

using qv::render::Color;
using qv::scene3d::MeshInstance3D;
using qv::scene3d::Particles3D;

constexpr Color FOAM = qv::render::colors::WHITE;
constexpr Color WATER{0.75f, 0.91f, 1.0f, 1.0f};
constexpr float SPLASH_FOAM_LIFE = 0.9f;
constexpr float SPLASH_RING_K = 1.6f;
constexpr float SPLASH_RING_LIFE = 1.6f;
constexpr float SPLASH_DROPS_LIFE = 1.2f;
constexpr float PUFF_LIFE = 0.7f;

// Vertices come in pairs, 2i on the inner edge and 2i + 1 on the outer. The outer edge has radius
// 1, so a node's scale is the ring's radius directly.
std::shared_ptr<qv::render::Mesh> make_ring_mesh() {
  qv::render::MeshData data;
  const int n = Fx::RING_SEGMENTS;
  for (int i = 0; i < n; ++i) {
    const float a = 2.0f * std::numbers::pi_v<float> * static_cast<float>(i) / static_cast<float>(n);
    const float s = std::sin(a), c = std::cos(a);
    data.positions.push_back({Fx::RING_INNER * s, 0.0f, Fx::RING_INNER * c});
    data.positions.push_back({s, 0.0f, c});
    data.normals.push_back({0.0f, 1.0f, 0.0f});
    data.normals.push_back({0.0f, 1.0f, 0.0f});
  }
  for (int i = 0; i < n; ++i) {
    const auto inner = static_cast<std::uint32_t>(2 * i), outer = inner + 1;
    // The modulo closes the ring: segment 27 joins vertices 54 and 55 to 0 and 1. The winding is
    // counterclockwise seen from above, matching the upward normals.
    const auto inner_next = static_cast<std::uint32_t>(2 * ((i + 1) % n)), outer_next = inner_next + 1;
    data.indices.insert(data.indices.end(), {inner, outer, inner_next, outer, outer_next, inner_next});
  }
  auto mesh = qv::render::Mesh::create(std::move(data));
  return mesh ? std::move(*mesh) : nullptr;
}

std::shared_ptr<qv::render::Mesh> make_drop_mesh() {
  auto m = qv::render::Mesh::create(
      qv::render::sphere_mesh({.radius = 0.045f, .height = 0.09f, .radial_segments = 6, .rings = 3}));
  return m ? std::move(*m) : nullptr;
}

}  // namespace

// NOTE: the meshes are each Fx's own, never process-wide: a mesh lives on the GL context it was first drawn
// with, and a later window has another.
Fx::Fx() : Node3D("Fx"), _ring_mesh(make_ring_mesh()), _drop_mesh(make_drop_mesh()) {
  for (int i = 0; i < RINGS; ++i) {
    // One material per ring, since each fades by its own alpha.
    auto mat = std::make_shared<qv::render::StandardMaterial>();
    mat->set_shading(qv::render::Shading::Unshaded);
    mat->set_blend_mode(qv::render::BlendMode::Alpha);
    // Lets a ring be seen from below the surface as well.
    mat->set_cull_mode(qv::render::CullMode::Disabled);
    mat->set_depth_write(qv::render::DepthWrite::Off);
    mat->set_albedo(WATER.with_alpha(RING_ALPHA));
    auto* node = add_child(std::make_unique<MeshInstance3D>("Ring" + std::to_string(i)));
    node->set_mesh(_ring_mesh);
    node->set_material(mat);
    node->set_cast_shadows(qv::scene3d::CastShadows::Off);
    node->set_visible(false);
    _ring_nodes[static_cast<std::size_t>(i)] = node;
    _ring_mats[static_cast<std::size_t>(i)] = std::move(mat);
  }
  // One material serves all the bursts; their colour comes from each burst's colour ramp.
  auto drop_mat = std::make_shared<qv::render::StandardMaterial>();
  drop_mat->set_shading(qv::render::Shading::Unshaded);
  for (int i = 0; i < BURSTS; ++i) {
    auto* burst = add_child(std::make_unique<Particles3D>("Burst" + std::to_string(i)));
    burst->set_mesh(_drop_mesh);
    burst->set_material(drop_mat);
    burst->set_cast_shadows(qv::scene3d::CastShadows::Off);
    burst->set_one_shot(true);
    // Amount, lifetime and speed here are only starting values: start_burst sets them for each
    // effect. Direction, spread, gravity and size stay as set here.
    burst->set_amount(32);
    burst->set_lifetime(1.0f);
    burst->set_direction({0.0f, 1.0f, 0.0f});
    burst->set_spread(55.0f * std::numbers::pi_v<float> / 180.0f);
    burst->set_speed(1.0f, 3.0f);
    burst->set_gravity({0.0f, -9.8f, 0.0f});
    burst->set_size(1.2f, 0.7f);
    burst->set_space(qv::scene3d::ParticleSpace::World);
    // Nothing flies until an effect starts the burst.
    burst->set_visible(false);
    _bursts[static_cast<std::size_t>(i)] = burst;
  }
}

Fx::~Fx() = default;

// Grows fast at first and slows to a stop at u = 1. With r = 1.1 and u = 0.5 the radius is 0.15 +
// 0.95 × 0.75 = 0.8625.
float Fx::ring_radius(float r, float u) {
  const float w = 1.0f - u;
  return RING_START_R + (r - RING_START_R) * (1.0f - w * w);
}

// Fades quickly at first and reaches 0 just as the ring ends; half way it is 0.75 × 0.25 = 0.1875.
float Fx::ring_alpha(float u) {
  const float w = 1.0f - u;
  return RING_ALPHA * w * w;
}

int Fx::active_rings() const {
  return static_cast<int>(
      std::count_if(_rings.begin(), _rings.end(), [](const Ring& r) { return r.active; }));
}

void Fx::start_ring(float x, float z, float r, float life, bool foam) {
  const int i = _next_ring;
  _next_ring = (_next_ring + 1) % RINGS;
  // The lower bound on life keeps the division t / life in place_ring and update valid.
  _rings[static_cast<std::size_t>(i)] = {true, 0.0f, std::max(life, 0.001f), r, x, z, foam};
  _ring_mats[static_cast<std::size_t>(i)]->set_albedo((foam ? FOAM : WATER).with_alpha(RING_ALPHA));
  _ring_nodes[static_cast<std::size_t>(i)]->set_visible(true);
  // Places the ring at once, so a reused node never shows the old ring's place or size before the
  // next update.
  place_ring(i);
}

void Fx::place_ring(int i) {
  const Ring& ring = _rings[static_cast<std::size_t>(i)];
  const float u = ring.t / ring.life;
  const float radius = ring_radius(ring.r, u);
  // Asked again on each call, which is what makes a ring follow the moving water.
  const float y = (water_y ? water_y(ring.x, ring.z) : 0.0f) + RING_LIFT;
  MeshInstance3D* node = _ring_nodes[static_cast<std::size_t>(i)];
  node->set_position({ring.x, y, ring.z});
  node->set_scale({radius, 1.0f, radius});
  _ring_mats[static_cast<std::size_t>(i)]->set_albedo((ring.foam ? FOAM : WATER).with_alpha(ring_alpha(u)));
}

void Fx::start_burst(glm::vec3 position, int count, float v, Color colour, float life) {
  const int i = _next_burst;
  _next_burst = (_next_burst + 1) % BURSTS;
  Particles3D* burst = _bursts[static_cast<std::size_t>(i)];
  burst->set_position(position);
  // Even a count of 0 or 1 throws two grains.
  burst->set_amount(std::max(2, count));
  burst->set_lifetime(life);
  // Grains leave at between half of v and v.
  burst->set_speed(0.5f * v, v);
  // The same colour at both ends, so a grain keeps its colour for its whole life.
  burst->set_color_ramp(qv::render::Gradient({{0.0f, colour}, {1.0f, colour}}));
  // Each burst scatters its own way.
  burst->set_seed(++_bursts_started);
  burst->set_visible(true);
  burst->restart();
}

// Takes two ring slots and one burst slot. Both pools thus hold six splashes, and a seventh in
// quick succession takes over the first.
void Fx::splash(float x, float z, float y, int size) {
  const Size& s = SIZES[static_cast<std::size_t>(std::clamp(size, 0, 3))];
  start_ring(x, z, s.r, SPLASH_FOAM_LIFE, true);
  // The plain ring goes wider and lasts longer than the foam: for size 1 it reaches 1.6 × 1.1 =
  // 1.76 m.
  start_ring(x, z, SPLASH_RING_K * s.r, SPLASH_RING_LIFE, false);
  start_burst({x, y + 0.05f, z}, s.drops, s.speed, qv::render::colors::WHITE, SPLASH_DROPS_LIFE);
}

void Fx::ripple(float x, float z, bool strong) {
  if (strong) {
    start_ring(x, z, 0.9f, 1.2f, false);
  } else {
    start_ring(x, z, 0.55f, 0.9f, false);
  }
}

void Fx::puff(glm::vec3 position, int count, Color colour, float v) {
  start_burst(position, count, v, colour, PUFF_LIFE);
}

void Fx::update(double dt) {
  // A negative dt counts as 0, so ages never run backwards.
  const float step = static_cast<float>(std::max(dt, 0.0));
  for (int i = 0; i < RINGS; ++i) {
    Ring& ring = _rings[static_cast<std::size_t>(i)];
    if (!ring.active) continue;
    ring.t += step;
    // A ring ends before it is placed with u at 1 or more; past that point the squared terms would
    // make it shrink and brighten again.
    if (ring.t / ring.life >= 1.0f) {
      ring.active = false;
      _ring_nodes[static_cast<std::size_t>(i)]->set_visible(false);
      continue;
    }
    place_ring(i);
  }
  for (Particles3D* burst : _bursts) {
    // Visibility doubles as the sign that a burst is running; hiding it when finished takes it out
    // of this loop until it is started again.
    if (!burst->is_visible()) continue;
    burst->update(step);
    if (burst->is_finished()) burst->set_visible(false);
  }
}

void Fx::process(double dt_s) {
  update(dt_s);
}

}  // namespace qavrin
