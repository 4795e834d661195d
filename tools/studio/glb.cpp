/*
 * Collects triangle meshes in plain arrays and turns a scene of them into a glTF binary. The Scene
 * adders return indices, which nodes and parts use to refer to meshes, materials and parents.
 * to_model() copies everything in the same order, so these indices hold unchanged in the tinygltf
 * model, while Packer lines up all vertex and index data in one buffer. write_glb() then
 * serialises that model in memory. Parents must be added before their children.
 */
#include "tools/studio/glb.h"

// qv_io gives every user of tinygltf the configuration of its one implementation.
#include <tiny_gltf.h>

#include <algorithm>
#include <cstring>
#include <sstream>

#include <glm/geometric.hpp>

namespace qavrin::studio {

// Grows positions, colours and uvs together, but not normals. Adding to a mesh that already has
// normals leaves their count short, which makes to_model() compute them afresh.
std::uint32_t Mesh::vertex(glm::vec3 p, glm::vec4 c, glm::vec2 uv) {
  positions.push_back(p);
  colors.push_back(c);
  uvs.push_back(uv);
  return static_cast<std::uint32_t>(positions.size() - 1);
}

void Mesh::triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
  indices.insert(indices.end(), {a, b, c});
}

// Split along the diagonal a-c; both halves keep the turning direction of a b c d.
void Mesh::quad(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
  triangle(a, b, c);
  triangle(a, c, d);
}

void Mesh::append(const Mesh& other) {
  const auto base = static_cast<std::uint32_t>(positions.size());
  // Brings one channel to the joined vertex count. First this mesh's own part is padded to `had`,
  // then the other's values follow, or the fallback if its channel is incomplete. Joining 4
  // vertices without uvs to 3 with them gives 4 zeros and then the 3 uvs.
  auto fill = [&](auto& mine, const auto& theirs, auto fallback, std::size_t had) {
    mine.resize(had, fallback);
    if (theirs.size() == other.positions.size()) {
      mine.insert(mine.end(), theirs.begin(), theirs.end());
    } else {
      mine.resize(had + other.positions.size(), fallback);
    }
  };
  const std::size_t had = positions.size();
  // If neither mesh has normals the channel stays empty, so that they can still be computed from
  // the triangles later.
  const bool with_normals = !normals.empty() || !other.normals.empty();
  positions.insert(positions.end(), other.positions.begin(), other.positions.end());
  if (with_normals) fill(normals, other.normals, glm::vec3(0, 1, 0), had);
  fill(uvs, other.uvs, glm::vec2(0), had);
  fill(colors, other.colors, glm::vec4(1), had);
  // The other mesh's indices count from its own first vertex, so they shift by the number of
  // vertices that were here before.
  for (std::uint32_t i : other.indices)
    indices.push_back(base + i);
}

void Mesh::compute_normals() {
  normals.assign(positions.size(), glm::vec3(0));
  // The bound skips an incomplete triple at the end of the indices.
  for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
    const glm::vec3 a = positions[indices[t]], b = positions[indices[t + 1]], c = positions[indices[t + 2]];
    const glm::vec3 n = glm::cross(b - a, c - a);  // its length is twice the area: the weight
    for (int k = 0; k < 3; ++k)
      normals[indices[t + k]] += n;
  }
  for (glm::vec3& n : normals) {
    const float len = glm::length(n);
    // A vertex without triangles, or with only collapsed ones, has a sum near zero. It gets an
    // upward normal instead of a division by zero.
    n = len > 1e-12f ? n / len : glm::vec3(0, 1, 0);
  }
}

// Swapping two corners turns the winding round; the normals are negated so that they still agree
// with it.
void Mesh::flip() {
  for (std::size_t t = 0; t + 2 < indices.size(); t += 3)
    std::swap(indices[t + 1], indices[t + 2]);
  for (glm::vec3& n : normals)
    n = -n;
}

Mesh Mesh::grid(int cols, int rows, bool wrap_u, const std::function<glm::vec3(float, float)>& point,
                const std::function<glm::vec4(glm::vec3, float, float)>& color) {
  Mesh m;
  // A wrapped row has no vertex at u = 1. With 4 columns it holds u = 0, 0.25, 0.5 and 0.75, while
  // an open row has a fifth at 1.
  const int ucount = wrap_u ? cols : cols + 1;
  for (int j = 0; j <= rows; ++j) {
    for (int i = 0; i < ucount; ++i) {
      const float u = static_cast<float>(i) / cols, v = static_cast<float>(j) / rows;
      const glm::vec3 p = point(u, v);
      m.vertex(p, color ? color(p, u, v) : glm::vec4(1), glm::vec2(u, v));
    }
  }
  // The modulo sends column `cols` back to column 0 when wrapped. In an open grid i never reaches
  // ucount, so it changes nothing.
  auto at = [&](int i, int j) { return static_cast<std::uint32_t>(j * ucount + (i % ucount)); };
  for (int j = 0; j < rows; ++j) {
    for (int i = 0; i < cols; ++i)
      m.quad(at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1));
  }
  return m;
}

int Scene::add_material(Material m) {
  materials.push_back(std::move(m));
  return static_cast<int>(materials.size() - 1);
}

int Scene::add_mesh(std::string name, std::vector<Part> parts) {
  meshes.push_back({std::move(name), std::move(parts)});
  return static_cast<int>(meshes.size() - 1);
}

// The returned index is what a child puts in its `parent`, so the parent has to be added first.
int Scene::add_node(Node n) {
  nodes.push_back(std::move(n));
  return static_cast<int>(nodes.size() - 1);
}

// Counts what is placed, not what is stored: a mesh used by two nodes counts twice, and one that
// no node uses counts as nothing.
int Scene::triangles() const {
  int sum = 0;
  for (const Node& n : nodes) {
    if (n.mesh < 0) continue;
    for (const Part& p : meshes[n.mesh].parts)
      sum += p.mesh.triangles();
  }
  return sum;
}

namespace {

// Converts extras recursively; null becomes an empty value.
tinygltf::Value to_value(const qv::Json& j) {
  if (j.is_object()) {
    tinygltf::Value::Object o;
    for (const auto& [k, v] : j.items())
      o[k] = to_value(v);
    return tinygltf::Value(std::move(o));
  }
  if (j.is_array()) {
    tinygltf::Value::Array a;
    for (const auto& v : j)
      a.push_back(to_value(v));
    return tinygltf::Value(std::move(a));
  }
  if (j.is_boolean()) return tinygltf::Value(j.get<bool>());
  // Tested before numbers in general, so that 3 stays an integer and does not become 3.0. The
  // 64-bit value is narrowed to int, so extras have to stay within int's range.
  if (j.is_number_integer()) return tinygltf::Value(static_cast<int>(j.get<std::int64_t>()));
  if (j.is_number()) return tinygltf::Value(j.get<double>());
  if (j.is_string()) return tinygltf::Value(j.get<std::string>());
  return tinygltf::Value();
}

// Appends arrays to the model's first buffer, each with its own view and accessor. It keeps a
// reference, so the model must outlive it.
class Packer {
 public:
  explicit Packer(tinygltf::Model& m) : _m(m) {
    if (_m.buffers.empty()) _m.buffers.emplace_back();
  }

  template <class T>
  int accessor(const std::vector<T>& data, int component, int type, int target, bool bounds = false) {
    auto& bytes = _m.buffers[0].data;
    // glTF wants data aligned to its component size, here 4 bytes. A buffer of 10 bytes gets two
    // zeros and the next view starts at 12.
    while (bytes.size() % 4 != 0)
      bytes.push_back(0);
    tinygltf::BufferView view;
    view.buffer = 0;
    view.byteOffset = bytes.size();
    view.byteLength = data.size() * sizeof(T);
    view.target = target;
    // The elements are copied byte for byte, so T must be tightly packed: three vec3 make 36
    // bytes.
    const auto* raw = reinterpret_cast<const unsigned char*>(data.data());
    bytes.insert(bytes.end(), raw, raw + view.byteLength);
    _m.bufferViews.push_back(view);

    tinygltf::Accessor acc;
    acc.bufferView = static_cast<int>(_m.bufferViews.size() - 1);
    acc.componentType = component;
    acc.count = data.size();
    acc.type = type;
    // glTF requires minimum and maximum for positions. The compile-time test keeps .x, .y and .z
    // away from element types that lack them, such as indices.
    if constexpr (std::is_same_v<T, glm::vec3>) {
      if (bounds && !data.empty()) {
        glm::vec3 lo = data[0], hi = data[0];
        for (const auto& p : data) {
          lo = glm::min(lo, p);
          hi = glm::max(hi, p);
        }
        acc.minValues = {lo.x, lo.y, lo.z};
        acc.maxValues = {hi.x, hi.y, hi.z};
      }
    }
    _m.accessors.push_back(acc);
    return static_cast<int>(_m.accessors.size() - 1);
  }

 private:
  tinygltf::Model& _m;
};

}  // namespace

// Expects an empty model: mesh, material and node indices are taken over without an offset.
void to_model(const Scene& scene, tinygltf::Model& model) {
  model.asset.version = "2.0";
  model.asset.generator = "qavrin-studio";
  Packer pack(model);
  bool unlit = false;
  for (const Material& m : scene.materials) {
    tinygltf::Material g;
    g.name = m.name;
    g.pbrMetallicRoughness.baseColorFactor = {m.base_color.r, m.base_color.g, m.base_color.b, m.base_color.a};
    g.pbrMetallicRoughness.metallicFactor = m.metallic;
    g.pbrMetallicRoughness.roughnessFactor = m.roughness;
    g.emissiveFactor = {m.emissive.r, m.emissive.g, m.emissive.b};
    g.alphaMode = m.blend ? "BLEND" : "OPAQUE";
    g.doubleSided = m.double_sided;
    if (m.unlit) {
      g.extensions["KHR_materials_unlit"] = tinygltf::Value(tinygltf::Value::Object());
      unlit = true;
    }
    model.materials.push_back(std::move(g));
  }
  if (unlit) model.extensionsUsed.push_back("KHR_materials_unlit");

  for (const Scene::MeshEntry& entry : scene.meshes) {
    tinygltf::Mesh gm;
    gm.name = entry.name;
    for (const Scene::Part& part : entry.parts) {
      // A copy, because the scene is const and missing normals may have to be computed.
      Mesh mesh = part.mesh;
      if (mesh.normals.size() != mesh.positions.size()) mesh.compute_normals();
      tinygltf::Primitive prim;
      prim.mode = TINYGLTF_MODE_TRIANGLES;
      prim.material = part.material;
      prim.attributes["POSITION"] = pack.accessor(mesh.positions, TINYGLTF_COMPONENT_TYPE_FLOAT,
                                                  TINYGLTF_TYPE_VEC3, TINYGLTF_TARGET_ARRAY_BUFFER, true);
      prim.attributes["NORMAL"] = pack.accessor(mesh.normals, TINYGLTF_COMPONENT_TYPE_FLOAT,
                                                TINYGLTF_TYPE_VEC3, TINYGLTF_TARGET_ARRAY_BUFFER);
      if (mesh.uvs.size() == mesh.positions.size())
        prim.attributes["TEXCOORD_0"] = pack.accessor(mesh.uvs, TINYGLTF_COMPONENT_TYPE_FLOAT,
                                                      TINYGLTF_TYPE_VEC2, TINYGLTF_TARGET_ARRAY_BUFFER);
      // glTF multiplies the base colour by the vertex colour, so an all-white channel changes
      // nothing and is left out, saving 16 bytes per vertex.
      const bool coloured = mesh.colors.size() == mesh.positions.size() &&
                            std::any_of(mesh.colors.begin(), mesh.colors.end(),
                                        [](const glm::vec4& c) { return c != glm::vec4(1); });
      if (coloured)
        prim.attributes["COLOR_0"] = pack.accessor(mesh.colors, TINYGLTF_COMPONENT_TYPE_FLOAT,
                                                   TINYGLTF_TYPE_VEC4, TINYGLTF_TARGET_ARRAY_BUFFER);
      prim.indices = pack.accessor(mesh.indices, TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT, TINYGLTF_TYPE_SCALAR,
                                   TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER);
      gm.primitives.push_back(std::move(prim));
    }
    model.meshes.push_back(std::move(gm));
  }

  tinygltf::Scene gs;
  for (std::size_t i = 0; i < scene.nodes.size(); ++i) {
    const Node& n = scene.nodes[i];
    tinygltf::Node g;
    g.name = n.name;
    g.mesh = n.mesh;
    if (n.translation != glm::vec3(0)) g.translation = {n.translation.x, n.translation.y, n.translation.z};
    // glTF stores a quaternion as x, y, z, w, whereas the glm constructor takes w first. Like the
    // other transforms, it is written only when it differs from the default.
    if (n.rotation != glm::quat(1, 0, 0, 0))
      g.rotation = {n.rotation.x, n.rotation.y, n.rotation.z, n.rotation.w};
    if (n.scale != glm::vec3(1)) g.scale = {n.scale.x, n.scale.y, n.scale.z};
    if (n.extras.is_object()) g.extras = to_value(n.extras);
    model.nodes.push_back(std::move(g));
    if (n.parent < 0) {
      gs.nodes.push_back(static_cast<int>(i));
    } else {
      // The parent's entry must already exist in model.nodes, so a node's parent index has to be
      // smaller than its own.
      model.nodes[n.parent].children.push_back(static_cast<int>(i));
    }
  }
  if (scene.extras.is_object()) gs.extras = to_value(scene.extras);
  model.scenes.push_back(std::move(gs));
  model.defaultScene = 0;
}

std::string write_glb(const tinygltf::Model& model) {
  std::ostringstream out;
  tinygltf::TinyGLTF writer;
  // The two flags ask for no pretty printing and for the binary form.
  if (!writer.WriteGltfSceneToStream(&model, out, false, true)) return {};
  return out.str();
}

std::string write_glb(const Scene& scene) {
  tinygltf::Model model;
  to_model(scene, model);
  return write_glb(model);
}

}  // namespace qavrin::studio
