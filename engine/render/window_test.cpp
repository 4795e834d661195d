/*
 * Opens hidden windows to check the GL context and the sizes they report, which way up a saved
 * back buffer is, and the error value given when SDL video can't start. The last test changes a
 * process-wide environment variable and puts it back.
 */
#include "engine/render/window.h"

#include <SDL2/SDL.h>
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/render/render_target.h"

namespace qv::render {
namespace {

TEST(Window, OpensCoreContextOffscreen) {
  auto window = Window::create(
      {.title = "test", .size = {320, 200}, .vsync = Vsync::Off, .visibility = WindowVisibility::Hidden});
  ASSERT_TRUE(window.has_value()) << window.error().message;
  // epoxy gives the version as ten times the major number plus the minor, so 33 is GL 3.3.
  EXPECT_GE(epoxy_gl_version(), 33);
  GLint profile = 0;
  glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
  EXPECT_TRUE(profile & GL_CONTEXT_CORE_PROFILE_BIT);
  EXPECT_EQ((*window)->size(), Vec2i(320, 200));
  EXPECT_EQ((*window)->drawable_size(), Vec2i(320, 200));
  EXPECT_FLOAT_EQ((*window)->content_scale(), 1.0f);
  EXPECT_TRUE((*window)->set_vsync(Vsync::On).has_value());
  EXPECT_EQ((*window)->vsync(), Vsync::On);
}

TEST(Window, BackBufferScreenshotIsRightSideUp) {
  auto window = Window::create({.size = {64, 48}, .visibility = WindowVisibility::Hidden});
  ASSERT_TRUE(window.has_value()) << window.error().message;
  (*window)->bind_framebuffer();
  clear(Color::from_hex("204060"));
  // Paint the top 8 rows white through a scissor in GL's bottom-up coordinates.
  glEnable(GL_SCISSOR_TEST);
  // y runs up from the bottom, so rows 40 to 47 of 48 are rows 0 to 7 of the picture.
  glScissor(0, 40, 64, 8);
  glClearColor(1, 1, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);

  auto path = std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "shot.png";
  // Saved before swap(), since the back buffer's contents are undefined after a swap.
  ASSERT_TRUE((*window)->save_png(path).has_value());
  auto shot = load_image(path);
  ASSERT_TRUE(shot.has_value());
  ASSERT_EQ(shot->width, 64);
  ASSERT_EQ(shot->height, 48);
  EXPECT_EQ(shot->row(0)[0], 255) << "row 0 of the picture is the top of the window";
  EXPECT_EQ(shot->row(47)[0], 0x20);
  EXPECT_EQ(shot->row(47)[2], 0x60);
  (*window)->swap();
}

TEST(Window, MissingVideoDriverIsAnErrorValue) {
  // SDL picks its driver when video starts, so changing the variable later would have no effect.
  if (SDL_WasInit(SDL_INIT_VIDEO)) GTEST_SKIP() << "SDL video is already up in this process";
  const char* previous = std::getenv("SDL_VIDEODRIVER");
  // Copied because setenv may invalidate what getenv returned.
  std::string saved = previous ? previous : "";
  setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
  auto window = Window::create({.visibility = WindowVisibility::Hidden});
  // Restored before the assertions, as a failed ASSERT leaves the test at once.
  if (previous)
    setenv("SDL_VIDEODRIVER", saved.c_str(), 1);
  else
    unsetenv("SDL_VIDEODRIVER");
  ASSERT_FALSE(window.has_value());
  EXPECT_NE(window.error().message.find("SDL video"), std::string::npos) << window.error().message;
}

}  // namespace
}  // namespace qv::render
