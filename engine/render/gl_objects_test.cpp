/*
 * Runs the upload checks, textures and render targets against a real driver through small hidden
 * windows. Each test opens its own, and two of them close it midway to see what becomes of objects
 * made before or after. Error lines are caught by a log capture and searched for their wording.
 * Where a mistake trips an assert, the tests split on NDEBUG: release builds carry on and look for
 * the line, debug builds expect the death.
 */
#include "engine/render/gl_objects.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/render/render_target.h"
#include "engine/render/texture.h"
#include "engine/render/texture_cache.h"
#include "engine/render/window.h"

namespace qv::render {
namespace {

// Gives null after a recorded failure, so each caller asserts on the result before making GL
// calls.
std::unique_ptr<Window> open_window() {
  auto window =
      Window::create({.size = {32, 32}, .vsync = Vsync::Off, .visibility = WindowVisibility::Hidden});
  EXPECT_TRUE(window.has_value()) << window.error().message;
  return window ? std::move(*window) : nullptr;
}

// The capture's lambda holds this object's address, so it must stay where it was made. The lines
// are declared first so that they exist before the capture starts and outlast it.
struct Errors {
  std::vector<std::string> lines;
  LogCapture capture{[this](LogLevel level, std::string_view, std::string_view text) {
    if (level == LogLevel::Error) lines.emplace_back(text);
  }};
  bool said(std::string_view words) const {
    for (const std::string& line : lines)
      if (line.find(words) != std::string::npos) return true;
    return false;
  }
};

TEST(GlObjects, UploadsAreCheckedAgainstTheLimitAndTheBuffer) {
  auto window = open_window();
  ASSERT_TRUE(window);
  GLint max_size = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
  ASSERT_GT(max_size, 0);
  // Rows past the limit or with a bad side come with plenty of bytes, so only the size can refuse
  // them.
  struct Case {
    Vec2i size;
    int bytes_per_texel;
    std::size_t bytes;
    bool ok;
  } cases[] = {
      {{4, 3}, 4, 48, true},
      {{4, 3}, 4, 47, false},  // one byte short of the last row
      {{4, 3}, 1, 12, true},
      {{max_size, 1}, 1, static_cast<std::size_t>(max_size), true},
      {{max_size + 1, 1}, 1, static_cast<std::size_t>(max_size) + 1, false},
      {{1, max_size + 1}, 1, static_cast<std::size_t>(max_size) + 1, false},
      {{0, 4}, 4, 64, false},
      {{4, -1}, 4, 64, false},
  };
  for (const Case& c : cases) {
    auto checked = check_texture_upload("test", c.size, c.bytes_per_texel, c.bytes);
    EXPECT_EQ(checked.has_value(), c.ok) << c.size.x << "x" << c.size.y << " from " << c.bytes;
  }
}

TEST(GlObjects, TexturesTheDriverCannotTakeAreRefusedWithAnErrorLine) {
  auto window = open_window();
  ASSERT_TRUE(window);
  GLint max_size = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
  Errors errors;

  // One texel past the limit on one side; a single row of L8 keeps the image small.
  auto wide = Texture::create(TextureImage(max_size + 1, 1, TexelFormat::L8));
  EXPECT_EQ(wide->gl_texture(), 0u);
  EXPECT_FALSE(wide->is_on_gpu());
  EXPECT_TRUE(errors.said("outside 1.."));
  // The count is compared across a second request, which must fail again without adding a line.
  const std::size_t said = errors.lines.size();
  EXPECT_EQ(wide->gl_texture(), 0u);
  EXPECT_EQ(errors.lines.size(), said) << "said once, not every frame";

  // Once on the GPU, a refused update keeps the pixels and the size it had.
  auto small = Texture::create(TextureImage(2, 2, TexelFormat::Rgba8));
  ASSERT_NE(small->gl_texture(), 0u);
  small->update(TextureImage(max_size + 1, 1, TexelFormat::L8));
  EXPECT_EQ(small->width(), 2);
  EXPECT_EQ(small->format(), TexelFormat::Rgba8);
  EXPECT_EQ(small->upload_count(), 1);

  // A canvas image whose pixels do not fill its size.
  Image image(8, 8, PixelFormat::Rgba8);
  // The full image is 8 * 8 * 4 = 256 bytes, so this leaves the 255 that the message must name.
  image.pixels.resize(8 * 8 * 4 - 1);
  TextureCache cache;
  int uploads = 0;
  EXPECT_EQ(cache.get(image, 1, uploads), 0u);
  EXPECT_EQ(uploads, 0);
  EXPECT_TRUE(errors.said("the buffer holds 255"));
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "nothing bad reached the driver";
}

TEST(GlObjects, NothingIsMadeWithNoContextCurrent) {
  ASSERT_TRUE(open_window());  // made and gone: no context is current now
  ASSERT_EQ(current_gl_context(), 0u);
  auto texture = Texture::create(TextureImage(2, 2, TexelFormat::L8));
#ifdef NDEBUG
  Errors errors;
  EXPECT_EQ(texture->gl_texture(), 0u);
  EXPECT_TRUE(errors.said("no GL context current"));
  EXPECT_FALSE(RenderTarget::create({4, 4}).has_value());
#else
  // The death happens in a child process, so the texture here is untouched and can still be
  // uploaded below.
  EXPECT_DEATH(texture->gl_texture(), "no GL context current");
#endif
  // The pixels still wait for a context.
  auto window = open_window();
  ASSERT_TRUE(window);
  EXPECT_NE(texture->gl_texture(), 0u);
  // The texture was declared before the window and would otherwise outlive it at the end of the
  // scope.
  texture.reset();
}

TEST(GlObjects, ObjectsFreedAfterTheirWindowMakeNoGlCall) {
  auto first = open_window();
  ASSERT_TRUE(first);
  auto old_texture = Texture::create(TextureImage(2, 2, TexelFormat::L8));
  ASSERT_NE(old_texture->gl_texture(), 0u);
  auto old_target = RenderTarget::create({4, 4});
  ASSERT_TRUE(old_target.has_value()) << old_target.error().message;
  first.reset();

  // The next window's objects may well get the same names: freeing the old ones must not free these.
  auto second = open_window();
  ASSERT_TRUE(second);
  auto texture = Texture::create(TextureImage(2, 2, TexelFormat::L8));
  // Kept to ask the driver later whether this very name still exists.
  const unsigned name = texture->gl_texture();
  auto target = RenderTarget::create({4, 4});
  ASSERT_TRUE(target.has_value()) << target.error().message;
#ifdef NDEBUG
  Errors errors;
  old_texture.reset();
  *old_target = RenderTarget();
  EXPECT_TRUE(errors.said("freed after its Window was destroyed"));
#else
  // Only the child process runs the reset, so the old objects are still held here and need dealing
  // with.
  EXPECT_DEATH(old_texture.reset(), "outlived its Window");
  // Left to leak: a debug build stops at each of them, which the line above has shown once.
  new std::shared_ptr<Texture>(std::move(old_texture));
  new RenderTarget(std::move(*old_target));
#endif
  // These fail if freeing the old objects deleted equal names in the second window's context.
  EXPECT_TRUE(glIsTexture(name));
  EXPECT_TRUE(glIsTexture(target->texture()));
  EXPECT_TRUE(glIsFramebuffer(target->framebuffer()));
#ifdef NDEBUG
  // And with no window at all, as at exit.
  second.reset();
  // The texture's context is gone by now, so its release must skip the delete call.
  texture.reset();
  *target = RenderTarget();
#endif
}

}  // namespace
}  // namespace qv::render
