#include "engine/io/gltf_document.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <new>

#include <fmt/format.h>

namespace qv::io {

namespace {

constexpr uint32_t GLB_MAGIC = 0x46546C67;  // "glTF"
constexpr uint32_t CHUNK_JSON = 0x4E4F534A;
constexpr uint32_t CHUNK_BIN = 0x004E4942;
constexpr uint64_t MAX_STRIDE = 252;

uint32_t read_u32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

const Json& null_json() {
  static const Json null;
  return null;
}

// An optional non-negative integer member; an error when present and anything else.
Result<uint64_t> unsigned_member(const Json& object, const char* key, uint64_t fallback,
                                 std::string_view where) {
  auto it = object.find(key);
  if (it == object.end()) return fallback;
  if (!it->is_number_unsigned()) return fail(fmt::format("gltf: {} has a bad {}", where, key));
  return it->get<uint64_t>();
}

// An optional index member: absent gives -1; present, it must lie in 0 .. size - 1.
Result<int> index_member(const Json& object, const char* key, std::size_t size, std::string_view where) {
  auto it = object.find(key);
  if (it == object.end()) return -1;
  if (!it->is_number_unsigned() || it->get<uint64_t>() >= size)
    return fail(fmt::format("gltf: {} has a bad {}", where, key));
  return static_cast<int>(it->get<uint64_t>());
}

std::size_t array_size(const Json& root, const char* key) {
  auto it = root.find(key);
  return it != root.end() && it->is_array() ? it->size() : 0;
}

bool is_embedded_uri(const Json& object) {
  auto it = object.find("uri");
  if (it == object.end()) return true;
  return it->is_string() && it->get_ref<const std::string&>().starts_with("data:");
}

int component_size(int type) {
  switch (type) {
    case TINYGLTF_COMPONENT_TYPE_BYTE:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
      return 1;
    case TINYGLTF_COMPONENT_TYPE_SHORT:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
      return 2;
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
    case TINYGLTF_COMPONENT_TYPE_FLOAT:
      return 4;
    default:
      return 0;
  }
}

int component_count(int type) {
  switch (type) {
    case TINYGLTF_TYPE_SCALAR:
      return 1;
    case TINYGLTF_TYPE_VEC2:
      return 2;
    case TINYGLTF_TYPE_VEC3:
      return 3;
    case TINYGLTF_TYPE_VEC4:
    case TINYGLTF_TYPE_MAT2:
      return 4;
    case TINYGLTF_TYPE_MAT3:
      return 9;
    case TINYGLTF_TYPE_MAT4:
      return 16;
    default:
      return 0;
  }
}

// -1 (none) or an index into an array of `size`.
bool index_or_none(int index, std::size_t size) {
  return index >= -1 && (index < 0 || static_cast<std::size_t>(index) < size);
}

bool is_matrix(int type) {
  return type == TINYGLTF_TYPE_MAT2 || type == TINYGLTF_TYPE_MAT3 || type == TINYGLTF_TYPE_MAT4;
}

float component_as_float(const uint8_t* p, int type, bool normalized) {
  switch (type) {
    case TINYGLTF_COMPONENT_TYPE_FLOAT: {
      float v;
      std::memcpy(&v, p, 4);
      return v;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
      return normalized ? p[0] / 255.0f : float(p[0]);
    case TINYGLTF_COMPONENT_TYPE_BYTE: {
      const auto v = static_cast<int8_t>(p[0]);
      return normalized ? std::max(v / 127.0f, -1.0f) : float(v);
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
      uint16_t v;
      std::memcpy(&v, p, 2);
      return normalized ? v / 65535.0f : float(v);
    }
    case TINYGLTF_COMPONENT_TYPE_SHORT: {
      int16_t v;
      std::memcpy(&v, p, 2);
      return normalized ? std::max(v / 32767.0f, -1.0f) : float(v);
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: {
      uint32_t v;
      std::memcpy(&v, p, 4);
      return float(v);
    }
    default:
      return 0.0f;
  }
}

uint32_t component_as_uint(const uint8_t* p, int type) {
  switch (type) {
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
    case TINYGLTF_COMPONENT_TYPE_BYTE:
      return p[0];
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
    case TINYGLTF_COMPONENT_TYPE_SHORT: {
      uint16_t v;
      std::memcpy(&v, p, 2);
      return v;
    }
    default: {
      uint32_t v;
      std::memcpy(&v, p, 4);
      return v;
    }
  }
}

// tinygltf reads images itself as it parses; this keeps their bytes undecoded (decoding, and its size caps,
// belong to whoever makes textures). Images in a buffer view stay there; those in a data URI are kept.
bool keep_image_bytes(tinygltf::Image* image, const int, std::string*, std::string*, int, int,
                      const unsigned char* bytes, int size, void*) {
  if (image->bufferView < 0 && size > 0) image->image.assign(bytes, bytes + size);
  return true;
}

// Every file access is refused: only what the .glb holds is read.
bool no_file_exists(const std::string&, void*) {
  return false;
}
std::string no_expand(const std::string& path, void*) {
  return path;
}
bool no_read(std::vector<unsigned char>*, std::string* err, const std::string&, void*) {
  if (err) *err += "gltf: files outside the document are not read\n";
  return false;
}
bool no_write(std::string* err, const std::string&, const std::vector<unsigned char>&, void*) {
  if (err) *err += "gltf: no files are written\n";
  return false;
}

// The container and the checks that must hold before tinygltf reads any byte range: tinygltf trusts buffer
// views when it hands image bytes to the loader above.
struct Container {
  std::span<const uint8_t> json;
  std::span<const uint8_t> bin;
  bool has_bin = false;
};

Result<Container> read_container(std::span<const uint8_t> bytes, const GltfLimits& limits) {
  if (bytes.size() > limits.max_bytes)
    return fail(
        fmt::format("gltf: the file has {} bytes, over the cap of {}", bytes.size(), limits.max_bytes));
  if (bytes.size() < 20) return fail("gltf: too short for a glTF binary");
  if (read_u32(bytes.data()) != GLB_MAGIC) return fail("gltf: not a glTF binary");
  if (read_u32(bytes.data() + 4) != 2) return fail("gltf: not glTF version 2");
  const uint64_t length = read_u32(bytes.data() + 8);
  if (length > bytes.size() || length < 20) return fail("gltf: the header's length does not fit the file");
  Container out;
  uint64_t at = 12;
  const uint64_t json_size = read_u32(bytes.data() + at);
  if (read_u32(bytes.data() + at + 4) != CHUNK_JSON) return fail("gltf: the first chunk is not JSON");
  if (json_size == 0 || at + 8 + json_size > length)
    return fail("gltf: the JSON chunk does not fit the file");
  out.json = bytes.subspan(at + 8, json_size);
  at += 8 + json_size;
  if (at + 8 <= length) {
    const uint64_t bin_size = read_u32(bytes.data() + at);
    if (read_u32(bytes.data() + at + 4) == CHUNK_BIN) {
      if (at + 8 + bin_size > length) return fail("gltf: the BIN chunk does not fit the file");
      out.bin = bytes.subspan(at + 8, bin_size);
      out.has_bin = true;
    }
  }
  return out;
}

Result<Json> parse_json(std::span<const uint8_t> text, int max_depth) {
  bool too_deep = false;
  Json::parser_callback_t watch = [&](int depth, nlohmann::detail::parse_event_t, Json&) {
    if (depth > max_depth) too_deep = true;
    return true;
  };
  Json json = Json::parse(text.begin(), text.end(), watch, /*allow_exceptions=*/false);
  if (json.is_discarded() || !json.is_object()) return fail("gltf: the JSON chunk is not a JSON object");
  if (too_deep) return fail(fmt::format("gltf: the JSON nests deeper than {}", max_depth));
  return json;
}

Result<void> check_json_ranges(const Json& root, const Container& container, const GltfLimits& limits) {
  const auto member = [&](const char* key) -> const Json& {
    auto it = root.find(key);
    return it != root.end() && it->is_array() ? *it : null_json();
  };
  std::vector<uint64_t> buffer_sizes;
  uint64_t total = 0;
  const Json& buffers = member("buffers");
  for (std::size_t i = 0; i < buffers.size(); ++i) {
    const Json& b = buffers[i];
    const std::string where = fmt::format("buffer {}", i);
    if (!b.is_object()) return fail("gltf: " + where + " is not an object");
    if (!is_embedded_uri(b))
      return fail("gltf: " + where + " points outside the file; only embedded data is read");
    auto size = unsigned_member(b, "byteLength", 0, where);
    if (!size) return std::unexpected(size.error());
    if (*size == 0) return fail("gltf: " + where + " is empty");
    if (!b.contains("uri")) {
      if (i != 0 || !container.has_bin) return fail("gltf: " + where + " has no data");
      if (*size > container.bin.size()) return fail("gltf: " + where + " is longer than the BIN chunk");
    }
    total += *size;
    if (total > limits.max_bytes) return fail("gltf: the buffers are over the size cap");
    buffer_sizes.push_back(*size);
  }
  const Json& views = member("bufferViews");
  for (std::size_t i = 0; i < views.size(); ++i) {
    const Json& v = views[i];
    const std::string where = fmt::format("buffer view {}", i);
    if (!v.is_object()) return fail("gltf: " + where + " is not an object");
    auto buffer = index_member(v, "buffer", buffer_sizes.size(), where);
    if (!buffer) return std::unexpected(buffer.error());
    if (*buffer < 0) return fail("gltf: " + where + " names no buffer");
    auto offset = unsigned_member(v, "byteOffset", 0, where);
    auto length = unsigned_member(v, "byteLength", 0, where);
    auto stride = unsigned_member(v, "byteStride", 0, where);
    if (!offset || !length || !stride) return fail("gltf: " + where + " has a bad offset, length or stride");
    const uint64_t size = buffer_sizes[static_cast<std::size_t>(*buffer)];
    if (*offset > size || *length > size - *offset) return fail("gltf: " + where + " leaves its buffer");
    if (v.contains("byteStride") && (*stride < 4 || *stride > MAX_STRIDE))
      return fail("gltf: " + where + " has a stride outside 4..252");
  }
  const Json& images = member("images");
  for (std::size_t i = 0; i < images.size(); ++i) {
    const Json& image = images[i];
    const std::string where = fmt::format("image {}", i);
    if (!image.is_object()) return fail("gltf: " + where + " is not an object");
    if (!is_embedded_uri(image))
      return fail("gltf: " + where + " points outside the file; only embedded data is read");
    auto view = index_member(image, "bufferView", views.size(), where);
    if (!view) return std::unexpected(view.error());
  }
  const Json& accessors = member("accessors");
  for (std::size_t i = 0; i < accessors.size(); ++i) {
    const Json& a = accessors[i];
    const std::string where = fmt::format("accessor {}", i);
    if (!a.is_object()) return fail("gltf: " + where + " is not an object");
    auto count = unsigned_member(a, "count", 0, where);
    auto offset = unsigned_member(a, "byteOffset", 0, where);
    if (!count || !offset) return fail("gltf: " + where + " has a bad count or offset");
    if (!a.contains("bufferView")) return fail("gltf: " + where + " has no buffer view");
    if (a.contains("sparse")) return fail("gltf: " + where + " is sparse, which is not read");
  }
  return {};
}

}  // namespace

Result<GltfDocument> GltfDocument::parse(std::span<const uint8_t> bytes, const GltfLimits& limits) {
  try {
    auto container = read_container(bytes, limits);
    if (!container) return std::unexpected(container.error());
    auto json = parse_json(container->json, limits.max_json_depth);
    if (!json) return std::unexpected(json.error());
    if (auto ranges = check_json_ranges(*json, *container, limits); !ranges)
      return std::unexpected(ranges.error());

    GltfDocument doc;
    doc._json = std::make_unique<Json>(std::move(*json));
    doc._model = std::make_unique<tinygltf::Model>();
    tinygltf::TinyGLTF loader;
    loader.SetImageLoader(keep_image_bytes, nullptr);
    loader.SetFsCallbacks({no_file_exists, no_expand, no_read, no_write, nullptr});
    std::string err, warn;
    const auto length = static_cast<unsigned>(read_u32(bytes.data() + 8));
    if (!loader.LoadBinaryFromMemory(doc._model.get(), &err, &warn, bytes.data(), length, "")) {
      while (!err.empty() && (err.back() == '\n' || err.back() == ' '))
        err.pop_back();
      return fail("gltf: " + (err.empty() ? std::string("unreadable") : err));
    }
    if (auto checked = doc.check(limits); !checked) return std::unexpected(checked.error());
    return doc;
  } catch (const std::bad_alloc&) {
    return fail("gltf: out of memory while reading");
  } catch (const std::exception& e) {
    return fail(fmt::format("gltf: unreadable ({})", e.what()));
  }
}

Result<void> GltfDocument::check(const GltfLimits& limits) {
  const tinygltf::Model& m = *_model;
  // tinygltf reads the same JSON; the counts must agree, or an index proven against one would miss the other.
  if (m.buffers.size() != array_size(*_json, "buffers") ||
      m.bufferViews.size() != array_size(*_json, "bufferViews") ||
      m.accessors.size() != array_size(*_json, "accessors") ||
      m.nodes.size() != array_size(*_json, "nodes") || m.meshes.size() != array_size(*_json, "meshes"))
    return fail("gltf: the document's arrays are malformed");
  for (std::size_t i = 0; i < m.buffers.size(); ++i) {
    auto declared = (*_json)["buffers"][i]["byteLength"].get<uint64_t>();
    if (m.buffers[i].data.size() < declared) return fail(fmt::format("gltf: buffer {} is short", i));
  }
  if (auto r = check_accessors(); !r) return r;
  if (auto r = check_nodes(limits); !r) return r;
  if (auto r = check_meshes(limits); !r) return r;
  return check_animations_and_materials();
}

Result<void> GltfDocument::check_accessors() {
  const tinygltf::Model& m = *_model;
  _accessors.reserve(m.accessors.size());
  for (std::size_t i = 0; i < m.accessors.size(); ++i) {
    const tinygltf::Accessor& a = m.accessors[i];
    const std::string where = fmt::format("accessor {}", i);
    const int size = component_size(a.componentType);
    const int components = component_count(a.type);
    if (size == 0 || components == 0) return fail("gltf: " + where + " has an unknown type");
    if (is_matrix(a.type) && a.componentType != TINYGLTF_COMPONENT_TYPE_FLOAT)
      return fail("gltf: " + where + " is a matrix of integers, which is not read");
    if (a.bufferView < 0 || static_cast<std::size_t>(a.bufferView) >= m.bufferViews.size())
      return fail("gltf: " + where + " has a bad buffer view");
    const tinygltf::BufferView& view = m.bufferViews[static_cast<std::size_t>(a.bufferView)];
    const uint64_t element = uint64_t(size) * components;
    const uint64_t stride = view.byteStride ? view.byteStride : element;
    if (stride < element) return fail("gltf: " + where + " has elements wider than their stride");
    const uint64_t count = a.count;
    const uint64_t offset = a.byteOffset;
    // In 64 bits and without overflow: count is at most the view's length (each element takes a byte), and
    // the view is proven inside its buffer.
    if (offset > view.byteLength) return fail("gltf: " + where + " starts past its buffer view");
    if (count > 0) {
      if (count > view.byteLength || (count - 1) * stride + element > view.byteLength - offset)
        return fail("gltf: " + where + " leaves its buffer view");
    }
    const uint64_t absolute = view.byteOffset + offset;
    const auto& data = m.buffers[static_cast<std::size_t>(view.buffer)].data;
    if (count > 0 && absolute + (count - 1) * stride + element > data.size())
      return fail("gltf: " + where + " leaves its buffer");
    _accessors.push_back({.buffer = view.buffer,
                          .offset = absolute,
                          .count = count,
                          .stride = static_cast<uint32_t>(stride),
                          .element_size = static_cast<uint32_t>(element),
                          .components = components,
                          .component_type = a.componentType,
                          .normalized = a.normalized});
  }
  return {};
}

Result<void> GltfDocument::check_nodes(const GltfLimits& limits) {
  const tinygltf::Model& m = *_model;
  const std::size_t n = m.nodes.size();
  _parents.assign(n, -1);
  for (std::size_t i = 0; i < n; ++i) {
    const tinygltf::Node& node = m.nodes[i];
    if (!index_or_none(node.mesh, m.meshes.size()) || !index_or_none(node.skin, m.skins.size()) ||
        !index_or_none(node.camera, m.cameras.size()))
      return fail(fmt::format("gltf: node {} names a missing mesh, skin or camera", i));
    for (int child : node.children) {
      if (child < 0 || static_cast<std::size_t>(child) >= n)
        return fail(fmt::format("gltf: node {} has a bad child", i));
      if (_parents[static_cast<std::size_t>(child)] != -1 || static_cast<std::size_t>(child) == i)
        return fail(fmt::format("gltf: node {} has two parents", child));
      _parents[static_cast<std::size_t>(child)] = static_cast<int>(i);
    }
    if (!node.matrix.empty() && node.matrix.size() != 16)
      return fail(fmt::format("gltf: node {} has a bad matrix", i));
    if ((!node.translation.empty() && node.translation.size() != 3) ||
        (!node.rotation.empty() && node.rotation.size() != 4) ||
        (!node.scale.empty() && node.scale.size() != 3))
      return fail(fmt::format("gltf: node {} has a bad transform", i));
  }
  // One parent each still allows a ring; walking up from every node must reach a root within n steps.
  std::vector<uint8_t> state(n, 0);  // 0 unseen, 1 on the current walk, 2 proven to reach a root
  for (std::size_t i = 0; i < n; ++i) {
    std::size_t at = i;
    std::vector<std::size_t> walk;
    while (state[at] == 0) {
      state[at] = 1;
      walk.push_back(at);
      if (_parents[at] < 0) break;
      at = static_cast<std::size_t>(_parents[at]);
    }
    if (state[at] == 1 && _parents[at] >= 0) return fail("gltf: the nodes form a cycle");
    for (std::size_t w : walk)
      state[w] = 2;
  }
  for (std::size_t s = 0; s < m.scenes.size(); ++s)
    for (int root : m.scenes[s].nodes)
      if (root < 0 || static_cast<std::size_t>(root) >= n || _parents[static_cast<std::size_t>(root)] != -1)
        return fail(fmt::format("gltf: scene {} has a bad root", s));
  if (!index_or_none(m.defaultScene, m.scenes.size())) return fail("gltf: the default scene is missing");
  for (std::size_t s = 0; s < m.skins.size(); ++s) {
    const tinygltf::Skin& skin = m.skins[s];
    if (static_cast<int>(skin.joints.size()) > limits.max_bones)
      return fail(fmt::format("gltf: skin {} has {} bones, over the cap of {}", s, skin.joints.size(),
                              limits.max_bones));
    for (int joint : skin.joints)
      if (joint < 0 || static_cast<std::size_t>(joint) >= n)
        return fail(fmt::format("gltf: skin {} has a bad joint", s));
    if (!index_or_none(skin.skeleton, n)) return fail(fmt::format("gltf: skin {} has a bad skeleton", s));
    if (skin.inverseBindMatrices >= 0) {
      if (static_cast<std::size_t>(skin.inverseBindMatrices) >= _accessors.size())
        return fail(fmt::format("gltf: skin {} has bad bind matrices", s));
      const auto& layout = _accessors[static_cast<std::size_t>(skin.inverseBindMatrices)];
      if (layout.components != 16 || layout.component_type != TINYGLTF_COMPONENT_TYPE_FLOAT ||
          layout.count < skin.joints.size())
        return fail(fmt::format("gltf: skin {} has bad bind matrices", s));
    }
  }
  return {};
}

Result<void> GltfDocument::check_meshes(const GltfLimits& limits) {
  const tinygltf::Model& m = *_model;
  const auto valid = [&](int accessor) {
    return accessor >= 0 && static_cast<std::size_t>(accessor) < _accessors.size();
  };
  // The largest joint a skinned use of each mesh may name: the smallest skin it is drawn with.
  std::vector<std::size_t> joint_cap(m.meshes.size(), std::numeric_limits<std::size_t>::max());
  for (const tinygltf::Node& node : m.nodes)
    if (node.mesh >= 0 && node.skin >= 0)
      joint_cap[static_cast<std::size_t>(node.mesh)] =
          std::min(joint_cap[static_cast<std::size_t>(node.mesh)],
                   m.skins[static_cast<std::size_t>(node.skin)].joints.size());

  for (std::size_t mi = 0; mi < m.meshes.size(); ++mi) {
    const auto& primitives = m.meshes[mi].primitives;
    for (std::size_t pi = 0; pi < primitives.size(); ++pi) {
      const tinygltf::Primitive& p = primitives[pi];
      const std::string where = fmt::format("mesh {} primitive {}", mi, pi);
      auto position = p.attributes.find("POSITION");
      if (position == p.attributes.end() || !valid(position->second))
        return fail("gltf: " + where + " has no positions");
      const auto& positions = _accessors[static_cast<std::size_t>(position->second)];
      if (positions.components != 3 || positions.component_type != TINYGLTF_COMPONENT_TYPE_FLOAT)
        return fail("gltf: " + where + " has positions that are not three floats");
      const uint64_t vertices = positions.count;
      for (const auto& [name, accessor] : p.attributes) {
        if (!valid(accessor))
          return fail(fmt::format("gltf: {} attribute {} has a bad accessor", where, name));
        if (_accessors[static_cast<std::size_t>(accessor)].count != vertices)
          return fail(fmt::format("gltf: {} attribute {} does not have one value per vertex", where, name));
      }
      if (p.attributes.contains("JOINTS_1") || p.attributes.contains("WEIGHTS_1"))
        return fail("gltf: " + where +
                    " has more than 4 bone influences per vertex, which the shaders do not hold");
      auto joints = p.attributes.find("JOINTS_0");
      if (joints != p.attributes.end()) {
        if (vertices > static_cast<uint64_t>(limits.max_skinned_vertices))
          return fail(fmt::format("gltf: {} has {} skinned vertices, over the cap of {}", where, vertices,
                                  limits.max_skinned_vertices));
        const auto& layout = _accessors[static_cast<std::size_t>(joints->second)];
        if (layout.components != 4 || (layout.component_type != TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE &&
                                       layout.component_type != TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT))
          return fail("gltf: " + where + " has joints that are not four unsigned integers");
        auto weights = p.attributes.find("WEIGHTS_0");
        if (weights == p.attributes.end() ||
            _accessors[static_cast<std::size_t>(weights->second)].components != 4)
          return fail("gltf: " + where + " has joints without four weights");
        if (joint_cap[mi] != std::numeric_limits<std::size_t>::max() && vertices > 0) {
          auto top = max_uint(joints->second);
          if (!top) return std::unexpected(top.error());
          if (*top >= joint_cap[mi]) return fail("gltf: " + where + " names a joint its skin does not have");
        }
      }
      if (p.indices != -1) {
        if (!valid(p.indices)) return fail("gltf: " + where + " has a bad index accessor");
        const auto& layout = _accessors[static_cast<std::size_t>(p.indices)];
        if (layout.components != 1 || layout.component_type == TINYGLTF_COMPONENT_TYPE_FLOAT ||
            layout.component_type == TINYGLTF_COMPONENT_TYPE_BYTE ||
            layout.component_type == TINYGLTF_COMPONENT_TYPE_SHORT)
          return fail("gltf: " + where + " has indices that are not unsigned integers");
        if (layout.count > 0) {
          auto top = max_uint(p.indices);
          if (!top) return std::unexpected(top.error());
          if (*top >= vertices)
            return fail(fmt::format("gltf: {} has index {} past its {} vertices", where, *top, vertices));
        }
      }
      if (vertices > std::numeric_limits<uint32_t>::max())
        return fail("gltf: " + where + " has too many vertices");
    }
  }
  return {};
}

Result<void> GltfDocument::check_animations_and_materials() {
  const tinygltf::Model& m = *_model;
  const auto scalar_floats = [&](int accessor) {
    if (accessor < 0 || static_cast<std::size_t>(accessor) >= _accessors.size()) return false;
    const auto& l = _accessors[static_cast<std::size_t>(accessor)];
    return l.components == 1 && l.component_type == TINYGLTF_COMPONENT_TYPE_FLOAT;
  };
  for (std::size_t ai = 0; ai < m.animations.size(); ++ai) {
    const tinygltf::Animation& anim = m.animations[ai];
    const std::string where = fmt::format("animation {}", ai);
    for (const tinygltf::AnimationSampler& s : anim.samplers) {
      if (!scalar_floats(s.input) || s.output < 0 || static_cast<std::size_t>(s.output) >= _accessors.size())
        return fail("gltf: " + where + " has a sampler with bad accessors");
      auto times = read_floats(s.input);
      if (!times) return std::unexpected(times.error());
      for (std::size_t k = 0; k < times->size(); ++k)
        if (!std::isfinite((*times)[k]) || (k > 0 && (*times)[k] < (*times)[k - 1]))
          return fail("gltf: " + where + " has times that are not finite and rising");
    }
    for (const tinygltf::AnimationChannel& c : anim.channels) {
      if (c.sampler < 0 || static_cast<std::size_t>(c.sampler) >= anim.samplers.size() ||
          !index_or_none(c.target_node, m.nodes.size()))
        return fail("gltf: " + where + " has a channel with a bad sampler or node");
      if (c.target_path == "weights") continue;  // morph weights are not played
      const tinygltf::AnimationSampler& s = anim.samplers[static_cast<std::size_t>(c.sampler)];
      const auto& out = _accessors[static_cast<std::size_t>(s.output)];
      const uint64_t keys = _accessors[static_cast<std::size_t>(s.input)].count;
      const uint64_t per_key = s.interpolation == "CUBICSPLINE" ? 3 : 1;
      const int width = c.target_path == "rotation" ? 4 : 3;
      if (out.components != width || out.component_type != TINYGLTF_COMPONENT_TYPE_FLOAT ||
          out.count != keys * per_key)
        return fail("gltf: " + where + " has a channel whose values do not fit its path and times");
    }
  }
  for (std::size_t t = 0; t < m.textures.size(); ++t)
    if (!index_or_none(m.textures[t].source, m.images.size()) ||
        !index_or_none(m.textures[t].sampler, m.samplers.size()))
      return fail(fmt::format("gltf: texture {} names a missing image or sampler", t));
  const auto texture_ok = [&](int index) { return index_or_none(index, m.textures.size()); };
  for (std::size_t i = 0; i < m.materials.size(); ++i) {
    const tinygltf::Material& mat = m.materials[i];
    if (!texture_ok(mat.pbrMetallicRoughness.baseColorTexture.index) ||
        !texture_ok(mat.pbrMetallicRoughness.metallicRoughnessTexture.index) ||
        !texture_ok(mat.normalTexture.index) || !texture_ok(mat.occlusionTexture.index) ||
        !texture_ok(mat.emissiveTexture.index))
      return fail(fmt::format("gltf: material {} names a missing texture", i));
  }
  for (std::size_t mi = 0; mi < m.meshes.size(); ++mi)
    for (const tinygltf::Primitive& p : m.meshes[mi].primitives)
      if (!index_or_none(p.material, m.materials.size()))
        return fail(fmt::format("gltf: mesh {} names a missing material", mi));
  return {};
}

std::span<const uint8_t> GltfDocument::buffer(int index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= _model->buffers.size()) return {};
  return _model->buffers[static_cast<std::size_t>(index)].data;
}

Result<GltfAccessorLayout> GltfDocument::accessor_layout(int index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= _accessors.size())
    return fail(fmt::format("gltf: no accessor {}", index));
  return _accessors[static_cast<std::size_t>(index)];
}

Result<std::vector<float>> GltfDocument::read_floats(int accessor) const {
  auto layout = accessor_layout(accessor);
  if (!layout) return std::unexpected(layout.error());
  const uint8_t* base = buffer(layout->buffer).data() + layout->offset;
  const int size = component_size(layout->component_type);
  std::vector<float> out(layout->count * layout->components);
  float* to = out.data();
  if (layout->component_type == TINYGLTF_COMPONENT_TYPE_FLOAT && layout->stride == layout->element_size) {
    if (!out.empty()) std::memcpy(to, base, out.size() * sizeof(float));
    return out;
  }
  for (uint64_t i = 0; i < layout->count; ++i) {
    const uint8_t* element = base + i * layout->stride;
    for (int c = 0; c < layout->components; ++c)
      *to++ = component_as_float(element + c * size, layout->component_type, layout->normalized);
  }
  return out;
}

Result<std::vector<uint32_t>> GltfDocument::read_uints(int accessor) const {
  auto layout = accessor_layout(accessor);
  if (!layout) return std::unexpected(layout.error());
  if (layout->component_type == TINYGLTF_COMPONENT_TYPE_FLOAT)
    return fail(fmt::format("gltf: accessor {} holds floats, not integers", accessor));
  const uint8_t* base = buffer(layout->buffer).data() + layout->offset;
  const int size = component_size(layout->component_type);
  std::vector<uint32_t> out(layout->count * layout->components);
  uint32_t* to = out.data();
  for (uint64_t i = 0; i < layout->count; ++i) {
    const uint8_t* element = base + i * layout->stride;
    for (int c = 0; c < layout->components; ++c)
      *to++ = component_as_uint(element + c * size, layout->component_type);
  }
  return out;
}

Result<uint32_t> GltfDocument::max_uint(int accessor) const {
  auto layout = accessor_layout(accessor);
  if (!layout) return std::unexpected(layout.error());
  const uint8_t* base = buffer(layout->buffer).data() + layout->offset;
  const int size = component_size(layout->component_type);
  uint32_t top = 0;
  for (uint64_t i = 0; i < layout->count; ++i) {
    const uint8_t* element = base + i * layout->stride;
    for (int c = 0; c < layout->components; ++c)
      top = std::max(top, component_as_uint(element + c * size, layout->component_type));
  }
  return top;
}

Result<uint32_t> GltfDocument::vertex_count(int mesh, int primitive) const {
  const int accessor = attribute_accessor(mesh, primitive, "POSITION");
  if (accessor < 0) return fail(fmt::format("gltf: no mesh {} primitive {}", mesh, primitive));
  return static_cast<uint32_t>(_accessors[static_cast<std::size_t>(accessor)].count);
}

Result<std::vector<uint32_t>> GltfDocument::read_indices(int mesh, int primitive) const {
  auto vertices = vertex_count(mesh, primitive);
  if (!vertices) return std::unexpected(vertices.error());
  const tinygltf::Primitive& p =
      _model->meshes[static_cast<std::size_t>(mesh)].primitives[static_cast<std::size_t>(primitive)];
  if (p.indices >= 0) return read_uints(p.indices);
  std::vector<uint32_t> out(*vertices);
  for (uint32_t i = 0; i < *vertices; ++i)
    out[i] = i;
  return out;
}

int GltfDocument::attribute_accessor(int mesh, int primitive, std::string_view name) const {
  if (mesh < 0 || static_cast<std::size_t>(mesh) >= _model->meshes.size()) return -1;
  const auto& primitives = _model->meshes[static_cast<std::size_t>(mesh)].primitives;
  if (primitive < 0 || static_cast<std::size_t>(primitive) >= primitives.size()) return -1;
  const auto& attributes = primitives[static_cast<std::size_t>(primitive)].attributes;
  auto it = attributes.find(std::string(name));
  return it == attributes.end() ? -1 : it->second;
}

const Json& GltfDocument::node_extras(int node) const {
  const Json& nodes = _json->contains("nodes") ? (*_json)["nodes"] : null_json();
  if (node < 0 || !nodes.is_array() || static_cast<std::size_t>(node) >= nodes.size()) return null_json();
  auto it = nodes[static_cast<std::size_t>(node)].find("extras");
  return it == nodes[static_cast<std::size_t>(node)].end() ? null_json() : *it;
}

const Json& GltfDocument::mesh_extras(int mesh) const {
  const Json& meshes = _json->contains("meshes") ? (*_json)["meshes"] : null_json();
  if (mesh < 0 || !meshes.is_array() || static_cast<std::size_t>(mesh) >= meshes.size()) return null_json();
  auto it = meshes[static_cast<std::size_t>(mesh)].find("extras");
  return it == meshes[static_cast<std::size_t>(mesh)].end() ? null_json() : *it;
}

int GltfDocument::find_node(std::string_view name) const {
  for (std::size_t i = 0; i < _model->nodes.size(); ++i)
    if (_model->nodes[i].name == name) return static_cast<int>(i);
  return -1;
}

}  // namespace qv::io
