// glTF binaries from a content host: GltfDocument::parse refuses or proves every range, and then every read
// the document offers stays inside its buffers and gives what the layouts promise.
#include <cstdint>

#include "engine/io/gltf_document.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qv::fuzz::start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Arbitrary bytes may be refused, so a failed parse passes as long as it carries a message; the
  // checks below apply to accepted documents alone.
  auto doc = qv::io::GltfDocument::parse({data, size});
  if (!doc) {
    QV_FUZZ_CHECK(!doc.error().message.empty());
    return 0;
  }
  const tinygltf::Model& model = doc->model();
  for (std::size_t i = 0; i < model.accessors.size(); ++i) {
    auto layout = doc->accessor_layout(static_cast<int>(i));
    QV_FUZZ_CHECK(layout.has_value());
    // The last element needs element_size bytes, not a whole stride: offset 4, count 3, stride 16
    // and size 12 end at 4 + 32 + 12 = 48, not 52. An empty accessor has no last element, so it is
    // let through first.
    QV_FUZZ_CHECK(layout->count == 0 ||
                  layout->offset + (layout->count - 1) * layout->stride + layout->element_size <=
                      doc->buffer(layout->buffer).size());
    auto floats = doc->read_floats(static_cast<int>(i));
    QV_FUZZ_CHECK(floats.has_value() && floats->size() == layout->count * layout->components);
    auto uints = doc->read_uints(static_cast<int>(i));
    // Floats must be readable from every accessor, integers from exactly those whose components
    // are not floats.
    QV_FUZZ_CHECK(uints.has_value() == (layout->component_type != TINYGLTF_COMPONENT_TYPE_FLOAT));
  }
  for (std::size_t m = 0; m < model.meshes.size(); ++m) {
    (void)doc->mesh_extras(static_cast<int>(m));
    for (std::size_t p = 0; p < model.meshes[m].primitives.size(); ++p) {
      auto vertices = doc->vertex_count(static_cast<int>(m), static_cast<int>(p));
      QV_FUZZ_CHECK(vertices.has_value());
      auto indices = doc->read_indices(static_cast<int>(m), static_cast<int>(p));
      QV_FUZZ_CHECK(indices.has_value());
      for (uint32_t index : *indices)
        QV_FUZZ_CHECK(index < *vertices);
    }
  }
  for (std::size_t n = 0; n < model.nodes.size(); ++n) {
    (void)doc->node_extras(static_cast<int>(n));
    // The cast keeps the comparison signed, so a negative entry passes; against the unsigned
    // size() it would convert to a huge value and fail.
    QV_FUZZ_CHECK(doc->node_parents()[n] < static_cast<int>(model.nodes.size()));
  }
  (void)doc->find_node("Head");
  return 0;
}
