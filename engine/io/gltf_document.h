// GltfDocument: a glTF binary (.glb) read from bytes into tinygltf's model, with every index and every byte
// range in it proven before anything reads it.
//
// The bytes come from a content host and are not trusted. parse() refuses, with an Error and never an
// exception, a file that is too large, a buffer or image that lives outside the file (its URI is refused and
// never opened), an accessor whose elements leave its buffer view or buffer, an index past the vertex count,
// a skin or skinned primitive over the caps, a node graph that is not a forest, and anything tinygltf itself
// cannot read. After a successful parse every accessor, buffer view, node, mesh, skin, material, texture and
// animation index in the model is in range, so readers below index without further checks.
//
// Nothing is welded, reordered or split: the accessors are read in the file's own element order, which is
// the order fingerprints and per-vertex attributes are computed against. Node names are the file's, exactly.
//
// A document is plain memory: it may be parsed on a worker thread and handed to the main thread.
#pragma once

#include <tiny_gltf.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/error.h"
#include "engine/core/json.h"

namespace qv::io {

struct GltfLimits {
  uint64_t max_bytes = 64ull << 20;  // the whole file
  int max_bones = 256;               // joints of one skin
  int max_skinned_vertices = 65536;  // vertices of one primitive that has joints
  int max_json_depth = 64;           // nesting of the JSON chunk (extras included)
  int max_node_depth = 128;          // a node's ancestors: the scene built from it is walked recursively
};

// Where one accessor's elements lie, proven inside its buffer: element i starts at
// bytes[offset + i * stride] and holds `components` values of `component_type` (a glTF component type).
struct GltfAccessorLayout {
  int buffer = 0;
  uint64_t offset = 0;
  uint64_t count = 0;
  uint32_t stride = 0;
  uint32_t element_size = 0;
  int components = 1;  // 1 (SCALAR) to 16 (MAT4)
  int component_type = TINYGLTF_COMPONENT_TYPE_FLOAT;
  bool normalized = false;
};

class GltfDocument {
 public:
  static Result<GltfDocument> parse(std::span<const uint8_t> bytes, const GltfLimits& limits = {});

  // The JSON chunk as written (key order kept): what a caller reads fields from that tinygltf leaves out.
  // Built on the first call (from any one thread at a time, or several: the first call builds it once).
  const Json& json() const;
  const tinygltf::Model& model() const { return *_model; }

  // The bytes of buffer `index` (the BIN chunk, or a decoded data URI); empty for an index out of range.
  std::span<const uint8_t> buffer(int index) const;

  // The checked layout of accessor `index`; an error for an index out of range.
  Result<GltfAccessorLayout> accessor_layout(int index) const;

  // Every component of every element, in the file's order (count × components values). Normalized integers
  // map to 0..1 (unsigned) or -1..1 (signed) as glTF defines; other integers convert as they are.
  Result<std::vector<float>> read_floats(int accessor) const;
  // The same for integer accessors (indices, joints); a float accessor is refused.
  Result<std::vector<uint32_t>> read_uints(int accessor) const;

  // Vertices of a primitive: the count of its POSITION accessor.
  Result<uint32_t> vertex_count(int mesh, int primitive) const;
  // The primitive's index list, or 0 .. vertex count - 1 when it has none.
  Result<std::vector<uint32_t>> read_indices(int mesh, int primitive) const;
  // The accessor of attribute `name` ("POSITION", "_TRIM") of a primitive, or -1 when it has none.
  int attribute_accessor(int mesh, int primitive, std::string_view name) const;

  // A node's or mesh's "extras" as written, or null when it has none or the index is out of range.
  const Json& node_extras(int node) const;
  const Json& mesh_extras(int mesh) const;
  // The first node named exactly `name`, or -1.
  int find_node(std::string_view name) const;
  // The parent of every node, -1 for a root (the graph is proven a forest).
  const std::vector<int>& node_parents() const { return _parents; }

 private:
  GltfDocument() = default;
  Result<void> check(const GltfLimits& limits);
  Result<void> check_accessors();
  Result<void> check_meshes(const GltfLimits& limits);
  Result<void> check_nodes(const GltfLimits& limits);
  Result<void> check_animations_and_materials();
  Result<uint32_t> max_uint(int accessor) const;
  // The extras of every node (list 0) or mesh (list 1), null where one has none.
  const std::vector<Json>& extras(int list) const;

  struct Range {
    std::size_t begin = 0, end = 0;
  };
  struct LazyJson {
    std::once_flag once, extras_once;
    std::string text;  // the JSON chunk
    Json json;
    bool extras_known = false;     // the parse found where every extras value lies in the text
    std::vector<Range> ranges[2];  // until the extras are built
    std::vector<Json> extras[2];
  };
  // Held by pointer so that a document moves cheaply out of a Result and across threads.
  std::unique_ptr<LazyJson> _json;
  std::vector<uint64_t> _buffer_sizes;    // as the JSON declares them
  std::vector<std::size_t> _json_counts;  // buffers, buffer views, accessors, nodes, meshes in the JSON
  std::unique_ptr<tinygltf::Model> _model;
  std::vector<GltfAccessorLayout> _accessors;
  std::vector<int> _parents;
};

}  // namespace qv::io
