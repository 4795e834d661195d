/*
 * Checks mesh arrays on the CPU, keeps them, and turns them into GL buffers and vertex arrays when
 * a draw first needs them. Mesh::create runs every check before it builds a Mesh, so the drawing
 * code relies on array lengths, indices and surface ranges without testing them again. A draw asks
 * vertex_array for a layout that fits the shader; that call uploads the data once, then reuses or
 * builds a vertex array keyed by the named channel locations and the instance buffer. Buffers are
 * shared by all layouts of a mesh, and the destructor releases both.
 */
#include "engine/render/mesh.h"

#include <epoxy/gl.h>
#include <glm/common.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "engine/render/gl_objects.h"

namespace qv::render {

// The first point has to replace the empty box's corners outright: merging (5, 5, 5) into the
// default min of 1 would leave min at 1 and stretch the box towards the origin.
void Aabb::grow(glm::vec3 point) {
  if (is_empty()) {
    min = max = point;
    return;
  }
  min = glm::min(min, point);
  max = glm::max(max, point);
}

Aabb Aabb::transformed(const glm::mat4& transform) const {
  // An empty box stays empty. Passing its inverted corners through the loop would produce a real
  // box around points that were never added.
  if (is_empty()) return *this;
  Aabb out;
  for (int corner = 0; corner < 8; ++corner) {
    // The three low bits of `corner` pick max or min per axis: 5 (binary 101) gives max.x, min.y,
    // max.z. All eight are needed because a rotation can make any corner the extreme one. The w of
    // the result is dropped, so the transform is taken to be affine.
    glm::vec3 p{corner & 1 ? max.x : min.x, corner & 2 ? max.y : min.y, corner & 4 ? max.z : min.z};
    out.grow(glm::vec3(transform * glm::vec4(p, 1.0f)));
  }
  return out;
}

Result<std::shared_ptr<Mesh>> Mesh::create(MeshData data) {
  std::size_t n = data.positions.size();
  // Optional arrays are either absent or exactly one entry per position, since GL reads every
  // enabled attribute with the same vertex index.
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
    // Relies on the range check just above: with components between 1 and 4 the product cannot
    // come from a negative number turned unsigned. Three positions with 2 components need 6
    // values.
    if (channel.values.size() != n * channel.components)
      return fail(fmt::format("mesh: channel '{}' has {} values for {} positions", channel.name,
                              channel.values.size(), n));
  }
  // Names must differ because each becomes a shader attribute name, and two channels of one name
  // would claim the same location. With so few channels, comparing every pair is cheap.
  for (std::size_t a = 0; a < data.custom.size(); ++a)
    for (std::size_t b = a + 1; b < data.custom.size(); ++b)
      if (data.custom[a].name == data.custom[b].name)
        return fail(fmt::format("mesh: two channels named '{}'", data.custom[a].name));
  // A corner is one index, or one position when there are no indices. Surface ranges and the
  // triangle count are all measured in corners.
  std::size_t corners = data.indices.empty() ? n : data.indices.size();
  if (corners % 3 != 0)
    return fail(fmt::format("mesh: {} corners is not a whole number of triangles", corners));
  for (const MeshSurface& s : data.surfaces) {
    // The sum is widened before adding because first and count are 32-bit: first 4294967295 with
    // count 3 would wrap to 2 and pass as inside the mesh.
    if (s.first % 3 != 0 || s.count % 3 != 0 || s.count == 0 ||
        static_cast<std::size_t>(s.first) + s.count > corners)
      return fail(
          fmt::format("mesh: surface '{}' (corners {} to {}) is not whole triangles of the {} corners",
                      s.name, s.first, static_cast<std::size_t>(s.first) + s.count, corners));
  }
  for (uint32_t index : data.indices)
    if (index >= n) return fail(fmt::format("mesh: index {} past the last of {} positions", index, n));
  const MeshChannel* joints = nullptr;
  const MeshChannel* weights = nullptr;
  for (const MeshChannel& channel : data.custom) {
    if (channel.name == JOINTS_CHANNEL) joints = &channel;
    if (channel.name == WEIGHTS_CHANNEL) weights = &channel;
  }
  int joints_used = 0;
  if (joints || weights) {
    if (!joints || !weights) return fail("mesh: a skinned mesh needs both a joints and a weights channel");
    if (joints->components != weights->components)
      return fail(
          fmt::format("mesh: {} joints but {} weights per vertex", joints->components, weights->components));
    for (float j : joints->values) {
      // Written as a negated range test so that NaN, which fails every comparison, is refused as
      // well. The range is settled before the cast to int below; joint 255 passes and makes
      // joints_used 256.
      if (!(j >= 0.0f && j < static_cast<float>(MAX_SKIN_JOINTS)) || j != std::floor(j))
        return fail(fmt::format("mesh: joint {} is not a whole number from 0 to {}", j, MAX_SKIN_JOINTS - 1));
      joints_used = std::max(joints_used, static_cast<int>(j) + 1);
    }
    for (float w : weights->values)
      if (!(w >= 0.0f && std::isfinite(w))) return fail(fmt::format("mesh: skin weight {}", w));
  }

  std::shared_ptr<Mesh> mesh(new Mesh());
  // Every position counts towards the box, including those no index refers to.
  for (glm::vec3 p : data.positions)
    mesh->_aabb.grow(p);
  mesh->_triangles = static_cast<int>(corners / 3);
  mesh->_influences = joints ? joints->components : 0;
  mesh->_joints_used = joints_used;
  // The surfaces live in the mesh from here on, not in its MeshData: data().surfaces is empty
  // afterwards, and set_surface_material changes this list alone.
  mesh->_surfaces = std::move(data.surfaces);
  data.surfaces.clear();
  // A mesh with no corners and no surface list keeps zero surfaces, so surface(0) is not valid on
  // it.
  if (mesh->_surfaces.empty() && corners > 0)
    mesh->_surfaces.push_back({.name = "", .first = 0, .count = static_cast<uint32_t>(corners)});
  for (const MeshChannel& channel : data.custom)
    mesh->_attribute_names.push_back("a_" + channel.name);
  // Moved last, because the box, the attribute names and the `joints` pointer all read from `data`
  // above.
  mesh->_data = std::move(data);
  return mesh;
}

Mesh::~Mesh() {
  // A mesh that was never drawn owns no GL objects and returns before the context is asked about.
  // Otherwise nothing is deleted unless may_free_gl_object agrees for the context the objects were
  // made under.
  if (!(_vbo || _ebo || !_layouts.empty()) || !may_free_gl_object(_context, "mesh")) return;
  if (_ebo) glDeleteBuffers(1, &_ebo);
  if (_vbo) glDeleteBuffers(1, &_vbo);
  for (const Layout& layout : _layouts)
    glDeleteVertexArrays(1, &layout.vao);
}

void Mesh::set_surface_material(int index, std::shared_ptr<ShaderMaterial> material) {
  // An index out of range is ignored without an error.
  if (index < 0 || index >= surface_count()) return;
  _surfaces[static_cast<std::size_t>(index)].material = std::move(material);
}

void Mesh::upload_buffers() {
  // One buffer with each attribute in its own block: simple to fill, and no slower on the rasterisers we
  // run on than interleaving.
  struct Source {
    const void* bytes;
    std::size_t size;
    int location;
    int components;
  };
  std::vector<Source> blocks;
  // Empty arrays get no block, so their attributes stay disabled in the vertex arrays and draw
  // supplies constants for normals and colours.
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
  for (const Source& b : blocks)
    total += b.size;

  glGenBuffers(1, &_vbo);
  glBindBuffer(GL_ARRAY_BUFFER, _vbo);
  // Reserves the whole size without data; the loop below fills it block by block. With 4 vertices,
  // positions take bytes 0 to 47, normals start at 48 and uvs at 96.
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(total), nullptr, GL_STATIC_DRAW);
  std::size_t offset = 0;
  _blocks.clear();
  for (const Source& b : blocks) {
    glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(b.size), b.bytes);
    _blocks.push_back({b.location, b.components, offset});
    offset += b.size;
  }
  if (!_data.indices.empty()) {
    // Filled through the array target: the element target belongs to whichever vertex array is bound.
    glGenBuffers(1, &_ebo);
    glBindBuffer(GL_ARRAY_BUFFER, _ebo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(_data.indices.size() * sizeof(uint32_t)),
                 _data.indices.data(), GL_STATIC_DRAW);
  }
}

unsigned Mesh::vertex_array(Shader& shader, unsigned instance_buffer) {
  // A zero _vbo means nothing has been uploaded. If no context is given, it stays zero and the
  // next draw tries again.
  if (!_vbo) {
    _context = gl_context_for_new("mesh");
    if (!_context) return 0;
    upload_buffers();
  }
  // Holds one location per custom channel, in channel order, as the lookup key. It is a member so
  // that repeated draws reuse its storage.
  _scratch.clear();
  for (const std::string& name : _attribute_names)
    _scratch.push_back(shader.attribute_location(name));
  for (const Layout& layout : _layouts)
    if (layout.locations == _scratch && layout.instance_buffer == instance_buffer) return layout.vao;
  // Sets of copies come and go (bursts of particles): the oldest arrays go before they pile up.
  constexpr std::size_t MAX_LAYOUTS = 8;
  // Oldest means first built, not least recently used: a match above does not move its layout. The
  // shared buffers stay, so a dropped layout is simply rebuilt when next asked for.
  if (_layouts.size() >= MAX_LAYOUTS) {
    glDeleteVertexArrays(1, &_layouts.front().vao);
    _layouts.erase(_layouts.begin());
  }

  Layout layout{_scratch, instance_buffer, 0};
  glGenVertexArrays(1, &layout.vao);
  glBindVertexArray(layout.vao);
  // glVertexAttribPointer records the buffer bound to the array target at the time of the call, so
  // this has to precede every `point` call.
  glBindBuffer(GL_ARRAY_BUFFER, _vbo);
  auto point = [](int location, int components, std::size_t offset) {
    glEnableVertexAttribArray(static_cast<GLuint>(location));
    glVertexAttribPointer(static_cast<GLuint>(location), components, GL_FLOAT, GL_FALSE, 0,
                          reinterpret_cast<void*>(offset));
  };
  for (const Block& b : _blocks) {
    if (b.location < FIRST_CUSTOM_LOCATION) {
      point(b.location, b.components, b.offset);
      continue;
    }
    const int k = b.location - FIRST_CUSTOM_LOCATION;
    const int named = layout.locations[static_cast<std::size_t>(k)];
    if (named >= 0) point(named, b.components, b.offset);
    // The channel's fixed slot too, unless the linker gave that slot to another channel's name.
    bool slot_taken = false;
    // Say channels 0 and 1 are read by name at 5 and 4. Channel 0 goes to 5 and must leave its
    // fixed slot 4 alone, or it would compete with channel 1 there.
    for (int loc : layout.locations)
      slot_taken |= loc == b.location && loc != named;
    if (!slot_taken && named != b.location) point(b.location, b.components, b.offset);
  }
  // Only into a shader that reads the copies: one that does not may have given those slots to named channels.
  if (instance_buffer && shader.attribute_location("a_instance_transform") >= 0) {
    // Per copy: the transform's four columns, then the colour (20 floats).
    glBindBuffer(GL_ARRAY_BUFFER, instance_buffer);
    constexpr GLsizei stride = 20 * sizeof(float);
    // Each step is one vec4, 16 bytes into an 80-byte record: k = 0 to 3 are the matrix columns at
    // locations 8 to 11, and k = 4 is the colour at byte 64, location 12. The divisor of 1
    // advances them per copy rather than per vertex.
    for (int k = 0; k < 5; ++k) {
      const auto location = static_cast<GLuint>(INSTANCE_TRANSFORM_LOCATION + k);
      glEnableVertexAttribArray(location);
      glVertexAttribPointer(
          location, 4, GL_FLOAT, GL_FALSE, stride,
          reinterpret_cast<void*>(std::size_t{4} * sizeof(float) * static_cast<std::size_t>(k)));
      glVertexAttribDivisor(location, 1);
    }
  }
  // The element buffer binding is stored in the bound vertex array, so each layout needs it set
  // while its own array is bound.
  if (_ebo) glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _ebo);
  _layouts.push_back(std::move(layout));
  return _layouts.back().vao;
}

int Mesh::corner_count(int surface) const {
  if (surface >= 0 && surface < surface_count())
    return static_cast<int>(_surfaces[static_cast<std::size_t>(surface)].count);
  // Any surface number out of range, not just -1, gives the count for the whole mesh.
  return _triangles * 3;
}

void Mesh::draw(Shader& shader, int surface, int instances, unsigned instance_buffer) {
  if (_triangles == 0) return;
  // Without copies the buffer is dropped from the key, so plain draws share one layout whatever
  // buffer was passed.
  if (instances <= 0) instance_buffer = 0;
  glBindVertexArray(vertex_array(shader, instance_buffer));
  // A mesh without normals faces up and one without colours reads as white: the value of a disabled attribute
  // is current vertex state.
  if (_data.normals.empty()) glVertexAttrib3f(1, 0.0f, 1.0f, 0.0f);
  if (_data.colors.empty()) glVertexAttrib4f(3, 1.0f, 1.0f, 1.0f, 1.0f);
  if (!instance_buffer) {
    // One copy where the model matrix puts it, white.
    for (int k = 0; k < 4; ++k)
      glVertexAttrib4f(static_cast<GLuint>(INSTANCE_TRANSFORM_LOCATION + k), k == 0, k == 1, k == 2, k == 3);
    glVertexAttrib4f(INSTANCE_COLOR_LOCATION, 1.0f, 1.0f, 1.0f, 1.0f);
  }
  uint32_t first = 0;
  uint32_t count = static_cast<uint32_t>(_triangles) * 3;
  if (surface >= 0 && surface < surface_count()) {
    first = _surfaces[static_cast<std::size_t>(surface)].first;
    count = _surfaces[static_cast<std::size_t>(surface)].count;
  }
  // Indexed draws take a byte offset into the index buffer: a surface starting at corner 6 begins
  // at byte 24. Draws without indices use `first` itself as the starting vertex.
  const void* offset = reinterpret_cast<void*>(std::size_t{first} * sizeof(uint32_t));
  if (instances > 0) {
    if (_data.indices.empty())
      glDrawArraysInstanced(GL_TRIANGLES, static_cast<GLint>(first), static_cast<GLsizei>(count), instances);
    else
      glDrawElementsInstanced(GL_TRIANGLES, static_cast<GLsizei>(count), GL_UNSIGNED_INT, offset, instances);
  } else if (_data.indices.empty()) {
    glDrawArrays(GL_TRIANGLES, static_cast<GLint>(first), static_cast<GLsizei>(count));
  } else {
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(count), GL_UNSIGNED_INT, offset);
  }
}

}  // namespace qv::render

namespace qv::render {

// Takes plain counts, so it can run before any channel is filled. Both limits are inclusive: 4
// influences and 256 joints pass, 5 or 257 fail.
Result<void> check_skin_influences(int influences, int joints) {
  if (influences > MAX_SKIN_INFLUENCES)
    return fail(
        fmt::format("skin: {} joints move a vertex; the shaders hold {}", influences, MAX_SKIN_INFLUENCES));
  if (joints > MAX_SKIN_JOINTS)
    return fail(fmt::format("skin: {} joints; the shaders hold {}", joints, MAX_SKIN_JOINTS));
  return {};
}

}  // namespace qv::render
