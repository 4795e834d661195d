// InstanceSet: many copies of one mesh in a single draw, each with its own transform and colour (the stones
// of a field, the props of a world, particles).
//
// The per-copy data lives in a vertex buffer read once per copy (see Shader: qv_world_model(),
// qv_world_normal_matrix(), qv_instance_color()), so a mesh draws instanced through its ordinary vertex
// layout with the copy's attributes beside it. The buffer is filled on the first draw after a change; the set
// can be built and changed without a GL context. Transforms are relative to the node (the draw's model
// matrix).
#pragma once

#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

#include <cstddef>
#include <span>
#include <vector>

#include "engine/core/error.h"
#include "engine/render/mesh.h"

namespace qv::render {

class InstanceSet {
 public:
  InstanceSet() = default;
  ~InstanceSet();
  InstanceSet(const InstanceSet&) = delete;
  InstanceSet& operator=(const InstanceSet&) = delete;

  // New copies are at the origin, white.
  void resize(std::size_t count);
  std::size_t count() const { return _transforms.size(); }
  void set_transform(std::size_t index, const glm::mat4& transform);
  // Linear, with alpha; multiplies the material's colour.
  void set_color(std::size_t index, glm::vec4 linear);
  const glm::mat4& transform(std::size_t index) const { return _transforms[index]; }
  glm::vec4 color(std::size_t index) const { return _colors[index]; }
  // Refuses spans of other lengths than each other.
  Result<void> assign(std::span<const glm::mat4> transforms, std::span<const glm::vec4> colors);

  // The box around every copy of a mesh whose own box is `mesh_box`; kept until the set or the box changes.
  const Aabb& bounds(const Aabb& mesh_box);

  // Renderer use: fills the buffer when the copies changed and gives its GL name. Needs the GL context.
  unsigned upload();
  int upload_count() const { return _uploads; }

 private:
  std::vector<glm::mat4> _transforms;
  std::vector<glm::vec4> _colors;
  bool _dirty = true;
  bool _bounds_dirty = true;
  Aabb _bounds_of{};  // the mesh box the bounds were made for
  Aabb _bounds{};
  std::vector<glm::vec4> _packed;  // the upload, kept so a steady change allocates nothing
  unsigned _buffer = 0;
  uint64_t _context = 0;  // the GL context _buffer was made under
  int _uploads = 0;
};

}  // namespace qv::render
