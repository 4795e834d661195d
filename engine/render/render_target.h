// Offscreen viewports: a framebuffer object with a colour texture (and depth/stencil for 3D), for tests,
// previews and portraits. Needs a current GL context for its whole life.
#pragma once

#include <cstdint>
#include <filesystem>

#include "engine/core/error.h"
#include "engine/render/color.h"
#include "engine/render/image.h"
#include "engine/render/stretch.h"

namespace qv::render {

enum class DepthBuffer { No, Yes };

class RenderTarget {
 public:
  static Result<RenderTarget> create(Vec2i size, DepthBuffer depth = DepthBuffer::Yes);
  RenderTarget() = default;
  ~RenderTarget();
  RenderTarget(RenderTarget&& other) noexcept;
  RenderTarget& operator=(RenderTarget&& other) noexcept;
  RenderTarget(const RenderTarget&) = delete;
  RenderTarget& operator=(const RenderTarget&) = delete;

  bool is_valid() const { return _framebuffer != 0; }
  Vec2i size() const { return _size; }
  // Reallocates the attachments; the content is lost.
  Result<void> resize(Vec2i size);

  // Binds as the draw target with a viewport over the whole target.
  void bind() const;

  // The colour texture (RGBA8, linear filtering). Its rows are bottom-up, as GL stores them.
  unsigned texture() const { return _color; }
  unsigned framebuffer() const { return _framebuffer; }

  Result<Image> read_pixels() const;  // top row first
  Result<void> save_png(const std::filesystem::path& path) const;

 private:
  void release();

  unsigned _framebuffer = 0;
  unsigned _color = 0;
  unsigned _depth = 0;
  uint64_t _context = 0;  // the GL context the three were made under
  DepthBuffer _depth_mode = DepthBuffer::Yes;
  Vec2i _size{0, 0};
};

// Clears the whole bound target: colour, depth and stencil (scissor is switched off first).
void clear(Color color);

// Reads `size` pixels from the bottom-left of `framebuffer` (0: the window's back buffer), top row first.
// Targets hold premultiplied colour (the canvas blends that way); the Image gets straight alpha.
Result<Image> read_framebuffer(unsigned framebuffer, Vec2i size);

}  // namespace qv::render
