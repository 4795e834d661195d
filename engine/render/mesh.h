// Meshes of the 3D renderer, built at run time from arrays.
//
// MeshData is what code fills (the ground bakes chunks, the sea a grid); Mesh::create checks it and keeps it,
// and the GL buffers are made the first time the mesh is drawn, so meshes can be built and inspected without
// a GL context. The built-in attributes sit at fixed locations that every shader of the renderer declares
// (see Shader): 0 position, 1 normal, 2 uv, 3 colour, 4 + k the custom float channel k. A custom channel
// also reaches a shader by its name: channel "skin_mask" feeds `in float a_skin_mask;` wherever the linker
// put it, so a shader need not know which index a mesh gave the channel.
//
// Skinned meshes carry two custom channels of equal width, JOINTS_CHANNEL ("joints": joint indexes, whole
// numbers as floats) and WEIGHTS_CHANNEL ("weights"): up to MAX_SKIN_INFLUENCES joints move each vertex,
// chosen among at most MAX_SKIN_JOINTS. The renderer's skinned shaders read them when a draw has bone
// matrices (see DrawItem::bones).
//
// A mesh has one or more surfaces: runs of its triangles, each drawn with its own material (a doll's skin
// and each garment are surfaces of one mesh). A mesh without a surface list is one surface of everything.
#pragma once

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/error.h"
#include "engine/render/material.h"

namespace qv::render {

// An axis-aligned box. A default one is empty (min above max) and grows to hold what it is given.
struct Aabb {
  glm::vec3 min{1.0f};
  glm::vec3 max{-1.0f};

  static Aabb from_min_size(glm::vec3 min, glm::vec3 size) { return {min, min + size}; }
  bool is_empty() const { return min.x > max.x || min.y > max.y || min.z > max.z; }
  glm::vec3 size() const { return is_empty() ? glm::vec3(0.0f) : max - min; }
  glm::vec3 center() const { return (min + max) * 0.5f; }
  void grow(glm::vec3 point);
  // The box around this box's eight corners under `transform`.
  Aabb transformed(const glm::mat4& transform) const;
  bool operator==(const Aabb&) const = default;
};

inline constexpr int MAX_CUSTOM_CHANNELS = 4;
inline constexpr int FIRST_CUSTOM_LOCATION = 4;
// A copy's transform (four columns) and colour in an instanced draw.
inline constexpr int INSTANCE_TRANSFORM_LOCATION = 8;
inline constexpr int INSTANCE_COLOR_LOCATION = 12;

inline constexpr const char* JOINTS_CHANNEL = "joints";
inline constexpr const char* WEIGHTS_CHANNEL = "weights";
// What the skinned shaders hold: influences per vertex, and joints a draw may name.
inline constexpr int MAX_SKIN_INFLUENCES = 4;
inline constexpr int MAX_SKIN_JOINTS = 256;

struct MeshChannel {
  std::string name;    // for error messages and readers; the shader reads it at location 4 + its index
  int components = 1;  // 1 to 4
  std::vector<float> values{};  // components per vertex
};

// A run of corners (three per triangle) of the index list, or of the positions without indices.
struct MeshSurface {
  std::string name{};
  uint32_t first = 0;  // first corner; a multiple of 3
  uint32_t count = 0;  // corners; a multiple of 3
  // What the surface draws with when the instance overrides nothing; may be null (then the instance's
  // material is needed).
  std::shared_ptr<ShaderMaterial> material{};
};

struct MeshData {
  std::vector<glm::vec3> positions{};
  std::vector<glm::vec3> normals{};  // empty or one per position
  std::vector<glm::vec2> uvs{};      // empty or one per position
  std::vector<glm::vec4> colors{};   // empty or one per position; linear; a mesh without reads as white
  std::vector<uint32_t> indices{};   // triangles; empty draws the positions in order, three by three
  std::vector<MeshChannel> custom{};
  std::vector<MeshSurface> surfaces{};  // empty: one surface of every triangle, without a material
};

class Mesh {
 public:
  // Refuses arrays of the wrong lengths, indices past the last position, a count of indices (or, without
  // indices, of positions) that is not a multiple of 3, more than four custom channels, two channels of one
  // name, and surfaces that are not whole triangles inside the corners. Of a skinned mesh it refuses joints
  // without weights (or the other way round) or of another width, a joint that is not a whole number from 0
  // to MAX_SKIN_JOINTS - 1, and a weight that is negative or not finite.
  //
  // NOTE: a vertex needing more than MAX_SKIN_INFLUENCES joints has no place in a channel (4 components at
  // most): an importer refuses such a mesh with check_skin_influences().
  static Result<std::shared_ptr<Mesh>> create(MeshData data);
  ~Mesh();
  Mesh(const Mesh&) = delete;
  Mesh& operator=(const Mesh&) = delete;

  const MeshData& data() const { return _data; }
  int vertex_count() const { return static_cast<int>(_data.positions.size()); }
  int triangle_count() const { return _triangles; }
  int surface_count() const { return static_cast<int>(_surfaces.size()); }
  // Joints per vertex (the width of the joints channel), 0 for a mesh without skinning channels.
  int skin_influences() const { return _influences; }
  // One more than the highest joint index of any vertex: the fewest bone matrices a skinned draw needs.
  int skin_joints_used() const { return _joints_used; }
  // 0 <= index < surface_count().
  const MeshSurface& surface(int index) const { return _surfaces[static_cast<std::size_t>(index)]; }
  void set_surface_material(int index, std::shared_ptr<ShaderMaterial> material);

  // The box the renderer culls with: around the positions, unless a custom one is set (a mesh whose shader
  // moves its vertices, such as the sea's, needs one that holds where they end up).
  const Aabb& aabb() const { return _aabb; }
  void set_custom_aabb(const Aabb& box) { _aabb = box; }

  // Corners of one surface, or of all for -1.
  int corner_count(int surface = -1) const;

  // Binds a vertex array laid out for `shader`'s named channels (made and filled on first use) and draws one
  // surface, or every surface for -1. `instances` > 0 draws that many copies in one call, each reading its
  // transform and colour from `instance_buffer` (see InstanceSet). Needs the GL context and the shader's
  // program compiled.
  void draw(Shader& shader, int surface = -1, int instances = 0, unsigned instance_buffer = 0);

 private:
  // One vertex array per way shaders place the named channels and per buffer of copies: nearly always one or
  // two, and each is small.
  struct Layout {
    std::vector<int> locations;  // per custom channel: where the shader reads it by name, or -1
    unsigned instance_buffer = 0;
    unsigned vao = 0;
  };

  Mesh() = default;
  void upload_buffers();
  unsigned vertex_array(Shader& shader, unsigned instance_buffer);

  MeshData _data;
  std::vector<MeshSurface> _surfaces;
  Aabb _aabb;
  int _triangles = 0;
  int _influences = 0;
  int _joints_used = 0;
  struct Block {
    int location;  // the fixed one
    int components;
    std::size_t offset;
  };

  std::vector<Layout> _layouts;
  std::vector<Block> _blocks;
  std::vector<std::string> _attribute_names;  // per custom channel: "a_" and its name
  std::vector<int> _scratch;
  unsigned _vbo = 0;
  unsigned _ebo = 0;
  uint64_t _context = 0;  // the GL context the buffers and arrays were made under
};

// Refuses a skinned mesh that needs more joints per vertex than the shaders hold, or more joints in all.
Result<void> check_skin_influences(int influences, int joints);

}  // namespace qv::render
