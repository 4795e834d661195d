/*
 * Records 2D draw calls into one triangle mesh and submits it to OpenGL, merging neighbouring
 * calls into a batch where clip, blend and texture allow. begin() sets up the view and the
 * transform, opacity and clip stacks. Draw calls then pick a batch through use() and append
 * geometry already transformed to target pixels. end() or end_if_changed() closes the frame and
 * keeps its mesh, so that a later end_if_changed() can skip an identical frame. Colours are
 * blended premultiplied, and every push needs its pop before the frame ends.
 */
#include "engine/render/canvas.h"

#include <SDL2/SDL.h>
#include <epoxy/gl.h>
#include <glm/common.hpp>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>

#include <fmt/format.h>

#include "engine/render/gl_objects.h"
#include "engine/render/render_target.h"
#include "engine/render/texture_cache.h"

namespace qv::render {

namespace {

constexpr float TWO_PI = 2.0f * std::numbers::pi_v<float>;
// Age is counted in frames begun, not in time: the count advances once per begin().
constexpr uint64_t TEXTURE_MAX_AGE_FRAMES = 600;

// Per-vertex mode: 0 colour only, 1 straight-alpha texture, 2 premultiplied texture (offscreen targets).
constexpr float MODE_TEXTURE = 1, MODE_PREMULTIPLIED = 2;

// Maps target pixels, with y down from the top, to clip space, with y up. On an 800x600 target,
// (0, 0) becomes (-1, 1) and (400, 300) becomes (0, 0). The mode is flat, so it reaches the
// fragment shader without interpolation.
constexpr const char* VERTEX_SHADER = R"(#version 330 core
layout(location = 0) in vec2 a_pos;
layout(location = 1) in vec2 a_uv;
layout(location = 2) in vec4 a_color;
layout(location = 3) in float a_mode;
uniform vec2 u_target_size;
out vec2 v_uv;
out vec4 v_color;
flat out float v_mode;
void main() {
  v_uv = a_uv;
  v_color = a_color;
  v_mode = a_mode;
  gl_Position = vec4(a_pos.x / u_target_size.x * 2.0 - 1.0, 1.0 - a_pos.y / u_target_size.y * 2.0, 0.0, 1.0);
}
)";

// Mode 0 ignores the texture, which lets plain shapes share a batch with whatever texture is
// bound. Mode 1 multiplies colour by alpha here because the blending expects premultiplied input;
// mode 2 already has it, and doing so twice would darken soft edges.
constexpr const char* FRAGMENT_SHADER = R"(#version 330 core
in vec2 v_uv;
in vec4 v_color;
flat in float v_mode;
uniform sampler2D u_texture;
out vec4 o_color;
void main() {
  vec4 t = vec4(1.0);
  if (v_mode > 0.5) {
    t = texture(u_texture, v_uv);
    if (v_mode < 1.5) t.rgb *= t.a;
  }
  o_color = v_color * t;
}
)";

Result<GLuint> link_program() {
  const char* vertex[] = {VERTEX_SHADER};
  const char* fragment[] = {FRAGMENT_SHADER};
  return build_program("canvas: the shader", vertex, fragment);
}

// Rectangles that do not overlap give a zero size instead of a negative one: {0, 0, 100, 100} with
// {150, 0, 50, 50} has l = 150 and r = 100, so the width is 0.
PixelRect intersect(const PixelRect& a, const PixelRect& b) {
  int l = std::max(a.x, b.x), t = std::max(a.y, b.y);
  int r = std::min(a.x + a.width, b.x + b.width), btm = std::min(a.y + a.height, b.y + b.height);
  return {l, t, std::max(0, r - l), std::max(0, btm - t)};
}

}  // namespace

CanvasView CanvasView::fit(Vec2i target_size, Vec2i design, StretchAspect aspect) {
  StretchFit f = fit_design(target_size, design, aspect);
  return {target_size, f.viewport, f.scale, f.visible_size};
}

// At scale 1 and no offset, design units are the target's own pixels.
CanvasView CanvasView::whole(Vec2i target_size) {
  return {target_size, {0, 0, target_size.x, target_size.y}, 1.0f, Vec2(target_size)};
}

Result<std::unique_ptr<Canvas>> Canvas::create() {
  if (!SDL_GL_GetCurrentContext()) return fail("canvas: no current OpenGL context (create the Window first)");
  std::unique_ptr<Canvas> canvas(new Canvas);
  // Stored before any GL object is made, because the destructor asks about this context before it
  // frees them. An early return below destroys the half-built canvas through that same destructor.
  canvas->_context = gl_context_for_new("canvas");
  if (!canvas->_context) return fail("canvas: the current OpenGL context is not a Window's");
  auto program = link_program();
  if (!program) return std::unexpected(program.error());
  canvas->_program = *program;
  canvas->_target_size_uniform = glGetUniformLocation(canvas->_program, "u_target_size");
  glUseProgram(canvas->_program);
  glUniform1i(glGetUniformLocation(canvas->_program, "u_texture"), 0);
  glUseProgram(0);

  glGenVertexArrays(1, &canvas->_vao);
  glGenBuffers(1, &canvas->_vbo);
  glGenBuffers(1, &canvas->_ibo);
  glBindVertexArray(canvas->_vao);
  glBindBuffer(GL_ARRAY_BUFFER, canvas->_vbo);
  // The element buffer binding is part of the vertex array's state, so it has to be made while the
  // vertex array is bound.
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, canvas->_ibo);
  constexpr GLsizei STRIDE = sizeof(Vertex2D);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, STRIDE, reinterpret_cast<void*>(offsetof(Vertex2D, pos)));
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, STRIDE, reinterpret_cast<void*>(offsetof(Vertex2D, uv)));
  glEnableVertexAttribArray(2);
  // Four packed bytes per colour, normalised so that 255 arrives in the shader as 1.0.
  glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, STRIDE,
                        reinterpret_cast<void*>(offsetof(Vertex2D, color)));
  glEnableVertexAttribArray(3);
  glVertexAttribPointer(3, 1, GL_FLOAT, GL_FALSE, STRIDE,
                        reinterpret_cast<void*>(offsetof(Vertex2D, textured)));
  glBindVertexArray(0);

  const uint8_t white[4] = {255, 255, 255, 255};
  glGenTextures(1, &canvas->_white);
  glBindTexture(GL_TEXTURE_2D, canvas->_white);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  canvas->_textures = std::make_unique<TextureCache>();
  // glGetError reports what the calls above left behind; on failure the canvas goes out of scope
  // and its objects are released.
  if (GLenum error = glGetError(); error != GL_NO_ERROR)
    return fail(fmt::format("canvas: GL error 0x{:x} while setting up", error));
  return canvas;
}

Canvas::~Canvas() {
  // The cache goes first, and outside the context check below, which covers only the objects that
  // the canvas owns directly.
  _textures.reset();
  if (!may_free_gl_object(_context, "canvas")) return;
  if (_white) glDeleteTextures(1, &_white);
  if (_ibo) glDeleteBuffers(1, &_ibo);
  if (_vbo) glDeleteBuffers(1, &_vbo);
  if (_vao) glDeleteVertexArrays(1, &_vao);
  if (_program) glDeleteProgram(_program);
}

void Canvas::begin(const CanvasView& view) {
  assert(!_in_frame && "begin() called twice; call end() first");
  _in_frame = true;
  ++_frame;
  _view = view;
  // The scale applies first and the offset second: with the viewport at (0, 100) and scale 2, the
  // design point (10, 20) lands on (20, 140).
  _view_transform =
      Transform2D::translation({static_cast<float>(view.viewport.x), static_cast<float>(view.viewport.y)}) *
      Transform2D::scaling({view.scale, view.scale});
  _transforms.assign(1, Transform2D{});
  _opacities.assign(1, 1.0f);
  // The base clip is cut to the target, so a viewport that reaches past the target cannot produce
  // a clip outside it.
  _clips.assign(1, intersect(view.viewport, {0, 0, view.target_size.x, view.target_size.y}));
  _mesh.clear();
  _batches.clear();
  _stats = {};
  _live_texture = false;
}

void Canvas::end() {
  _close_frame();
  _submit();
  _keep_as_last();
}

// Returns false, with no clear and no draw, when the frame equals the last one submitted. The kept
// frame then stays as it is, since it already matches.
bool Canvas::end_if_changed() {
  _close_frame();
  if (_is_last_frame()) {
    // Texture ageing goes on in skipped frames too, as _submit(), which otherwise does it, is not
    // reached.
    _textures->collect(_frame, TEXTURE_MAX_AGE_FRAMES);
    _last_stats = _stats;
    return false;
  }
  _submit();
  _keep_as_last();
  return true;
}

void Canvas::_close_frame() {
  assert(_in_frame && "end() without begin()");
  assert(_transforms.size() == 1 && "a push_transform() has no pop_transform()");
  assert(_opacities.size() == 1 && "a push_opacity() has no pop_opacity()");
  assert(_clips.size() == 1 && "a push_clip() has no pop_clip()");
  _in_frame = false;
  _clips.assign(1, PixelRect{});  // draw calls between frames draw nothing
  _stats.vertices = static_cast<int>(_mesh.vertices.size());
  _stats.indices = static_cast<int>(_mesh.indices.size());
  // Read at the end of the frame, so it names the framebuffer that _submit() is about to draw
  // into.
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &_framebuffer);
}

// Compares all that decides the picture: view, clear colour, framebuffer, batches and mesh.
// Vertices are compared as raw bytes, once their counts are known to match, so equal values with
// different bits, such as 0.0 and -0.0, cost only a redraw.
bool Canvas::_is_last_frame() const {
  // Equal geometry proves nothing if the pixels behind a texture may have changed, as with a
  // render target or an image uploaded during this frame.
  if (!_has_last || _live_texture || _stats.texture_uploads > 0) return false;
  return _last.view == _view && _last.clear_color == _clear_color && _last.framebuffer == _framebuffer &&
         _last.batches == _batches && _last.mesh.indices == _mesh.indices &&
         _last.mesh.vertices.size() == _mesh.vertices.size() &&
         // An empty vector may hold no buffer at all, and memcmp must not be given a null pointer.
         (_mesh.vertices.empty() || std::memcmp(_last.mesh.vertices.data(), _mesh.vertices.data(),
                                                _mesh.vertices.size() * sizeof(Vertex2D)) == 0);
}

void Canvas::_keep_as_last() {
  // The frame's buffers become the kept frame and the old kept ones, cleared by begin(), the next frame's.
  _last.view = _view;
  _last.clear_color = _clear_color;
  _last.framebuffer = _framebuffer;
  // Swapping avoids a copy, but leaves older geometry in _mesh until begin(). Outside a frame,
  // stats() therefore relies on the counts that _close_frame() took.
  std::swap(_last.mesh, _mesh);
  std::swap(_last.batches, _batches);
  _has_last = true;
}

void Canvas::_submit() {
  // Clearing comes before the mesh test, so a frame without shapes still wipes the target.
  if (_clear_color) clear(*_clear_color);
  if (!_mesh.indices.empty() && _view.target_size.x > 0 && _view.target_size.y > 0) {
    glUseProgram(_program);
    glUniform2f(_target_size_uniform, static_cast<float>(_view.target_size.x),
                static_cast<float>(_view.target_size.y));
    glBindVertexArray(_vao);
    glBindBuffer(GL_ARRAY_BUFFER, _vbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(_mesh.vertices.size() * sizeof(Vertex2D)),
                 _mesh.vertices.data(), GL_STREAM_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _ibo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(_mesh.indices.size() * sizeof(uint32_t)),
                 _mesh.indices.data(), GL_STREAM_DRAW);
    glViewport(0, 0, _view.target_size.x, _view.target_size.y);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_STENCIL_TEST);
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_SCISSOR_TEST);
    glActiveTexture(GL_TEXTURE0);
    for (size_t i = 0; i < _batches.size(); ++i) {
      const Batch& b = _batches[i];
      // A batch stores only its start; it ends where the next one begins, or at the end of the
      // index list for the last one. Starts of 0, 6 and 18 with 24 indices give runs of 6, 12 and
      // 6.
      uint32_t last =
          i + 1 < _batches.size() ? _batches[i + 1].first_index : static_cast<uint32_t>(_mesh.indices.size());
      if (last <= b.first_index || b.scissor.is_empty()) continue;
      // A batch of plain shapes has texture 0. Binding the white texel gives the sampler a
      // complete texture, although mode 0 does not read it.
      glBindTexture(GL_TEXTURE_2D, b.texture ? b.texture : _white);
      switch (b.blend) {
        case Blend::Over:
          glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
          break;
        case Blend::Brighten:
          glBlendFunc(GL_DST_COLOR, GL_ONE);
          break;  // dst * (1 + src)
        case Blend::Darken:
          glBlendFunc(GL_DST_COLOR, GL_ONE_MINUS_SRC_ALPHA);
          break;  // dst * (src + 1 - a)
      }
      glScissor(b.scissor.x, b.scissor.y, b.scissor.width, b.scissor.height);
      // With an element buffer bound, the last argument is a byte offset into it and not a
      // pointer: index 6 becomes 24.
      glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(last - b.first_index), GL_UNSIGNED_INT,
                     reinterpret_cast<void*>(static_cast<uintptr_t>(b.first_index) * sizeof(uint32_t)));
      // Counted here and not from the batch list, because empty and fully clipped batches were
      // skipped above.
      ++_stats.draw_calls;
    }
    glDisable(GL_SCISSOR_TEST);
    glBindVertexArray(0);
    glUseProgram(0);
  }
  _textures->collect(_frame, TEXTURE_MAX_AGE_FRAMES);
  _last_stats = _stats;
}

// The new transform goes on the right, so it acts on points first and works in the parent's
// coordinates.
void Canvas::push_transform(const Transform2D& t) {
  _transforms.push_back(_transforms.back() * t);
}

void Canvas::pop_transform() {
  assert(_transforms.size() > 1 && "pop_transform() without push_transform()");
  // The assert vanishes in release builds. This test then keeps the bottom entry, without which
  // back() would have nothing to read.
  if (_transforms.size() > 1) _transforms.pop_back();
}

// Opacities multiply down the stack: 0.5 inside 0.5 gives 0.25. The clamp means that a child
// cannot be more opaque than its parent.
void Canvas::push_opacity(float opacity) {
  _opacities.push_back(_opacities.back() * std::clamp(opacity, 0.0f, 1.0f));
}

void Canvas::pop_opacity() {
  assert(_opacities.size() > 1 && "pop_opacity() without push_opacity()");
  if (_opacities.size() > 1) _opacities.pop_back();
}

// GL's scissor is an axis-aligned rectangle, so under rotation the clip becomes the box around the
// four transformed corners, which is larger than the rotated shape.
void Canvas::push_clip(const Rect& rect) {
  const Transform2D t = to_target();
  Vec2 corners[4] = {t.apply(rect.position()), t.apply({rect.right(), rect.top()}),
                     t.apply({rect.right(), rect.bottom()}), t.apply({rect.left(), rect.bottom()})};
  Vec2 lo = corners[0], hi = corners[0];
  for (Vec2 c : corners) {
    lo = glm::min(lo, c);
    hi = glm::max(hi, c);
  }
  // Edges are rounded, not the size, so two clips that share an edge round it to the same pixel.
  // Edges at 10.4 and 20.6 become 10 and 21, a width of 11.
  int l = static_cast<int>(std::lround(lo.x)), top = static_cast<int>(std::lround(lo.y));
  int r = static_cast<int>(std::lround(hi.x)), b = static_cast<int>(std::lround(hi.y));
  // Intersecting with the parent means that a nested clip can shrink the visible area but not
  // widen it.
  _clips.push_back(intersect(_clips.back(), {l, top, std::max(0, r - l), std::max(0, b - top)}));
}

void Canvas::pop_clip() {
  assert(_clips.size() > 1 && "pop_clip() without push_clip()");
  if (_clips.size() > 1) _clips.pop_back();
}

Transform2D Canvas::to_target() const {
  return _view_transform * _transforms.back();
}

float Canvas::pixel_scale() const {
  return to_target().average_scale();
}

// Makes the last batch fit the next geometry. It must be called before any index is appended,
// because a new batch starts at the current index count; later geometry would otherwise be drawn
// with the previous batch's state.
void Canvas::use(unsigned texture) {
  const PixelRect& clip = _clips.back();
  // GL measures the scissor from the bottom of the target: on a height of 1280, a clip with y 50
  // and height 1200 starts at 1280 - 1250 = 30.
  const PixelRect scissor{clip.x, _view.target_size.y - (clip.y + clip.height), clip.width, clip.height};
  const uint32_t here = static_cast<uint32_t>(_mesh.indices.size());
  if (!_batches.empty()) {
    Batch& last = _batches.back();
    const bool same_clip = last.scissor == scissor && last.blend == _blend;
    // Plain shapes fit any texture, and a batch without a texture can still take one. A box, then
    // an image with texture 7, then another box make one batch; an image with texture 9 starts the
    // next.
    const bool texture_fits = texture == 0 || last.texture == 0 || last.texture == texture;
    if (same_clip && texture_fits) {
      if (texture) last.texture = texture;
      return;
    }
    if (last.first_index == here) {  // nothing drawn under the old state yet: reuse the batch
      last = {texture, scissor, here, _blend};
      return;
    }
  }
  _batches.push_back({texture, scissor, here, _blend});
}

// `out` is cleared before `in` is read, so the two must not share storage. This is why _path,
// _scratch and _scratch2 are separate buffers.
void Canvas::transform_points(std::span<const Vec2> in, std::vector<Vec2>& out) const {
  const Transform2D t = to_target();
  out.clear();
  out.reserve(in.size());
  for (Vec2 p : in)
    out.push_back(t.apply(p));
}

void Canvas::draw_rect(const Rect& rect, Color color) {
  if (_clips.back().is_empty() || rect.is_empty()) return;
  const Vec2 corners[4] = {rect.position(),
                           {rect.right(), rect.top()},
                           {rect.right(), rect.bottom()},
                           {rect.left(), rect.bottom()}};
  draw_polygon(corners, color);
}

// Multiplies what is already drawn under the rectangle: 1.5 brightens by half, 0.25 leaves a
// quarter. The upper limit is 2 because Brighten adds dst times a colour that ends at 1.
void Canvas::draw_gain(const Rect& rect, float gain) {
  const float g = std::clamp(gain, 0.0f, 2.0f);
  if (g == 1.0f) return;
  // Premultiplied colour c·a: Brighten gives dst·(1 + (g − 1)·a), Darken dst·(g·a + 1 − a); either leaves
  // the anti-aliased fringe (a = 0) as it was.
  _blend = g > 1.0f ? Blend::Brighten : Blend::Darken;
  // Brighten already includes dst once, so it takes only the excess: gain 1.5 gives 0.5, and dst *
  // (1 + 0.5). Darken takes the gain itself.
  const float c = g > 1.0f ? g - 1.0f : g;
  draw_rect(rect, Color{c, c, c, 1.0f});
  // Later draw calls use whatever blend is set, so it must return to Over, even when draw_rect()
  // drew nothing.
  _blend = Blend::Over;
}

// There is no early exit on a transparent fill, unlike in draw_polygon(), because the border or
// shadow may still be visible.
void Canvas::draw_box(const Rect& rect, const BoxStyle& style) {
  if (_clips.back().is_empty()) return;
  use(0);
  tessellate_box(_mesh, rect, style, to_target(), opacity());
}

void Canvas::draw_polygon(std::span<const Vec2> points, Color color) {
  if (_clips.back().is_empty() || color.a <= 0) return;
  use(0);
  transform_points(points, _scratch);
  fill_polygon(_mesh, _scratch, pack_color(color, opacity()), 1.0f);
}

// Builds a triangle fan from the first point: five points give (0, 1, 2), (0, 2, 3) and (0, 3, 4).
// The outline should therefore be convex, or at least entirely visible from its first point.
// Mismatched point and colour counts draw nothing.
void Canvas::draw_polygon_colors(std::span<const Vec2> points, std::span<const Color> colors) {
  if (_clips.back().is_empty() || points.size() < 3 || points.size() != colors.size()) return;
  use(0);
  const Transform2D t = to_target();
  const float o = opacity();
  const uint32_t base = static_cast<uint32_t>(_mesh.vertices.size());
  for (size_t i = 0; i < points.size(); ++i)
    _mesh.vertices.push_back({t.apply(points[i]), {0, 0}, pack_color(colors[i], o), 0});
  for (uint32_t i = 1; i + 1 < points.size(); ++i)
    _mesh.triangle(base, base + i, base + i + 1);
}

void Canvas::stroke(std::span<const Vec2> points, float width, Color color, LineCap cap, PathEnds ends) {
  if (_clips.back().is_empty() || color.a <= 0 || width <= 0) return;
  use(0);
  transform_points(points, _scratch2);
  // The points are already in target pixels, so the width must be scaled to match: 2 design units
  // at a scale of 1.5 give a stroke of 3 pixels.
  stroke_polyline(_mesh, _scratch2, {width * pixel_scale(), cap, ends}, pack_color(color, opacity()), 1.0f);
}

void Canvas::draw_line(Vec2 from, Vec2 to, float width, Color color, LineCap cap) {
  const Vec2 points[2] = {from, to};
  stroke(points, width, color, cap, PathEnds::Open);
}

void Canvas::draw_polyline(std::span<const Vec2> points, float width, Color color, LineCap cap,
                           PathEnds ends) {
  stroke(points, width, color, cap, ends);
}

void Canvas::draw_circle(Vec2 center, float radius, Color color) {
  if (radius <= 0) return;
  _path.clear();
  // The segment count follows the radius on the target, so an enlarged circle stays round, and at
  // least 8 keep a tiny one from collapsing.
  append_arc(_path, center, {radius, radius}, 0, TWO_PI,
             std::max(8, arc_segments(radius * pixel_scale(), TWO_PI)));
  // After a full turn the arc's last point falls on its first; the polygon closes itself and must
  // not hold that point twice.
  _path.pop_back();
  draw_polygon(_path, color);
}

// Drawn as one closed stroke along the middle of the band: radii 10 and 14 give a path of radius
// 12 and a width of 4. Without a hole it becomes a filled circle.
void Canvas::draw_ring(Vec2 center, float inner_radius, float outer_radius, Color color) {
  inner_radius = std::max(inner_radius, 0.0f);
  if (outer_radius <= inner_radius) return;
  if (inner_radius <= 0) return draw_circle(center, outer_radius, color);
  const float mid = (inner_radius + outer_radius) * 0.5f;
  _path.clear();
  // Segments are counted for the outer edge, where the facets are longest.
  append_arc(_path, center, {mid, mid}, 0, TWO_PI,
             std::max(8, arc_segments(outer_radius * pixel_scale(), TWO_PI)));
  _path.pop_back();
  stroke(_path, outer_radius - inner_radius, color, LineCap::Butt, PathEnds::Closed);
}

void Canvas::draw_arc(Vec2 center, float radius, float from, float to, float width, Color color,
                      LineCap cap) {
  if (radius <= 0) return;
  // A full turn or more has no ends, so it becomes a closed ring and the cap no longer matters.
  // Radius 20 with width 4 gives a ring from 18 to 22.
  if (std::abs(to - from) >= TWO_PI)
    return draw_ring(center, radius - width * 0.5f, radius + width * 0.5f, color);
  _path.clear();
  append_arc(_path, center, {radius, radius}, from, to,
             std::max(2, arc_segments((radius + width * 0.5f) * pixel_scale(), to - from)));
  stroke(_path, width, color, cap, PathEnds::Open);
}

// Appends four corners clockwise from the top left and their two triangles. The caller must have
// chosen the batch with use(), and the colour already includes the opacity.
void Canvas::textured_quad(const Rect& dst, const Rect& uv, uint32_t color, float mode) {
  const Transform2D t = to_target();
  const uint32_t base = static_cast<uint32_t>(_mesh.vertices.size());
  _mesh.vertices.push_back({t.apply(dst.position()), uv.position(), color, mode});
  _mesh.vertices.push_back({t.apply({dst.right(), dst.top()}), {uv.right(), uv.top()}, color, mode});
  _mesh.vertices.push_back({t.apply({dst.right(), dst.bottom()}), {uv.right(), uv.bottom()}, color, mode});
  _mesh.vertices.push_back({t.apply({dst.left(), dst.bottom()}), {uv.left(), uv.bottom()}, color, mode});
  _mesh.quad(base, base + 1, base + 2, base + 3);
}

void Canvas::draw_image(const Image& image, const Rect& dst, Color modulate) {
  draw_image_region(image, dst, {0, 0, 1, 1}, modulate);
}

void Canvas::draw_image_region(const Image& image, const Rect& dst, const Rect& uv, Color modulate) {
  if (_clips.back().is_empty() || modulate.a <= 0) return;
  // The cache is told the current frame, which it needs for ageing, and is handed the upload
  // counter that _is_last_frame() checks. A result of 0 means there is no texture, and the image
  // is left out.
  unsigned texture = _textures->get(image, _frame, _stats.texture_uploads);
  if (!texture) return;
  use(texture);
  textured_quad(dst, uv, pack_color(modulate, opacity()), MODE_TEXTURE);
}

void Canvas::draw_image_polygon(const Image& image, std::span<const Vec2> points, std::span<const Vec2> uvs,
                                Color modulate) {
  // Each point needs its own texture coordinate, so unequal counts draw nothing. The triangles
  // form the same kind of fan as in draw_polygon_colors().
  if (_clips.back().is_empty() || modulate.a <= 0 || points.size() < 3 || points.size() != uvs.size()) return;
  unsigned texture = _textures->get(image, _frame, _stats.texture_uploads);
  if (!texture) return;
  use(texture);
  const Transform2D t = to_target();
  const uint32_t packed = pack_color(modulate, opacity());
  const uint32_t base = static_cast<uint32_t>(_mesh.vertices.size());
  for (size_t i = 0; i < points.size(); ++i)
    _mesh.vertices.push_back({t.apply(points[i]), uvs[i], packed, MODE_TEXTURE});
  for (uint32_t i = 1; i + 1 < points.size(); ++i)
    _mesh.triangle(base, base + i, base + i + 1);
}

void Canvas::draw_glyph_quads(const Image& atlas, std::span<const GlyphQuad> quads, Color color) {
  if (_clips.back().is_empty() || quads.empty() || color.a <= 0) return;
  unsigned texture = _textures->get(atlas, _frame, _stats.texture_uploads);
  if (!texture) return;
  use(texture);
  const uint32_t packed = pack_color(color, opacity());
  // Each glyph takes four vertices and six indices, so ten glyphs reserve room for 40 and 60 more.
  _mesh.vertices.reserve(_mesh.vertices.size() + quads.size() * 4);
  _mesh.indices.reserve(_mesh.indices.size() + quads.size() * 6);
  for (const GlyphQuad& q : quads)
    textured_quad(q.dst, q.uv, packed, MODE_TEXTURE);
}

void Canvas::draw_render_target(const RenderTarget& target, const Rect& dst, Color modulate) {
  if (_clips.back().is_empty() || !target.is_valid() || modulate.a <= 0) return;
  // The target's contents can change while this quad stays the same, so the flag makes
  // end_if_changed() submit the frame.
  _live_texture = true;
  use(target.texture());
  // GL stores the target bottom row first: sample it upside down to show it upright.
  textured_quad(dst, {0, 1, 1, -1}, pack_color(modulate, opacity()), MODE_PREMULTIPLIED);
}

// During a frame the counts come from the live buffers, with batches standing in for draw calls.
// The final number can be lower, because _submit() skips batches with no indices or an empty
// scissor.
CanvasStats Canvas::stats() const {
  if (!_in_frame) return _stats;
  CanvasStats s = _stats;
  s.vertices = static_cast<int>(_mesh.vertices.size());
  s.indices = static_cast<int>(_mesh.indices.size());
  s.draw_calls = static_cast<int>(_batches.size());
  return s;
}

void Canvas::forget(const Image& image) {
  _textures->forget(image);
}

}  // namespace qv::render
