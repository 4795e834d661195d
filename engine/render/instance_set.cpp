/*
 * Keeps per-copy transforms and colours in two arrays of equal length, and derives a bounding box
 * and a packed vertex buffer from them on demand. Setters only store values and raise flags;
 * bounds() and upload() do the work when next called, each clearing its own flag.
 */
#include "engine/render/instance_set.h"

#include <epoxy/gl.h>

#include <algorithm>

#include <fmt/format.h>

#include "engine/render/gl_objects.h"

namespace qv::render {

InstanceSet::~InstanceSet() {
  if (_buffer && may_free_gl_object(_context, "instance buffer")) glDeleteBuffers(1, &_buffer);
}

void InstanceSet::resize(std::size_t count) {
  // Existing copies keep their values when the set grows; only the added ones get the identity and
  // white.
  _transforms.resize(count, glm::mat4(1.0f));
  _colors.resize(count, glm::vec4(1.0f));
  _dirty = _bounds_dirty = true;
}

void InstanceSet::set_transform(std::size_t index, const glm::mat4& transform) {
  if (index >= _transforms.size()) return;
  _transforms[index] = transform;
  _dirty = _bounds_dirty = true;
}

void InstanceSet::set_color(std::size_t index, glm::vec4 linear) {
  if (index >= _colors.size()) return;
  _colors[index] = linear;
  // A colour cannot move anything, so the bounds stay valid.
  _dirty = true;
}

Result<void> InstanceSet::assign(std::span<const glm::mat4> transforms, std::span<const glm::vec4> colors) {
  // Checked before anything is stored, so a refused call leaves the set as it was. No colours at
  // all is allowed and means white for every copy.
  if (!colors.empty() && colors.size() != transforms.size())
    return fail(fmt::format("instances: {} colours for {} transforms", colors.size(), transforms.size()));
  _transforms.assign(transforms.begin(), transforms.end());
  if (colors.empty())
    _colors.assign(transforms.size(), glm::vec4(1.0f));
  else
    _colors.assign(colors.begin(), colors.end());
  _dirty = _bounds_dirty = true;
  return {};
}

const Aabb& InstanceSet::bounds(const Aabb& mesh_box) {
  if (!_bounds_dirty && _bounds_of == mesh_box) return _bounds;
  _bounds = {};
  for (const glm::mat4& t : _transforms) {
    Aabb one = mesh_box.transformed(t);
    // An empty box has no real corners to grow by.
    if (one.is_empty()) continue;
    _bounds.grow(one.min);
    _bounds.grow(one.max);
  }
  _bounds_of = mesh_box;
  _bounds_dirty = false;
  return _bounds;
}

unsigned InstanceSet::upload() {
  if (!_dirty) return _buffer;
  // Per copy: the transform's four columns, then the colour (the layout Mesh::draw points at).
  _packed.clear();
  // Five vec4 per copy are 80 bytes, so 100 copies take 8000.
  _packed.reserve(_transforms.size() * 5);
  for (std::size_t k = 0; k < _transforms.size(); ++k) {
    for (int column = 0; column < 4; ++column)
      _packed.push_back(_transforms[k][column]);
    _packed.push_back(_colors[k]);
  }
  if (!_buffer) {
    _context = gl_context_for_new("instance buffer");
    // Leaves _dirty set, so the next call tries again.
    if (!_context) return 0;
    glGenBuffers(1, &_buffer);
  }
  glBindBuffer(GL_ARRAY_BUFFER, _buffer);
  // Never a zero-sized store: some drivers refuse to point attributes into one.
  const std::size_t bytes = std::max<std::size_t>(_packed.size(), 1) * sizeof(glm::vec4);
  // Replaces the whole store, so the number of copies may differ from the last upload. With no
  // copies, 16 uninitialised bytes are reserved.
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(bytes), _packed.empty() ? nullptr : _packed.data(),
               GL_DYNAMIC_DRAW);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  _dirty = false;
  ++_uploads;
  return _buffer;
}

}  // namespace qv::render
