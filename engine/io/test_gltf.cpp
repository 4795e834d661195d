/*
 * Builds a small skinned and animated arm as a glTF model in memory, and writes, splits and
 * rejoins GLB containers so that a test can change the JSON between the two steps. two_bone_arm
 * assembles the model from the geometry helpers, add_accessor, add_view and add_clip. Its parts
 * refer to each other by fixed index, often before the target is added, so the order in which
 * nodes, meshes, skins and materials are pushed is part of the data. split_glb and join_glb work
 * on the bytes alone and know nothing of the arm.
 */
#include "engine/io/test_gltf.h"

#include <cmath>
#include <cstring>
#include <sstream>
#include <string>

namespace qv::io::test {

namespace {

constexpr int RINGS = 3;
// Four corners plus the first one again, so that the seam can have u = 0 on one copy and u = 1 on
// the other.
constexpr int RING = 5;
constexpr float HALF = 0.1f;

// A turn about z as x, y, z, w. Dividing by 360 instead of 180 gives the half angle in radians: 90
// degrees becomes (0, 0, 0.707, 0.707).
std::vector<double> quat_z(double degrees) {
  const double half = degrees * M_PI / 360.0;
  return {0.0, 0.0, std::sin(half), std::cos(half)};
}

// Adds one sampler and one channel. With into set they join that animation, and the caller must
// push it into the model when it is complete; without it the new animation is pushed here.
void add_clip(tinygltf::Model& m, const std::string& name, int node, const std::string& path,
              const std::string& interpolation, const std::vector<float>& times,
              const std::vector<float>& values, tinygltf::Animation* into = nullptr) {
  tinygltf::Animation local;
  tinygltf::Animation& anim = into ? *into : local;
  anim.name = name;
  const int width = path == "rotation" ? 4 : 3;
  tinygltf::AnimationSampler s;
  s.input = add_accessor(m, times, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_SCALAR, 1);
  // glTF requires bounds on key times. back() is the accessor just added, so this has to come
  // before the values are added.
  m.accessors.back().minValues = {times.front()};
  m.accessors.back().maxValues = {times.back()};
  s.output = add_accessor(m, values, TINYGLTF_COMPONENT_TYPE_FLOAT,
                          width == 4 ? TINYGLTF_TYPE_VEC4 : TINYGLTF_TYPE_VEC3, width);
  s.interpolation = interpolation;
  anim.samplers.push_back(s);
  tinygltf::AnimationChannel c;
  // Sampler indices count within one animation, so a second channel added through into gets 1.
  c.sampler = static_cast<int>(anim.samplers.size()) - 1;
  c.target_node = node;
  c.target_path = path;
  anim.channels.push_back(c);
  if (!into) m.animations.push_back(anim);
}

// Joins two or three keys into one flat list; c left empty adds nothing, which gives a two-key
// clip.
std::vector<float> as_floats(const std::vector<double>& a, const std::vector<double>& b,
                             const std::vector<double>& c = {}) {
  std::vector<float> out;
  for (const auto* v : {&a, &b, &c})
    for (double x : *v)
      out.push_back(static_cast<float>(x));
  return out;
}

// Assembled byte by byte because GLB sizes are little-endian whatever the host is.
uint32_t read_u32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void put_u32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

// Appends bytes to buffer 0, which must already exist, and returns the new view's index. Zeros
// first bring the buffer to a multiple of 4: at 10 bytes, two are added and the view starts at 12.
// The padding lies before byteOffset and is not counted in byteLength.
int add_view(tinygltf::Model& m, const void* bytes, std::size_t size, int target, int stride) {
  auto& data = m.buffers[0].data;
  while (data.size() % 4)
    data.push_back(0);
  tinygltf::BufferView view;
  view.buffer = 0;
  view.byteOffset = data.size();
  view.byteLength = size;
  view.byteStride = static_cast<std::size_t>(stride);
  view.target = target;
  const auto* p = static_cast<const uint8_t*>(bytes);
  data.insert(data.end(), p, p + size);
  m.bufferViews.push_back(view);
  return static_cast<int>(m.bufferViews.size()) - 1;
}

std::vector<float> arm_positions() {
  std::vector<float> out;
  for (int r = 0; r < RINGS; ++r)
    for (int k = 0; k < RING; ++k) {
      // Corners 0 to 3 run (-x, -z), (+x, -z), (+x, +z), (-x, +z); k = 4 wraps to corner 0. Rings
      // lie at y = 0, 1 and 2.
      const int corner = k % 4;
      out.push_back(corner == 1 || corner == 2 ? HALF : -HALF);
      out.push_back(static_cast<float>(r));
      out.push_back(corner >= 2 ? HALF : -HALF);
    }
  return out;
}

std::vector<float> arm_trim() {
  std::vector<float> out;
  // Every vertex gets its own value, from 0 up to exactly 1 at the last, so a vertex can be
  // recognised after reordering.
  for (int i = 0; i < ARM_VERTICES; ++i)
    out.push_back(static_cast<float>(i) / (ARM_VERTICES - 1));
  return out;
}

std::vector<uint16_t> arm_indices() {
  std::vector<uint16_t> out;
  for (int r = 0; r + 1 < RINGS; ++r)
    for (int k = 0; k < 4; ++k) {
      // a and b are neighbours on one ring, c and d the same two on the ring above. The first quad
      // gives 0, 6, 1 and 0, 5, 6, both facing outward. k stops at 3 because the fifth vertex only
      // closes the seam.
      const auto a = static_cast<uint16_t>(r * RING + k), b = static_cast<uint16_t>(a + 1);
      const auto c = static_cast<uint16_t>(a + RING), d = static_cast<uint16_t>(b + RING);
      out.insert(out.end(), {a, d, b, a, c, d});
    }
  return out;
}

tinygltf::Model two_bone_arm(const ArmOptions& options) {
  tinygltf::Model m;
  m.asset.version = "2.0";
  m.asset.generator = "qavrin tests";
  m.buffers.resize(1);

  std::vector<float> normals, uvs, weights;
  std::vector<uint8_t> joints;
  for (int r = 0; r < RINGS; ++r)
    for (int k = 0; k < RING; ++k) {
      const int corner = k % 4;
      normals.insert(normals.end(), {corner == 1 || corner == 2 ? 1.0f : -1.0f, 0.0f, 0.0f});
      uvs.insert(uvs.end(), {k / 4.0f, r / 2.0f});
      // Ring 0 follows joint 0 and ring 2 joint 1, each with full weight; ring 1 is shared half
      // and half, so it bends. The weights of each vertex sum to 1. Joint numbers index
      // skin.joints, not the node list: joint 1 is node 3.
      const uint8_t first = r == 2 ? 1 : 0;
      joints.insert(joints.end(), {first, uint8_t(r == 1 ? 1 : 0), 0, 0});
      weights.insert(weights.end(), {r == 1 ? 0.5f : 1.0f, r == 1 ? 0.5f : 0.0f, 0.0f, 0.0f});
    }

  tinygltf::Primitive p;
  p.mode = TINYGLTF_MODE_TRIANGLES;
  p.attributes["POSITION"] = add_accessor(m, arm_positions(), TINYGLTF_COMPONENT_TYPE_FLOAT,
                                          TINYGLTF_TYPE_VEC3, 3, TINYGLTF_TARGET_ARRAY_BUFFER);
  // glTF requires bounds on POSITION. They go on the last accessor, so they must be set before
  // NORMAL is added.
  m.accessors.back().minValues = {-HALF, 0.0, -HALF};
  m.accessors.back().maxValues = {HALF, RINGS - 1.0, HALF};
  p.attributes["NORMAL"] = add_accessor(m, normals, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, 3,
                                        TINYGLTF_TARGET_ARRAY_BUFFER);
  p.attributes["TEXCOORD_0"] = add_accessor(m, uvs, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC2, 2,
                                            TINYGLTF_TARGET_ARRAY_BUFFER);
  p.attributes["JOINTS_0"] = add_accessor(m, joints, TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE,
                                          TINYGLTF_TYPE_VEC4, 4, TINYGLTF_TARGET_ARRAY_BUFFER);
  p.attributes["WEIGHTS_0"] = add_accessor(m, weights, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC4, 4,
                                           TINYGLTF_TARGET_ARRAY_BUFFER);
  p.attributes["_TRIM"] = add_accessor(m, arm_trim(), TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_SCALAR, 1,
                                       TINYGLTF_TARGET_ARRAY_BUFFER);
  p.indices = add_accessor(m, arm_indices(), TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, TINYGLTF_TYPE_SCALAR, 1,
                           TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER);
  p.material = 0;

  tinygltf::Mesh mesh;
  mesh.name = "ArmMesh";
  mesh.primitives.push_back(p);
  mesh.extras = tinygltf::Value(tinygltf::Value::Object{{"kind", tinygltf::Value(std::string("arm"))}});
  m.meshes.push_back(mesh);

  tinygltf::Material material;
  material.name = "Sleeve";
  material.pbrMetallicRoughness.baseColorFactor = {0.8, 0.2, 0.2, 1.0};
  material.pbrMetallicRoughness.metallicFactor = 0.0;
  material.pbrMetallicRoughness.roughnessFactor = 0.6;
  material.doubleSided = true;
  // Without image bytes the model has no image or texture and the material keeps its plain colour.
  // The image view takes target 0 because it holds neither vertices nor indices.
  if (!options.albedo_image.empty()) {
    tinygltf::Image image;
    image.name = "sleeve";
    image.mimeType = options.albedo_mime;
    image.bufferView = add_view(m, options.albedo_image.data(), options.albedo_image.size(), 0);
    m.images.push_back(image);
    tinygltf::Texture texture;
    texture.source = 0;
    m.textures.push_back(texture);
    material.pbrMetallicRoughness.baseColorTexture.index = 0;
  }
  m.materials.push_back(material);

  // The returned pointer is good only until the next call, since push_back may move the nodes; use
  // it at once.
  const auto node = [&](std::string name) {
    tinygltf::Node n;
    n.name = std::move(name);
    m.nodes.push_back(n);
    return &m.nodes.back();
  };
  // The children are nodes added below, so their order must stay: 1 Arm, 2 Shoulder, 4 and 5 the
  // Twins, 6 the last. Elbow, 3, hangs under Shoulder instead.
  node("Armature")->children = {1, 2, 4, 5, 6};
  m.nodes[0].extras = tinygltf::Value(tinygltf::Value::Object{
      {"rig", tinygltf::Value(std::string("arm"))},
      {"bones", tinygltf::Value(2)},
  });
  node("Arm");
  m.nodes[1].mesh = 0;
  m.nodes[1].skin = 0;
  m.nodes[1].extras = tinygltf::Value(tinygltf::Value::Object{
      {"bone", tinygltf::Value(std::string("Head"))},
      {"hideMask", tinygltf::Value(std::string("AAE="))},
      {"hideMaskN", tinygltf::Value(16)},
  });
  node("Shoulder")->children = {3};
  node("Elbow")->translation = {0.0, 1.0, 0.0};
  // Two nodes with one name, then a name with a slash and a colon: hard cases for code that finds
  // nodes by name or builds paths from names.
  node("Twin");
  node("Twin");
  node("odd/name:1");

  tinygltf::Skin skin;
  skin.name = "ArmSkin";
  skin.joints = {2, 3};
  skin.skeleton = 2;
  // Two 4x4 matrices stored by column. Steps of 5 walk the diagonal (0, 5, 10, 15), and element 13
  // is the y of the translation.
  std::vector<float> inverse_binds(32, 0.0f);
  for (int j = 0; j < 2; ++j)
    for (int d = 0; d < 4; ++d)
      inverse_binds[j * 16 + d * 5] = 1.0f;
  inverse_binds[16 + 13] = -1.0f;  // the Elbow's rest is 1 m up: its inverse moves 1 m down
  skin.inverseBindMatrices =
      add_accessor(m, inverse_binds, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_MAT4, 16);
  m.skins.push_back(skin);

  add_clip(m, "wave", 3, "rotation", "LINEAR", {0.0f, 0.5f, 1.0f},
           as_floats(quat_z(0), quat_z(90), quat_z(0)));
  // One animation with two channels of different length and interpolation: the rotation ends at 1
  // s, the translation at 2 s.
  tinygltf::Animation lift;
  add_clip(m, "lift", 2, "rotation", "STEP", {0.0f, 1.0f}, as_floats(quat_z(0), quat_z(45)), &lift);
  add_clip(m, "lift", 2, "translation", "LINEAR", {0.0f, 2.0f}, {0.0f, 0.0f, 0.0f, 0.2f, 0.0f, 0.0f}, &lift);
  m.animations.push_back(lift);

  tinygltf::Scene scene;
  scene.name = "Scene";
  scene.nodes = {0};
  m.scenes.push_back(scene);
  m.defaultScene = 0;
  return m;
}

std::vector<uint8_t> write_glb(const tinygltf::Model& model) {
  tinygltf::TinyGLTF writer;
  std::ostringstream out;
  // The two flags ask for compact JSON and for the binary container.
  writer.WriteGltfSceneToStream(&model, out, false, true);
  const std::string bytes = out.str();
  return {bytes.begin(), bytes.end()};
}

// Expects a well-formed GLB with its JSON chunk first; sizes are taken as given and chunk types
// are not looked at. The header takes 12 bytes and each chunk head 8, so the JSON starts at 20.
// With no second chunk bin stays empty; otherwise it includes any padding.
GlbParts split_glb(std::span<const uint8_t> glb) {
  GlbParts parts;
  const uint32_t json_size = read_u32(glb.data() + 12);
  parts.json = Json::parse(glb.begin() + 20, glb.begin() + 20 + json_size);
  const std::size_t bin_at = 20 + json_size;
  if (bin_at + 8 <= glb.size()) {
    const uint32_t bin_size = read_u32(glb.data() + bin_at);
    parts.bin.assign(glb.begin() + static_cast<long>(bin_at) + 8,
                     glb.begin() + static_cast<long>(bin_at + 8 + bin_size));
  }
  return parts;
}

std::vector<uint8_t> join_glb(const Json& json, std::span<const uint8_t> bin) {
  return join_glb_text(json.dump(), bin);
}

// Takes the text as it is, without parsing it, so a test can also pack JSON that is malformed.
// Spaces pad the text because they leave JSON valid; zeros pad the binary.
std::vector<uint8_t> join_glb_text(std::string text, std::span<const uint8_t> bin) {
  while (text.size() % 4)
    text.push_back(' ');
  std::vector<uint8_t> bin_padded(bin.begin(), bin.end());
  while (bin_padded.size() % 4)
    bin_padded.push_back(0);
  std::vector<uint8_t> out;
  put_u32(out, 0x46546C67);
  put_u32(out, 2);
  // The total counts padded sizes: 10 bytes of text and 5 of binary become 12 and 8, so 12 + 8 +
  // 12 + 8 + 8 = 48.
  const std::size_t total = 12 + 8 + text.size() + (bin_padded.empty() ? 0 : 8 + bin_padded.size());
  put_u32(out, static_cast<uint32_t>(total));
  put_u32(out, static_cast<uint32_t>(text.size()));
  put_u32(out, 0x4E4F534A);
  out.insert(out.end(), text.begin(), text.end());
  // An empty binary gets no chunk at all, which split_glb reads back as an empty bin.
  if (!bin_padded.empty()) {
    put_u32(out, static_cast<uint32_t>(bin_padded.size()));
    put_u32(out, 0x004E4942);
    out.insert(out.end(), bin_padded.begin(), bin_padded.end());
  }
  return out;
}

}  // namespace qv::io::test
