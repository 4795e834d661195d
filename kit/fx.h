// Fx: the water rings and particle bursts of an island world: splashes, ripples and puffs of sand.
//
// Both kinds come from fixed pools made once, RINGS rings and BURSTS emitters, taken in turn: a new effect
// takes over the oldest slot even while it still shows, and nothing is made or freed while the world runs.
// The rings ride the moving water through `water_y`, which the world sets to the sea level plus the wave
// height at its clock. Every frame (process, or update() when driven by hand) the rings grow and fade and
// the bursts move on.
#pragma once

#include <glm/vec3.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "engine/render/color.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/scene3d/mesh_instance3d.h"
#include "engine/scene3d/node3d.h"
#include "engine/scene3d/particles3d.h"

namespace qavrin {

class Fx : public qv::scene3d::Node3D {
 public:
  static constexpr int RINGS = 12;
  static constexpr int BURSTS = 6;
  // A ring lies this far over the water.
  static constexpr float RING_LIFT = 0.04f;
  static constexpr float RING_ALPHA = 0.75f;
  // Rings start this wide and grow to their own radius.
  static constexpr float RING_START_R = 0.15f;
  // The ring mesh: an annulus from INNER to 1 in RING_SEGMENTS segments, scaled to the ring's radius.
  static constexpr float RING_INNER = 0.82f;
  static constexpr int RING_SEGMENTS = 28;

  // The splash sizes: ring radius (m), droplets and their top speed (m/s).
  struct Size {
    float r;
    int drops;
    float speed;
  };
  static constexpr std::array<Size, 4> SIZES = {
      {{0.7f, 6, 2.2f}, {1.1f, 12, 3.2f}, {1.6f, 20, 4.2f}, {2.2f, 30, 5.2f}}};

  struct Ring {
    bool active = false;
    float t = 0.0f;     // age, s
    float life = 1.0f;  // s
    float r = 1.0f;     // final radius, m
    float x = 0.0f, z = 0.0f;
    bool foam = false;
  };

  // Named "Fx"; builds both pools, every ring hidden.
  Fx();
  ~Fx() override;

  // The water surface height at (x, z); unset, rings lie at RING_LIFT over y 0.
  std::function<float(float x, float z)> water_y;

  // Two rings (foam and plain) and a burst of droplets at (x, y + 0.05, z); size clamped to 0..3.
  void splash(float x, float z, float y, int size);
  // One plain ring: 0.9 m for 1.2 s when strong, else 0.55 m for 0.9 s.
  void ripple(float x, float z, bool strong = false);
  // A burst of `count` grains of `colour` at `position`, at up to `v` m/s, living 0.7 s.
  void puff(glm::vec3 position, int count, qv::render::Color colour, float v = 1.0f);

  // Ages the rings and moves the bursts by dt seconds (what process does each frame).
  void update(double dt);

  const Ring& ring(int i) const { return _rings[static_cast<std::size_t>(i)]; }
  qv::scene3d::MeshInstance3D* ring_node(int i) const { return _ring_nodes[static_cast<std::size_t>(i)]; }
  qv::render::StandardMaterial& ring_material(int i) const {
    return *_ring_mats[static_cast<std::size_t>(i)];
  }
  qv::scene3d::Particles3D* burst(int i) const { return _bursts[static_cast<std::size_t>(i)]; }
  int active_rings() const;
  // The ring and burst the next effect takes.
  int next_ring() const { return _next_ring; }
  int next_burst() const { return _next_burst; }
  // The radius a ring of final radius r shows at u = age / life.
  static float ring_radius(float r, float u);
  static float ring_alpha(float u);
  // The one ring mesh every ring of this Fx draws.
  const std::shared_ptr<qv::render::Mesh>& ring_mesh() const { return _ring_mesh; }

 protected:
  void process(double dt_s) override;

 private:
  void start_ring(float x, float z, float r, float life, bool foam);
  void start_burst(glm::vec3 position, int count, float v, qv::render::Color colour, float life);
  void place_ring(int i);

  std::shared_ptr<qv::render::Mesh> _ring_mesh;
  std::shared_ptr<qv::render::Mesh> _drop_mesh;
  std::array<Ring, RINGS> _rings{};
  std::array<qv::scene3d::MeshInstance3D*, RINGS> _ring_nodes{};
  std::array<std::shared_ptr<qv::render::StandardMaterial>, RINGS> _ring_mats{};
  std::array<qv::scene3d::Particles3D*, BURSTS> _bursts{};
  int _next_ring = 0;
  int _next_burst = 0;
  std::uint64_t _bursts_started = 0;
};

}  // namespace qavrin
