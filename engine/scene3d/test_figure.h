// For the tests and the benchmarks of skinned drawing: a toy figure built in code, capsules and a ball on a
// skeleton (hips, spine, chest, neck, head, arms and legs of three bones each; with the options, three-bone
// fingers and a braid hanging from the head), skinned with soft weights at the joints, and a walk clip.
//
// The figure stands on y = 0 facing +z, its left side toward +x; its limbs hang straight down at rest, so
// every rest rotation is the identity and a clip's rotations are the poses themselves.
#pragma once

#include <glm/gtc/constants.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/primitives.h"
#include "engine/scene3d/animation_player.h"
#include "engine/scene3d/mesh_instance3d.h"
#include "engine/scene3d/skeleton3d.h"

namespace qv::scene3d::test_figure {

struct Options {
  bool fingers = false;  // five three-bone fingers a hand: 30 bones more
  int braid = 0;         // bones of a braid hanging from the back of the head
  int segments = 12;     // around each part; the rounded ends get a third as many bands
};

// The parts of the figure: a capsule from its bone toward `to` (a point relative to the bone's rest place)
// and its colour (sRGB).
struct Part {
  int bone;
  glm::vec3 to;
  float radius;
  render::Color color;
};

struct Figure {
  std::unique_ptr<Node3D> root;  // "Figure"
  Skeleton3D* skeleton = nullptr;
  MeshInstance3D* body = nullptr;
  AnimationPlayer* player = nullptr;
  std::vector<Part> parts;
};

inline int bone(Skeleton3D& s, const std::string& name, int parent, glm::vec3 offset) {
  int b = s.add_bone(name, Trs{offset});
  if (parent >= 0) (void)s.set_bone_parent(b, parent);
  return b;
}

inline float smooth(float a, float b, float x) {
  float t = std::clamp((x - a) / (b - a), 0.0f, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}

// Appends one part: a capsule laid from the bone's rest place along `to`, weighted to its bone, blending
// into its parent near its start and into the bone it reaches near its end.
inline void add_part(render::MeshData& out, std::vector<float>& joints, std::vector<float>& weights,
                     const Skeleton3D& s, const Part& part, int end_bone, int segments) {
  glm::vec3 p0 = glm::vec3(s.global_rest(part.bone)[3]);
  float length = glm::length(part.to);
  render::MeshData cap = render::capsule_mesh({.radius = part.radius,
                                               .height = length + part.radius * 1.2f,
                                               .radial_segments = segments,
                                               .rings = std::max(2, segments / 3)});
  glm::vec3 dir = part.to / length;
  glm::quat turn(glm::vec3(0, 1, 0), dir);
  glm::mat4 place = glm::translate(glm::mat4(1.0f), p0 + part.to * 0.5f) * glm::mat4_cast(turn);
  auto first = static_cast<uint32_t>(out.positions.size());
  int parent = s.bone_parent(part.bone);
  render::Color linear = part.color;
  for (std::size_t i = 0; i < cap.positions.size(); ++i) {
    glm::vec3 p = glm::vec3(place * glm::vec4(cap.positions[i], 1.0f));
    out.positions.push_back(p);
    out.normals.push_back(glm::normalize(glm::mat3(place) * cap.normals[i]));
    out.uvs.push_back(cap.uvs[i]);
    out.colors.push_back({linear.r, linear.g, linear.b, 1.0f});
    float t = glm::dot(p - p0, dir) / length;
    float w_end = end_bone >= 0 ? 0.5f * smooth(0.75f, 1.1f, t) : 0.0f;
    float w_parent = parent >= 0 ? 0.5f * (1.0f - smooth(-0.1f, 0.25f, t)) : 0.0f;
    float w_self = 1.0f - w_end - w_parent;
    joints.insert(joints.end(), {static_cast<float>(part.bone), static_cast<float>(std::max(end_bone, 0)),
                                 static_cast<float>(std::max(parent, 0)), 0.0f});
    weights.insert(weights.end(), {w_self, w_end, w_parent, 0.0f});
  }
  for (uint32_t index : cap.indices)
    out.indices.push_back(first + index);
}

inline Figure make_figure(const Options& options = {}) {
  Figure f;
  f.root = std::make_unique<Node3D>("Figure");
  f.skeleton = f.root->add_child(std::make_unique<Skeleton3D>("Skeleton"));
  Skeleton3D& s = *f.skeleton;
  const render::Color suit = render::Color::from_hex("3f7fd0"), skin = render::Color::from_hex("f2c5a0"),
                      shirt = render::Color::from_hex("ffc84a"), shoe = render::Color::from_hex("d62f3a"),
                      hair = render::Color::from_hex("6a3b1f");
  int hips = bone(s, "Hips", -1, {0, 0.9f, 0});
  int spine = bone(s, "Spine", hips, {0, 0.12f, 0});
  int chest = bone(s, "Chest", spine, {0, 0.16f, 0});
  int neck = bone(s, "Neck", chest, {0, 0.2f, 0});
  int head = bone(s, "Head", neck, {0, 0.08f, 0});
  f.parts.push_back({hips, {0, 0.12f, 0}, 0.15f, suit});
  f.parts.push_back({spine, {0, 0.16f, 0}, 0.155f, shirt});
  f.parts.push_back({chest, {0, 0.2f, 0}, 0.16f, shirt});
  f.parts.push_back({neck, {0, 0.08f, 0}, 0.05f, skin});
  f.parts.push_back({head, {0, 0.22f, 0}, 0.13f, skin});
  for (int side = 0; side < 2; ++side) {
    const float x = side == 0 ? 1.0f : -1.0f;
    const std::string name = side == 0 ? "Left" : "Right";
    int arm = bone(s, name + "Arm", chest, {0.21f * x, 0.15f, 0});
    int fore = bone(s, name + "ForeArm", arm, {0, -0.26f, 0});
    int hand = bone(s, name + "Hand", fore, {0, -0.24f, 0});
    f.parts.push_back({arm, {0, -0.26f, 0}, 0.05f, shirt});
    f.parts.push_back({fore, {0, -0.24f, 0}, 0.045f, skin});
    f.parts.push_back({hand, {0, -0.09f, 0}, 0.05f, shoe});
    if (options.fingers) {
      for (int k = 0; k < 5; ++k) {
        glm::vec3 at{0.02f * x * static_cast<float>(k - 2) * 0.8f, -0.09f,
                     0.012f * static_cast<float>(k - 2)};
        int parent = hand;
        for (int j = 0; j < 3; ++j) {
          int b = bone(s, name + "Finger" + std::to_string(k) + "_" + std::to_string(j), parent, at);
          f.parts.push_back({b, {0, -0.025f, 0}, 0.009f, skin});
          at = {0, -0.025f, 0};
          parent = b;
        }
      }
    }
    int up = bone(s, name + "UpLeg", hips, {0.09f * x, -0.02f, 0});
    int leg = bone(s, name + "Leg", up, {0, -0.4f, 0});
    int foot = bone(s, name + "Foot", leg, {0, -0.4f, 0});
    f.parts.push_back({up, {0, -0.4f, 0}, 0.07f, suit});
    f.parts.push_back({leg, {0, -0.4f, 0}, 0.055f, suit});
    f.parts.push_back({foot, {0, -0.03f, 0.12f}, 0.05f, shoe});
  }
  int parent = head;
  glm::vec3 at{0, 0.12f, -0.12f};
  for (int j = 0; j < options.braid; ++j) {
    int b = bone(s, "Braid" + std::to_string(j), parent, at);
    f.parts.push_back({b, {0, -0.04f, -0.01f}, 0.025f, hair});
    at = {0, -0.04f, -0.01f};
    parent = b;
  }

  render::MeshData data;
  std::vector<float> joints, weights;
  for (const Part& part : f.parts) {
    // The bone the part reaches: the child placed at its end, if any.
    int end_bone = -1;
    for (int b = 0; b < s.bone_count(); ++b)
      if (s.bone_parent(b) == part.bone && glm::length(s.bone_rest(b).position - part.to) < 1e-4f)
        end_bone = b;
    add_part(data, joints, weights, s, part, end_bone, options.segments);
  }
  data.custom.push_back({render::JOINTS_CHANNEL, 4, std::move(joints)});
  data.custom.push_back({render::WEIGHTS_CHANNEL, 4, std::move(weights)});
  auto skin_data = std::make_shared<Skin>();
  for (int b = 0; b < s.bone_count(); ++b)
    skin_data->binds.push_back({b, glm::inverse(s.global_rest(b))});
  auto material = std::make_shared<render::StandardMaterial>();
  material->set_vertex_color(render::VertexColor::AsSrgbAlbedo);
  material->set_roughness(0.7f);
  f.body = s.add_child(std::make_unique<MeshInstance3D>("Body"));
  f.body->set_mesh(*render::Mesh::create(std::move(data)));
  f.body->set_material(std::move(material));
  f.body->set_skin(std::move(skin_data));
  f.player = f.root->add_child(std::make_unique<AnimationPlayer>("Player"));
  return f;
}

// One second of walking, looping: legs and arms swing in opposition, knees and elbows bend, the hips bob
// twice a stride and turn with it; fingers curl and the braid sways when the figure has them.
inline Animation walk_clip(const Skeleton3D& s) {
  Animation clip;
  clip.set_length_s(1.0f);
  clip.set_loop_mode(LoopMode::Loop);
  constexpr int KEYS = 16;
  const float tau = glm::two_pi<float>();
  auto rotation = [&](const std::string& bone, auto angle_at) {
    if (s.find_bone(bone) < 0) return;
    Track& t = clip.add_track(TrackKind::Rotation, "Skeleton:" + bone);
    for (int k = 0; k <= KEYS; ++k) {
      float time = static_cast<float>(k) / KEYS;
      glm::vec3 angles = angle_at(time * tau);
      t.add_key(time, glm::quat(angles));
    }
  };
  Track& hips = clip.add_track(TrackKind::Position, "Skeleton:Hips");
  for (int k = 0; k <= KEYS; ++k) {
    float time = static_cast<float>(k) / KEYS;
    hips.add_key(time, glm::vec3(0, 0.9f + 0.025f * std::cos(2.0f * tau * time), 0));
  }
  rotation("Hips", [](float p) { return glm::vec3(0, 0.15f * std::sin(p), 0); });
  rotation("Chest", [](float p) { return glm::vec3(0.05f, -0.25f * std::sin(p), 0); });
  rotation("Head", [](float p) { return glm::vec3(0, 0.1f * std::sin(p), 0); });
  for (int side = 0; side < 2; ++side) {
    const std::string name = side == 0 ? "Left" : "Right";
    const float phase = side == 0 ? 0.0f : glm::pi<float>();
    const float out = side == 0 ? 1.0f : -1.0f;
    // Forward is +z: a leg swings forward by turning about -x.
    rotation(name + "UpLeg", [=](float p) { return glm::vec3(-0.55f * std::sin(p + phase), 0, 0); });
    rotation(name + "Leg", [=](float p) {
      return glm::vec3(0.9f * std::max(0.0f, std::sin(p + phase + 1.2f)) + 0.05f, 0, 0);
    });
    rotation(name + "Foot", [=](float p) { return glm::vec3(-0.2f * std::sin(p + phase), 0, 0); });
    rotation(name + "Arm", [=](float p) { return glm::vec3(0.6f * std::sin(p + phase), 0, 0.12f * out); });
    rotation(name + "ForeArm",
             [=](float p) { return glm::vec3(-0.35f - 0.25f * std::max(0.0f, -std::sin(p + phase)), 0, 0); });
    for (int k = 0; k < 5; ++k)
      for (int j = 0; j < 3; ++j)
        rotation(name + "Finger" + std::to_string(k) + "_" + std::to_string(j),
                 [=](float p) { return glm::vec3(-0.3f - 0.2f * std::sin(p + 0.3f * k), 0, 0); });
  }
  for (int j = 0; s.find_bone("Braid" + std::to_string(j)) >= 0; ++j)
    rotation("Braid" + std::to_string(j),
             [=](float p) { return glm::vec3(0.1f * std::sin(p - 0.4f * j), 0, 0.06f * std::sin(p)); });
  return clip;
}

// make_figure with walk_clip as "walk" in the player's default library.
inline Figure walking_figure(const Options& options = {}) {
  Figure f = make_figure(options);
  AnimationLibrary lib;
  (void)lib.add_animation("walk", walk_clip(*f.skeleton));
  (void)f.player->add_clip_set("", std::move(lib));
  return f;
}

}  // namespace qv::scene3d::test_figure
