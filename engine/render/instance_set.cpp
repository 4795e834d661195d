#include "engine/render/instance_set.h"

#include <epoxy/gl.h>

#include <algorithm>

#include <fmt/format.h>

namespace qv::render {

namespace {

// Texels per copy: four columns of the transform, then the colour.
constexpr std::size_t TEXELS_PER_COPY = 5;

}  // namespace

InstanceSet::~InstanceSet() {
  if (_texture) glDeleteTextures(1, &_texture);
  if (_buffer) glDeleteBuffers(1, &_buffer);
}

void InstanceSet::resize(std::size_t count) {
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
  _dirty = true;
}

Result<void> InstanceSet::assign(std::span<const glm::mat4> transforms, std::span<const glm::vec4> colors) {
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
    if (one.is_empty()) continue;
    _bounds.grow(one.min);
    _bounds.grow(one.max);
  }
  _bounds_of = mesh_box;
  _bounds_dirty = false;
  return _bounds;
}

Result<void> InstanceSet::bind(int unit) {
  if (_dirty) {
    GLint max_texels = 0;
    glGetIntegerv(GL_MAX_TEXTURE_BUFFER_SIZE, &max_texels);
    const std::size_t texels = _transforms.size() * TEXELS_PER_COPY;
    if (texels > static_cast<std::size_t>(max_texels))
      return fail(fmt::format("instances: {} copies need {} texels, the buffer texture holds {}",
                              _transforms.size(), texels, max_texels));
    _texels.clear();
    _texels.reserve(texels);
    for (std::size_t k = 0; k < _transforms.size(); ++k) {
      for (int column = 0; column < 4; ++column)
        _texels.push_back(_transforms[k][column]);
      _texels.push_back(_colors[k]);
    }
    if (!_buffer) {
      glGenBuffers(1, &_buffer);
      glGenTextures(1, &_texture);
    }
    glBindBuffer(GL_TEXTURE_BUFFER, _buffer);
    // Never a zero-sized store: a buffer texture over an empty buffer is not complete on every driver.
    const std::size_t bytes = std::max<std::size_t>(_texels.size(), 1) * sizeof(glm::vec4);
    glBufferData(GL_TEXTURE_BUFFER, static_cast<GLsizeiptr>(bytes),
                 _texels.empty() ? nullptr : _texels.data(), GL_DYNAMIC_DRAW);
    glBindBuffer(GL_TEXTURE_BUFFER, 0);
    glBindTexture(GL_TEXTURE_BUFFER, _texture);
    glTexBuffer(GL_TEXTURE_BUFFER, GL_RGBA32F, _buffer);
    _dirty = false;
    ++_uploads;
  }
  glActiveTexture(GL_TEXTURE0 + unit);
  glBindTexture(GL_TEXTURE_BUFFER, _texture);
  glActiveTexture(GL_TEXTURE0);
  return {};
}

}  // namespace qv::render
