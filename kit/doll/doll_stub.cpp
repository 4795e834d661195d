/*
 * Builds a figure from primitive meshes once, in the constructor, and animates it by turning four
 * limb pivots and lifting the body node. The constructor fills the pivot pointers in the order the
 * pose angles are indexed. Each pose call then advances one shared phase, derives the angles for
 * air, water or ground from it, and writes them to the nodes. The phase is the only motion state
 * carried from one call to the next; angles and body height are worked out afresh.
 */
#include "kit/doll/doll_stub.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

#include "engine/render/color.h"
#include "engine/render/primitives.h"
#include "engine/scene3d/mesh_instance3d.h"

namespace qavrin::doll {

namespace {

using qv::render::Mesh;
using qv::render::MeshData;
using qv::render::StandardMaterial;
using qv::scene3d::MeshInstance3D;
using qv::scene3d::Node3D;

std::shared_ptr<StandardMaterial> plain(std::string_view hex, float roughness) {
  auto m = std::make_shared<StandardMaterial>();
  m->set_albedo(qv::render::Color::from_hex(hex));
  m->set_roughness(roughness);
  return m;
}

// Built once per doll, so two dolls share no material, while the shapes of one doll that use the
// same field do: head and both arms hold the same skin material.
struct Materials {
  std::shared_ptr<StandardMaterial> skin = plain("f2c5a0", 0.55f);
  std::shared_ptr<StandardMaterial> shirt = plain("fff4f0", 0.55f);
  std::shared_ptr<StandardMaterial> pants = plain("6d7a4a", 0.55f);
  std::shared_ptr<StandardMaterial> shoe = plain("d62f3a", 0.4f);
  std::shared_ptr<StandardMaterial> hair = plain("6b3f26", 0.45f);
  std::shared_ptr<StandardMaterial> cap = plain("e0242c", 0.35f);
  std::shared_ptr<StandardMaterial> dark = plain("1d1a1a", 0.3f);
};

void shape(Node3D* parent, const char* name, MeshData data, std::shared_ptr<StandardMaterial> material,
           glm::vec3 position, glm::vec3 scale = glm::vec3(1.0f)) {
  auto mesh = Mesh::create(std::move(data));
  if (!mesh) return;  // shapes made of constants: never refused
  auto* node = parent->add_child(std::make_unique<MeshInstance3D>(name));
  node->set_mesh(*mesh);
  node->set_material(std::move(material));
  node->set_position(position);
  node->set_scale(scale);
}

// The callers pass a height of twice the radius, which keeps the ball round; flattening is left to
// the node's scale.
MeshData sphere(float r, float h, int seg, int rings) {
  return qv::render::sphere_mesh({.radius = r, .height = h, .radial_segments = seg, .rings = rings});
}
MeshData capsule(float r, float h, int seg, int rings) {
  return qv::render::capsule_mesh({.radius = r, .height = h, .radial_segments = seg, .rings = rings});
}

}  // namespace

DollStub::DollStub() : Node3D("DollStub") {
  Materials m;
  _body = add_child(std::make_unique<Node3D>("Body"));
  shape(_body, "Torso", capsule(0.17f, 0.5f, 16, 6), m.shirt, {0, 0.64f, 0});
  shape(_body, "Hips", capsule(0.15f, 0.3f, 16, 4), m.pants, {0, 0.42f, 0});
  shape(_body, "Head", sphere(0.26f, 0.52f, 24, 12), m.skin, {0, 1.04f, 0});
  shape(_body, "EyeL", sphere(0.035f, 0.07f, 10, 6), m.dark, {-0.085f, 1.05f, 0.235f});
  shape(_body, "EyeR", sphere(0.035f, 0.07f, 10, 6), m.dark, {0.085f, 1.05f, 0.235f});
  // One material per cheek, so one could blush alone.
  shape(_body, "CheekL", sphere(0.04f, 0.08f, 10, 6), plain("f29b94", 0.55f), {-0.14f, 0.98f, 0.205f},
        {1, 0.6f, 0.5f});
  shape(_body, "CheekR", sphere(0.04f, 0.08f, 10, 6), plain("f29b94", 0.55f), {0.14f, 0.98f, 0.205f},
        {1, 0.6f, 0.5f});
  shape(_body, "Hair", sphere(0.275f, 0.55f, 20, 10), m.hair, {0, 1.03f, -0.04f}, {1, 1, 0.92f});
  shape(_body, "CapDome",
        qv::render::half_sphere_mesh({.radius = 0.285f, .height = 0.285f, .radial_segments = 24, .rings = 8}),
        m.cap, {0, 1.13f, 0});
  shape(_body, "CapBrim",
        qv::render::cylinder_mesh(
            {.top_radius = 0.2f, .bottom_radius = 0.2f, .height = 0.03f, .radial_segments = 20}),
        m.cap, {0, 1.14f, 0.24f}, {1, 1, 0.8f});

  // The last two members are materials: one for the limb's capsule, one for the ball at its far
  // end.
  struct LimbSpec {
    const char* name;
    glm::vec3 pivot;
    float r;
    float length;
    std::shared_ptr<StandardMaterial> capsule;
    std::shared_ptr<StandardMaterial> end;
  };
  // The order must match the Limb enum, since the index here becomes the index into both the
  // pivots and the angles.
  const LimbSpec limbs[4] = {
      {"ArmL", {-0.22f, 0.82f, 0}, 0.055f, 0.34f, m.skin, m.shirt},
      {"ArmR", {0.22f, 0.82f, 0}, 0.055f, 0.34f, m.skin, m.shirt},
      {"LegL", {-0.08f, 0.38f, 0}, 0.07f, 0.36f, m.pants, m.shoe},
      {"LegR", {0.08f, 0.38f, 0}, 0.07f, 0.36f, m.pants, m.shoe},
  };
  for (int i = 0; i < 4; ++i) {
    const LimbSpec& l = limbs[i];
    auto* pivot = _body->add_child(std::make_unique<Node3D>(l.name));
    pivot->set_position(l.pivot);
    // Half the length down puts the capsule's middle there and its top at the pivot, so turning
    // the pivot swings the limb from its upper end. An arm of 0.34 is centred at -0.17, with its
    // ball at -0.34.
    shape(pivot, "Limb", capsule(l.r, l.length, 10, 3), l.capsule, {0, -l.length / 2, 0});
    shape(pivot, "End", sphere(1.25f * l.r, 2.5f * l.r, 10, 5), l.end, {0, -l.length, 0.02f},
          {1, 0.8f, 1.35f});
    _pivots[static_cast<std::size_t>(i)] = pivot;
  }
}

void DollStub::pose(const HeroMotion& hero, double dt) {
  constexpr double TWO_PI = 2.0 * std::numbers::pi;
  // A negative or broken speed stands still rather than running the swing backwards.
  const double speed = hero.speed > 0.0f ? static_cast<double>(hero.speed) : 0.0;
  // The negated test also turns a NaN step into 0, which a plain comparison with dt <= 0 would let
  // through into the stored phase.
  if (!(dt > 0.0)) dt = 0.0;
  auto advance = [&](double rate) { _phase = std::fmod(_phase + dt * rate, TWO_PI); };

  const bool walking = hero.walking && !hero.swim;
  double amplitude = 0.0;
  // In the air the phase stands still, so the walk resumes where it was on landing.
  if (walking && !hero.air) advance(3.2 + 1.7 * speed);
  // The swing widens with speed up to a cap: 0.35 rad at rest, 0.71 at 3 m/s, and 0.85 from about
  // 4.2 m/s on.
  if (walking) amplitude = std::clamp(0.35 + 0.12 * speed, 0.0, 0.85);
  const double sw = std::sin(_phase);

  // Air is tested before swim, so a hero with both flags set gets the fixed airborne pose.
  // Negative angles swing a hanging limb forward, toward +z; -2.4 rad lifts the arms above the
  // shoulders.
  if (hero.air) {
    _angles = {-2.4f, -2.4f, -0.35f, 0.25f};
  } else if (hero.swim) {
    advance(speed_moving(static_cast<float>(speed)) ? 2.6 : 1.2);
    const float ss = static_cast<float>(std::sin(_phase));
    _angles = {-1.2f + 0.7f * ss, -1.2f - 0.7f * ss, 0.4f * ss, -0.4f * ss};
  } else {
    const float a = static_cast<float>(sw * amplitude);
    // Each arm moves with the opposite leg. When not walking the amplitude is 0, so the limbs hang
    // straight whatever the phase.
    _angles = {-a, a, a, -a};
  }

  float bob = 0.0f;
  if (walking) {
    // The absolute value gives two rises per cycle, one for each step.
    bob = static_cast<float>(std::abs(std::sin(_phase)) * 0.035);
  } else if (!hero.air && !hero.swim) {
    bob = static_cast<float>(std::sin(2.0 * hero.t) * 0.006);
  }
  _body->set_position({0, bob, 0});
  _body->set_rotation(glm::quat(1, 0, 0, 0));
  for (int i = 0; i < 4; ++i) {
    _pivots[static_cast<std::size_t>(i)]->set_rotation(
        glm::angleAxis(_angles[static_cast<std::size_t>(i)], glm::vec3(1, 0, 0)));
  }
}

}  // namespace qavrin::doll
