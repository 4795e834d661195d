/*
 * Turns a GlbScene into a tinygltf model and serialises it. Builder appends all binary data to one
 * buffer and hands back view and accessor indices, which the rest of the model refers to.
 * Textures, materials and bones are written in the order of their source arrays, so the scene's
 * own indices remain valid or are mapped through joint_node. The rig's nodes must exist before the
 * skin, the skinned meshes and the animation channels, because these refer to them by node index.
 */
#include "tools/studio/figure_glb.h"
#include "tools/studio/glb.h"

// qv_io gives every user of tinygltf the configuration of its one implementation.
#include <tiny_gltf.h>

#include <glm/gtc/type_ptr.hpp>

#include <algorithm>
#include <cstring>
#include <limits>
#include <sstream>

namespace qavrin::studio {
namespace {

// The bufferView targets for vertex and index data. Views that hold something else, such as
// images, matrices or animation keys, pass 0.
constexpr int ARRAY_BUFFER = 34962;
constexpr int ELEMENT_ARRAY_BUFFER = 34963;

// Copies JSON recursively into tinygltf's own value type. Whole numbers and reals are kept apart,
// so 3 stays an integer and 3.0 a real; integers have to fit an int. Null becomes an empty value.
tinygltf::Value to_value(const qv::Json& j) {
  if (j.is_object()) {
    tinygltf::Value::Object o;
    for (auto it = j.begin(); it != j.end(); ++it)
      o[it.key()] = to_value(it.value());
    return tinygltf::Value(std::move(o));
  }
  if (j.is_array()) {
    tinygltf::Value::Array a;
    for (const qv::Json& e : j)
      a.push_back(to_value(e));
    return tinygltf::Value(std::move(a));
  }
  if (j.is_string()) return tinygltf::Value(j.get<std::string>());
  if (j.is_boolean()) return tinygltf::Value(j.get<bool>());
  if (j.is_number_integer() || j.is_number_unsigned()) return tinygltf::Value(j.get<int>());
  if (j.is_number_float()) return tinygltf::Value(j.get<double>());
  return {};
}

class Builder {
 public:
  tinygltf::Model model;

  Builder() {
    model.asset.version = "2.0";
    model.asset.generator = "qavrin-studio";
    model.buffers.emplace_back();
  }

  // Copies the bytes, so the caller's data may go away afterwards. Padding to a multiple of four
  // keeps each view's start aligned for floats and 32-bit indices: if the buffer holds 10 bytes,
  // two zeros are added and the view starts at 12. The padding is not counted in byteLength.
  int view(const void* data, std::size_t bytes, int target) {
    auto& buf = model.buffers[0].data;
    while (buf.size() % 4)
      buf.push_back(0);
    tinygltf::BufferView v;
    v.buffer = 0;
    v.byteOffset = buf.size();
    v.byteLength = bytes;
    v.target = target;
    const auto* p = static_cast<const unsigned char*>(data);
    buf.insert(buf.end(), p, p + bytes);
    model.bufferViews.push_back(v);
    return static_cast<int>(model.bufferViews.size()) - 1;
  }

  // The count is in elements, not in components or bytes: 100 positions are count 100 with 3
  // components of 4 bytes, 1200 bytes in all. Bounds are worked out per component and for float
  // data only.
  int accessor(const void* data, std::size_t count, int component, int type, std::size_t component_bytes,
               int components, int target, bool with_bounds = false) {
    tinygltf::Accessor a;
    a.bufferView = view(data, count * component_bytes * static_cast<std::size_t>(components), target);
    a.componentType = component;
    a.count = count;
    a.type = type;
    if (with_bounds && component == TINYGLTF_COMPONENT_TYPE_FLOAT) {
      const auto* f = static_cast<const float*>(data);
      a.minValues.assign(static_cast<std::size_t>(components), std::numeric_limits<double>::max());
      a.maxValues.assign(static_cast<std::size_t>(components), std::numeric_limits<double>::lowest());
      for (std::size_t i = 0; i < count; ++i) {
        for (int c = 0; c < components; ++c) {
          const double v = f[i * static_cast<std::size_t>(components) + static_cast<std::size_t>(c)];
          a.minValues[static_cast<std::size_t>(c)] = std::min(a.minValues[static_cast<std::size_t>(c)], v);
          a.maxValues[static_cast<std::size_t>(c)] = std::max(a.maxValues[static_cast<std::size_t>(c)], v);
        }
      }
    }
    model.accessors.push_back(a);
    return static_cast<int>(model.accessors.size()) - 1;
  }

  // The vector's length must be a multiple of components, because the division drops any
  // remainder: 48 floats with 16 components make 3 matrices.
  int floats(const std::vector<float>& v, int components, int type, int target, bool bounds = false) {
    return accessor(v.data(), v.size() / static_cast<std::size_t>(components), TINYGLTF_COMPONENT_TYPE_FLOAT,
                    type, 4, components, target, bounds);
  }
};

std::vector<float> flatten3(const std::vector<glm::vec3>& v) {
  std::vector<float> out;
  out.reserve(v.size() * 3);
  for (const glm::vec3& p : v)
    out.insert(out.end(), {p.x, p.y, p.z});
  return out;
}

}  // namespace

std::string write_figure_glb(const GlbScene& scene) {
  Builder b;
  tinygltf::Model& m = b.model;

  for (const auto& png : scene.textures_png) {
    tinygltf::Image img;
    img.mimeType = "image/png";
    img.bufferView = b.view(png.data(), png.size(), 0);
    // Images and textures are pushed in pairs, so a texture's index equals its place in
    // textures_png and GlbMaterial::texture can be used unchanged.
    m.images.push_back(img);
    tinygltf::Texture tex;
    tex.source = static_cast<int>(m.images.size()) - 1;
    tex.sampler = 0;
    m.textures.push_back(tex);
  }
  // All textures name sampler 0, and this is where it is made. Without textures no sampler is
  // written.
  if (!scene.textures_png.empty()) {
    tinygltf::Sampler s;
    s.magFilter = TINYGLTF_TEXTURE_FILTER_LINEAR;
    s.minFilter = TINYGLTF_TEXTURE_FILTER_LINEAR_MIPMAP_LINEAR;
    s.wrapS = TINYGLTF_TEXTURE_WRAP_REPEAT;
    s.wrapT = TINYGLTF_TEXTURE_WRAP_REPEAT;
    m.samplers.push_back(s);
  }
  for (const GlbMaterial& mat : scene.materials) {
    tinygltf::Material g;
    g.name = mat.name;
    g.pbrMetallicRoughness.baseColorFactor = {mat.base_color.r, mat.base_color.g, mat.base_color.b,
                                              mat.base_color.a};
    // Set explicitly because glTF's default is 1, which would make the figures fully metallic.
    g.pbrMetallicRoughness.metallicFactor = 0.0;
    g.pbrMetallicRoughness.roughnessFactor = mat.roughness;
    // An index of -1 is tinygltf's mark for no texture.
    g.pbrMetallicRoughness.baseColorTexture.index = mat.texture;
    g.doubleSided = mat.double_sided;
    m.materials.push_back(g);
  }

  std::vector<int> roots;
  int armature = -1;
  std::vector<int> joint_node;
  if (scene.rig) {
    tinygltf::Node arm;
    arm.name = "Armature";
    // Bones and skinned vertices stay in the rig's units and this one node scales them: at 0.01 a
    // bone 90 units up ends at 0.9 m.
    arm.scale = {scene.armature_scale, scene.armature_scale, scene.armature_scale};
    m.nodes.push_back(arm);
    armature = static_cast<int>(m.nodes.size()) - 1;
    roots.push_back(armature);
    for (const Bone& bone : scene.rig->bones) {
      tinygltf::Node n;
      n.name = bone.name;
      if (bone.local != glm::vec3(0)) n.translation = {bone.local.x, bone.local.y, bone.local.z};
      m.nodes.push_back(n);
      joint_node.push_back(static_cast<int>(m.nodes.size()) - 1);
    }
    // Children are linked in a second pass, once every bone has its node index. The armature is
    // node 0, so bone i is node i + 1.
    for (std::size_t i = 0; i < scene.rig->bones.size(); ++i) {
      const int parent = scene.rig->bones[i].parent;
      const int node = joint_node[i];
      if (parent < 0) {
        m.nodes[static_cast<std::size_t>(armature)].children.push_back(node);
      } else {
        m.nodes[static_cast<std::size_t>(joint_node[static_cast<std::size_t>(parent)])].children.push_back(
            node);
      }
    }
  }

  int skin = -1;
  const bool any_skinned =
      std::any_of(scene.meshes.begin(), scene.meshes.end(), [](const GlbMesh& g) { return g.skinned; });
  if (scene.rig && any_skinned) {
    std::vector<float> ibm;
    for (std::size_t i = 0; i < scene.rig->bones.size(); ++i) {
      const glm::vec3 p = scene.rig->global(static_cast<int>(i));
      // The inverse of a bone's rest position, stored column by column. Bones carry no rest
      // rotation or scale, so negating the translation is enough: a bone at (0, 90, 0) gives -90
      // in the last column. The armature's scale is left out, since the joints inherit it from
      // their parent node.
      const float mat[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -p.x, -p.y, -p.z, 1};
      ibm.insert(ibm.end(), mat, mat + 16);
    }
    tinygltf::Skin s;
    s.name = "Skin";
    s.joints = joint_node;
    // Takes the first bone as the skeleton's root, so a rig with skinned meshes needs at least one
    // bone.
    s.skeleton = joint_node.front();
    s.inverseBindMatrices = b.floats(ibm, 16, TINYGLTF_TYPE_MAT4, 0);
    m.skins.push_back(s);
    skin = 0;
  }

  for (const GlbMesh& gm : scene.meshes) {
    // The mesh pointer must be set. The accessors take their counts from their own arrays, while
    // glTF wants one count per primitive, so normals, uvs, skin and floats must each be empty or
    // as long as positions.
    const FigureMesh& fm = *gm.mesh;
    tinygltf::Primitive prim;
    prim.mode = TINYGLTF_MODE_TRIANGLES;
    prim.material = gm.material;
    // glTF requires the minimum and maximum for positions, so only this vertex attribute asks for
    // bounds.
    prim.attributes["POSITION"] = b.floats(flatten3(fm.positions), 3, TINYGLTF_TYPE_VEC3, ARRAY_BUFFER, true);
    if (!fm.normals.empty())
      prim.attributes["NORMAL"] = b.floats(flatten3(fm.normals), 3, TINYGLTF_TYPE_VEC3, ARRAY_BUFFER);
    if (!fm.uvs.empty()) {
      std::vector<float> uv;
      for (const glm::vec2& t : fm.uvs)
        uv.insert(uv.end(), {t.x, t.y});
      prim.attributes["TEXCOORD_0"] = b.floats(uv, 2, TINYGLTF_TYPE_VEC2, ARRAY_BUFFER);
    }
    if (gm.skinned && !fm.skin.empty()) {
      std::vector<std::uint16_t> joints;
      std::vector<float> weights;
      for (const Skin4& s : fm.skin) {
        joints.insert(joints.end(), s.joints.begin(), s.joints.end());
        weights.insert(weights.end(), {s.weights.x, s.weights.y, s.weights.z, s.weights.w});
      }
      // The joint numbers index the skin's joint list. That list is in rig order, so the rig's
      // bone indices go in unchanged.
      prim.attributes["JOINTS_0"] =
          b.accessor(joints.data(), fm.skin.size(), TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT,
                     TINYGLTF_TYPE_VEC4, 2, 4, ARRAY_BUFFER);
      prim.attributes["WEIGHTS_0"] = b.floats(weights, 4, TINYGLTF_TYPE_VEC4, ARRAY_BUFFER);
    }
    // Names are written as they stand; glTF expects custom attributes to begin with an underscore.
    for (const FloatAttribute& f : fm.floats) {
      prim.attributes[f.name] = b.floats(f.values, 1, TINYGLTF_TYPE_SCALAR, ARRAY_BUFFER);
    }
    prim.indices = b.accessor(fm.indices.data(), fm.indices.size(), TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT,
                              TINYGLTF_TYPE_SCALAR, 4, 1, ELEMENT_ARRAY_BUFFER);
    tinygltf::Mesh mesh;
    mesh.name = gm.node_name;
    mesh.primitives.push_back(prim);
    m.meshes.push_back(mesh);

    tinygltf::Node node;
    node.name = gm.node_name;
    node.mesh = static_cast<int>(m.meshes.size()) - 1;
    if (gm.skinned && skin >= 0) node.skin = skin;
    if (gm.extras.is_object()) node.extras = to_value(gm.extras);
    m.nodes.push_back(node);
    const int index = static_cast<int>(m.nodes.size()) - 1;
    // A skinned mesh sits under the armature beside the bones. glTF ignores the node transform of
    // a skinned mesh, so the armature's scale reaches the vertices only through the joints and is
    // not applied twice. Without a rig the mesh becomes a root.
    if (gm.skinned && armature >= 0) {
      m.nodes[static_cast<std::size_t>(armature)].children.push_back(index);
    } else {
      roots.push_back(index);
    }
  }

  for (const GlbAnimation& anim : scene.animations) {
    tinygltf::Animation a;
    a.name = anim.name;
    for (const GlbTrack& t : anim.tracks) {
      tinygltf::AnimationSampler s;
      s.interpolation = "LINEAR";
      // glTF requires bounds on key times, as players read the clip's length from them. A track
      // needs as many values as times.
      s.input = b.floats(t.times, 1, TINYGLTF_TYPE_SCALAR, 0, true);
      std::vector<float> out;
      const bool rot = t.path == TrackPath::Rotation;
      for (const glm::vec4& v : t.values) {
        if (rot) {
          out.insert(out.end(), {v.x, v.y, v.z, v.w});
        } else {
          out.insert(out.end(), {v.x, v.y, v.z});
        }
      }
      s.output = b.floats(out, rot ? 4 : 3, rot ? TINYGLTF_TYPE_VEC4 : TINYGLTF_TYPE_VEC3, 0);
      a.samplers.push_back(s);
      tinygltf::AnimationChannel c;
      c.sampler = static_cast<int>(a.samplers.size()) - 1;
      // Turns the rig index into a node index; at() throws if the track names a bone the rig does
      // not have, or if there is no rig.
      c.target_node = joint_node.at(static_cast<std::size_t>(t.bone));
      c.target_path = rot ? "rotation" : (t.path == TrackPath::Translation ? "translation" : "scale");
      a.channels.push_back(c);
    }
    m.animations.push_back(a);
  }

  tinygltf::Scene sc;
  sc.name = "Scene";
  sc.nodes = roots;
  m.scenes.push_back(sc);
  m.defaultScene = 0;

  return write_glb(m);
}

}  // namespace qavrin::studio
