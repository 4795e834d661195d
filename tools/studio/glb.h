// Models of the studio: meshes built in code, and their scenes written as glTF binaries with tinygltf's
// writer. The program's one tinygltf implementation is the engine's (engine/io/tiny_gltf_impl.cpp, built
// without stb and file access: the studio embeds no images that tinygltf would have to decode, and writes
// to streams); the studio's files include <tiny_gltf.h> alone.
#pragma once

#include <glm/gtc/quaternion.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/json.h"

namespace tinygltf {
class Model;
}

namespace qavrin::studio {

// One surface of triangles. Colours are linear RGBA; normals are computed from the triangles when left
// empty (smooth across shared vertices).
struct Mesh {
  std::vector<glm::vec3> positions;
  std::vector<glm::vec3> normals;
  std::vector<glm::vec2> uvs;
  std::vector<glm::vec4> colors;
  std::vector<std::uint32_t> indices;

  std::uint32_t vertex(glm::vec3 p, glm::vec4 c = glm::vec4(1), glm::vec2 uv = glm::vec2(0));
  void triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c);
  void quad(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d);  // a b c d counter-clockwise
  // Appends another mesh's triangles (its missing channels are filled with defaults).
  void append(const Mesh& other);
  int triangles() const { return static_cast<int>(indices.size() / 3); }
  // Smooth normals, each vertex the area-weighted mean of its triangles' normals.
  void compute_normals();
  // Reverses every triangle (and normal): a surface seen from the other side.
  void flip();

  // A grid of (cols + 1) × (rows + 1) vertices at point(u, v) with u, v in 0..1 (u along columns), faced so
  // that d point/du × d point/dv points out; wrap_u joins the last column to the first.
  static Mesh grid(int cols, int rows, bool wrap_u, const std::function<glm::vec3(float u, float v)>& point,
                   const std::function<glm::vec4(glm::vec3 p, float u, float v)>& color = nullptr);
};

struct Material {
  std::string name;
  glm::vec4 base_color{1};  // linear
  float metallic = 0;
  float roughness = 0.9f;
  glm::vec3 emissive{0};  // linear
  bool blend = false;     // alpha blended rather than opaque
  bool double_sided = false;
  bool unlit = false;
};

struct Node {
  std::string name;
  int mesh = -1;    // index into Scene::meshes
  int parent = -1;  // index into Scene::nodes, -1 for a root
  glm::vec3 translation{0};
  glm::quat rotation{1, 0, 0, 0};
  glm::vec3 scale{1};
  qv::Json extras = nullptr;  // null or an object
};

struct Scene {
  struct Part {
    Mesh mesh;
    int material = -1;
  };
  // A mesh of one or more parts (glTF primitives), each with its material.
  struct MeshEntry {
    std::string name;
    std::vector<Part> parts;
  };
  std::vector<MeshEntry> meshes;
  std::vector<Material> materials;
  std::vector<Node> nodes;
  qv::Json extras = nullptr;  // the scene's own, null or an object

  int add_material(Material m);
  int add_mesh(std::string name, std::vector<Part> parts);
  int add_node(Node n);
  int triangles() const;
};

// The scene as tinygltf's model: one scene of every root node, accessors tightly packed in one buffer.
void to_model(const Scene& scene, tinygltf::Model& model);
// The glTF binary of a model or a scene; empty when the writer fails. The same scene gives the same bytes.
std::string write_glb(const tinygltf::Model& model);
std::string write_glb(const Scene& scene);

}  // namespace qavrin::studio
