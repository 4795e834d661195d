// A glTF binary made in code, for the tests of the import and of what builds on it: a two-bone arm.
//
// Nodes, in file order: 0 "Armature" (root; children 1, 2, 4, 5, 6), 1 "Arm" (mesh 0, skin 0), 2 "Shoulder"
// (at the origin; child 3), 3 "Elbow" (1 m up), 4 and 5 both "Twin", 6 "odd/name:1". The skin binds the
// Shoulder and the Elbow. The arm is 15 vertices in three rings of five up the y axis (each ring's first
// corner repeated as its fifth, with another uv: a seam a welder would merge), 16 triangles. Clips: "wave"
// turns the Elbow about z, linearly, 0 -> 90 degrees at 0.5 s -> 0 at 1 s; "lift" turns the Shoulder about z
// in steps (0, then 45 degrees from 1 s) and moves it linearly from the origin to 0.2 m along x over 2 s.
#pragma once

#include <tiny_gltf.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/core/json.h"

namespace qv::io::test {

inline constexpr int ARM_VERTICES = 15;
inline constexpr int ARM_TRIANGLES = 16;

struct ArmOptions {
  std::vector<uint8_t> albedo_image{};  // embedded as the material's base colour texture when not empty
  std::string albedo_mime = "image/png";
};

tinygltf::Model two_bone_arm(const ArmOptions& options = {});

// Appends `bytes` to buffer 0, 4-aligned, as a new buffer view; returns the view's index.
int add_view(tinygltf::Model& m, const void* bytes, std::size_t size, int target, int stride = 0);

// `values` as a new accessor of `components` per element on a view of its own; returns the accessor's index.
template <class T>
int add_accessor(tinygltf::Model& m, const std::vector<T>& values, int component_type, int type,
                 int components, int target = 0) {
  tinygltf::Accessor a;
  a.bufferView = add_view(m, values.data(), values.size() * sizeof(T), target);
  a.componentType = component_type;
  a.type = type;
  a.count = values.size() / static_cast<std::size_t>(components);
  m.accessors.push_back(a);
  return static_cast<int>(m.accessors.size()) - 1;
}

// What the arm's accessors hold, in the order written.
std::vector<float> arm_positions();  // x, y, z per vertex
std::vector<float> arm_trim();       // the custom "_TRIM" attribute, one per vertex
std::vector<uint16_t> arm_indices();

std::vector<uint8_t> write_glb(const tinygltf::Model& model);

// A .glb taken apart into its JSON and BIN chunks, and put together again (any JSON, even a broken one).
struct GlbParts {
  Json json;
  std::vector<uint8_t> bin;
};
GlbParts split_glb(std::span<const uint8_t> glb);
std::vector<uint8_t> join_glb(const Json& json, std::span<const uint8_t> bin);
// The same from JSON text as it is (escapes, duplicate keys and number forms kept as written).
std::vector<uint8_t> join_glb_text(std::string text, std::span<const uint8_t> bin);

}  // namespace qv::io::test
