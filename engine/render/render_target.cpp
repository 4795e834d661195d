/*
 * Makes offscreen framebuffers, binds them for drawing and reads their pixels back as images.
 * create() only stores the depth mode and calls resize(), which does all the allocation, and
 * release() is the one place that frees it. The GL context noted in resize() travels with the
 * object names so that release() can ask whether they may be freed. Reading goes from save_png()
 * through read_pixels() to read_framebuffer(), which also serves framebuffers not owned by a
 * RenderTarget.
 */
#include "engine/render/render_target.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include <fmt/format.h>

#include "engine/render/gl_objects.h"

namespace qv::render {

Result<RenderTarget> RenderTarget::create(Vec2i size, DepthBuffer depth) {
  // The depth mode has to be set before resize(), which reads it to decide on the depth
  // attachment.
  RenderTarget target;
  target._depth_mode = depth;
  if (auto r = target.resize(size); !r) return std::unexpected(r.error());
  return target;
}

RenderTarget::~RenderTarget() {
  release();
}

// The names are taken out of `other` and replaced by 0, so its destructor finds nothing to free
// and each GL object has one owner.
RenderTarget::RenderTarget(RenderTarget&& other) noexcept
    : _framebuffer(std::exchange(other._framebuffer, 0)),
      _color(std::exchange(other._color, 0)),
      _depth(std::exchange(other._depth, 0)),
      _context(std::exchange(other._context, 0)),
      _depth_mode(other._depth_mode),
      _size(std::exchange(other._size, Vec2i{0, 0})) {}

RenderTarget& RenderTarget::operator=(RenderTarget&& other) noexcept {
  // Moving onto itself would otherwise free the very objects it is to keep.
  if (this != &other) {
    release();
    _framebuffer = std::exchange(other._framebuffer, 0);
    _color = std::exchange(other._color, 0);
    _depth = std::exchange(other._depth, 0);
    _context = std::exchange(other._context, 0);
    _depth_mode = other._depth_mode;
    _size = std::exchange(other._size, Vec2i{0, 0});
  }
  return *this;
}

// Ends with an empty target even when the objects may not be freed, so a second call does nothing.
void RenderTarget::release() {
  if ((_framebuffer || _color || _depth) && may_free_gl_object(_context, "render target")) {
    if (_framebuffer) glDeleteFramebuffers(1, &_framebuffer);
    if (_color) glDeleteTextures(1, &_color);
    if (_depth) glDeleteRenderbuffers(1, &_depth);
  }
  _framebuffer = _color = _depth = 0;
  _context = 0;
  _size = {0, 0};
}

// The checks all come before release(): a refused size leaves the old target and its content
// usable. A failure after that point leaves it empty.
Result<void> RenderTarget::resize(Vec2i size) {
  const GlContextId context = gl_context_for_new("render target");
  if (!context) return fail("render target: no GL context is current");
  if (auto fits = check_texture_size("render target", size); !fits) return fits;
  GLint max_size = 0;
  glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &max_size);
  if (size.x <= 0 || size.y <= 0 || size.x > max_size || size.y > max_size)
    return fail(fmt::format("render target: size {}x{} is outside 1..{}", size.x, size.y, max_size));
  release();
  _context = context;
  GLint previous = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);

  glGenTextures(1, &_color);
  glBindTexture(GL_TEXTURE_2D, _color);
  define_target_texture(size, GL_RGBA8, GL_UNSIGNED_BYTE, GL_LINEAR);
  glGenFramebuffers(1, &_framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, _framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, _color, 0);
  if (_depth_mode == DepthBuffer::Yes) {
    glGenRenderbuffers(1, &_depth);
    attach_depth_stencil(_depth, size);
  }
  GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  // The caller's binding is put back before the status is judged, so both outcomes return with it
  // in place.
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    release();
    return fail(fmt::format("render target: framebuffer incomplete (0x{:x})", status));
  }
  // Set last, so a size other than 0x0 belongs to a complete framebuffer.
  _size = size;
  return {};
}

void RenderTarget::bind() const {
  glBindFramebuffer(GL_FRAMEBUFFER, _framebuffer);
  glViewport(0, 0, _size.x, _size.y);
}

Result<Image> RenderTarget::read_pixels() const {
  // Name 0 would mean the window's framebuffer, and the read would return its pixels instead of
  // failing.
  if (!is_valid()) return fail("render target: not created");
  return read_framebuffer(_framebuffer, _size);
}

Result<void> RenderTarget::save_png(const std::filesystem::path& path) const {
  auto image = read_pixels();
  if (!image) return std::unexpected(image.error());
  return write_png(*image, path);
}

// glClear obeys the depth and stencil write masks, so both are opened first. They stay open
// afterwards, and the scissor test stays off.
void clear(Color color) {
  glDisable(GL_SCISSOR_TEST);
  glClearColor(color.r, color.g, color.b, color.a);
  glClearDepth(1.0);
  glClearStencil(0);
  glDepthMask(GL_TRUE);
  glStencilMask(0xff);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

Result<Image> read_framebuffer(unsigned framebuffer, Vec2i size) {
  if (size.x <= 0 || size.y <= 0) return fail("read_framebuffer: empty size");
  // Empties the queue of older errors, so that the one asked for after glReadPixels belongs to
  // this read.
  while (glGetError() != GL_NO_ERROR) {
  }
  GLint previous = 0;
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
  glReadBuffer(framebuffer == 0 ? GL_BACK : GL_COLOR_ATTACHMENT0);
  // Rows are to be written without padding between them.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  Image image(size.x, size.y, PixelFormat::Rgba8);
  glReadPixels(0, 0, size.x, size.y, GL_RGBA, GL_UNSIGNED_BYTE, image.pixels.data());
  // Fetched before the binding is restored, but acted on after it, so a failed read also puts the
  // caller's binding back.
  GLenum error = glGetError();
  glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previous));
  if (error != GL_NO_ERROR) return fail(fmt::format("read_framebuffer: GL error 0x{:x}", error));
  // GL's rows run bottom-up; images run top-down.
  std::vector<uint8_t> row(static_cast<size_t>(image.stride()));
  // Swaps rows from both ends towards the middle: with 5 rows, 0 with 4 and 1 with 3, while row 2
  // stays.
  for (int y = 0; y < size.y / 2; ++y) {
    uint8_t* a = image.row(y);
    uint8_t* b = image.row(size.y - 1 - y);
    std::memcpy(row.data(), a, row.size());
    std::memcpy(a, b, row.size());
    std::memcpy(b, row.data(), row.size());
  }
  // The canvas blends premultiplied; an Image holds straight alpha.
  for (size_t i = 0; i < image.pixels.size(); i += 4) {
    uint8_t* px = &image.pixels[i];
    // Alpha 0 cannot be divided by, and at 255 both forms are equal.
    if (px[3] == 0 || px[3] == 255) continue;
    // Divides by alpha with rounding: 64 at alpha 128 gives (16320 + 64) / 128 = 128. A channel
    // above its alpha would pass 255 and is capped.
    for (int c = 0; c < 3; ++c)
      px[c] = static_cast<uint8_t>(std::min(255, (px[c] * 255 + px[3] / 2) / px[3]));
  }
  return image;
}

}  // namespace qv::render
