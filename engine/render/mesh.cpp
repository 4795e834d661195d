#include "engine/render/mesh.h"

#include <epoxy/gl.h>
#include <glm/common.hpp>

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

namespace qv::render {

void Aabb::grow(glm::vec3 point) {
  if (is_empty()) {
    min = max = point;
    return;
  }
  min = glm::min(min, point);
  max = glm::max(max, point);
}

Aabb Aabb::transformed(const glm::mat4& transform) const {
  if (is_empty()) return *this;
  Aabb out;
  for (int corner = 0; corner < 8; ++corner) {
    glm::vec3 p{corner & 1 ? max.x : min.x, corner & 2 ? max.y : min.y, corner & 4 ? max.z : min.z};
    out.grow(glm::vec3(transform * glm::vec4(p, 1.0f)));
  }
  return out;
}

Result<std::shared_ptr<Mesh>> Mesh::create(MeshData data) {
  std::size_t n = data.positions.size();
  auto fits = [n](std::size_t count) { return count == 0 || count == n; };
  if (!fits(data.normals.size()))
    return fail(fmt::format("mesh: {} normals for {} positions", data.normals.size(), n));
  if (!fits(data.uvs.size())) return fail(fmt::format("mesh: {} uvs for {} positions", data.uvs.size(), n));
  if (!fits(data.colors.size()))
    return fail(fmt::format("mesh: {} colours for {} positions", data.colors.size(), n));
  if (data.custom.size() > MAX_CUSTOM_CHANNELS)
    return fail(fmt::format("mesh: {} custom channels, at most {}", data.custom.size(), MAX_CUSTOM_CHANNELS));
  for (const MeshChannel& channel : data.custom) {
    if (channel.components < 1 || channel.components > 4)
      return fail(
          fmt::format("mesh: channel '{}' has {} components, not 1 to 4", channel.name, channel.components));
    if (channel.values.size() != n * channel.components)
      return fail(fmt::format("mesh: channel '{}' has {} values for {} positions", channel.name,
                              channel.values.size(), n));
  }
  std::size_t corners = data.indices.empty() ? n : data.indices.size();
  if (corners % 3 != 0)
    return fail(fmt::format("mesh: {} corners is not a whole number of triangles", corners));
  for (uint32_t index : data.indices)
    if (index >= n) return fail(fmt::format("mesh: index {} past the last of {} positions", index, n));

  std::shared_ptr<Mesh> mesh(new Mesh());
  for (glm::vec3 p : data.positions)
    mesh->_aabb.grow(p);
  mesh->_triangles = static_cast<int>(corners / 3);
  mesh->_data = std::move(data);
  return mesh;
}

Mesh::~Mesh() {
  if (_ebo) glDeleteBuffers(1, &_ebo);
  if (_vbo) glDeleteBuffers(1, &_vbo);
  if (_vao) glDeleteVertexArrays(1, &_vao);
}

void Mesh::upload() {
  // One buffer with each attribute in its own block: simple to fill, and no slower on the rasterisers we
  // run on than interleaving.
  struct Block {
    const void* bytes;
    std::size_t size;
    int location;
    int components;
  };
  std::vector<Block> blocks;
  auto add = [&](const auto& array, int location, int components) {
    if (!array.empty())
      blocks.push_back({array.data(), array.size() * sizeof(array[0]), location, components});
  };
  add(_data.positions, 0, 3);
  add(_data.normals, 1, 3);
  add(_data.uvs, 2, 2);
  add(_data.colors, 3, 4);
  for (std::size_t k = 0; k < _data.custom.size(); ++k)
    add(_data.custom[k].values, FIRST_CUSTOM_LOCATION + static_cast<int>(k), _data.custom[k].components);
  std::size_t total = 0;
  for (const Block& b : blocks)
    total += b.size;

  glGenVertexArrays(1, &_vao);
  glBindVertexArray(_vao);
  glGenBuffers(1, &_vbo);
  glBindBuffer(GL_ARRAY_BUFFER, _vbo);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(total), nullptr, GL_STATIC_DRAW);
  std::size_t offset = 0;
  for (const Block& b : blocks) {
    glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(b.size), b.bytes);
    glEnableVertexAttribArray(b.location);
    glVertexAttribPointer(b.location, b.components, GL_FLOAT, GL_FALSE, 0, reinterpret_cast<void*>(offset));
    offset += b.size;
  }
  if (!_data.indices.empty()) {
    glGenBuffers(1, &_ebo);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _ebo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(_data.indices.size() * sizeof(uint32_t)),
                 _data.indices.data(), GL_STATIC_DRAW);
  }
}

void Mesh::draw() {
  if (_triangles == 0) return;
  if (!_vao) upload();
  glBindVertexArray(_vao);
  // A mesh without normals faces up and one without colours reads as white: the value of a disabled attribute
  // is current vertex state.
  if (_data.normals.empty()) glVertexAttrib3f(1, 0.0f, 1.0f, 0.0f);
  if (_data.colors.empty()) glVertexAttrib4f(3, 1.0f, 1.0f, 1.0f, 1.0f);
  if (_data.indices.empty())
    glDrawArrays(GL_TRIANGLES, 0, _triangles * 3);
  else
    glDrawElements(GL_TRIANGLES, _triangles * 3, GL_UNSIGNED_INT, nullptr);
}

}  // namespace qv::render
