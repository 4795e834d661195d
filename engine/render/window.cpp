#include "engine/render/window.h"

#include <SDL2/SDL.h>
#include <epoxy/gl.h>

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string_view>

#include "engine/core/log.h"
#include "engine/render/gl_objects.h"
#include "engine/render/render_target.h"

namespace qv::render {

namespace {

int swap_interval(Vsync v) {
  switch (v) {
    case Vsync::Off:
      return 0;
    case Vsync::On:
      return 1;
    case Vsync::Adaptive:
      return -1;
  }
  return 1;
}

bool driver_has_display() {
  const char* driver = SDL_GetCurrentVideoDriver();
  const std::string_view name = driver ? driver : "";
  return !name.empty() && name != "offscreen" && name != "dummy";
}

struct Borders {
  int top = 0, left = 0, bottom = 0, right = 0;
};

// Where a window of the design's aspect goes on `display`: as large as fits the usable area less the frame a
// window manager puts around it, centred in that area (not on the whole screen, so that a panel at one edge
// covers none of it). Nullopt when the display does not say.
std::optional<SDL_Rect> place_on_display(int display, Vec2i design, Borders frame) {
  SDL_Rect usable{};
  if (SDL_GetDisplayUsableBounds(display, &usable) != 0 || usable.w <= 0 || usable.h <= 0)
    return std::nullopt;
  const Vec2i area{usable.w - frame.left - frame.right, usable.h - frame.top - frame.bottom};
  const Vec2i size = fit_window_size(design, area);
  return SDL_Rect{usable.x + frame.left + (area.x - size.x) / 2, usable.y + frame.top + (area.y - size.y) / 2,
                  size.x, size.y};
}

// A fence that will not signal in this long is a lost context, not a slow frame: the loop goes on.
constexpr GLuint64 FENCE_WAIT_NS = 1'000'000'000;

}  // namespace

Result<std::unique_ptr<Window>> Window::create(const WindowOptions& options) {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
    return fail(fmt::format("window: SDL video: {}", SDL_GetError()));
  std::unique_ptr<Window> window(new Window);

  SDL_GL_ResetAttributes();
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_FORWARD_COMPATIBLE_FLAG);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);

  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
  if (options.visibility == WindowVisibility::Hidden) flags |= SDL_WINDOW_HIDDEN;
  if (options.resizable == Resizable::Yes) flags |= SDL_WINDOW_RESIZABLE;
  const bool fit = options.fit == WindowFit::Display && driver_has_display();
  SDL_Rect place{static_cast<int>(SDL_WINDOWPOS_CENTERED), static_cast<int>(SDL_WINDOWPOS_CENTERED),
                 std::max(options.size.x, 1), std::max(options.size.y, 1)};
  if (fit) place = place_on_display(0, options.size, {}).value_or(place);
  window->_window = SDL_CreateWindow(options.title.c_str(), place.x, place.y, place.w, place.h, flags);
  if (!window->_window) return fail(fmt::format("window: cannot create: {}", SDL_GetError()));
  if (fit) {
    // The window manager's frame is known only once it has framed the window, and not on every system; where
    // it is, the window shrinks to fit inside it.
    const int display = std::max(SDL_GetWindowDisplayIndex(window->_window), 0);
    Borders frame;
    if (SDL_GetWindowBordersSize(window->_window, &frame.top, &frame.left, &frame.bottom, &frame.right) ==
            0 &&
        frame.top + frame.bottom + frame.left + frame.right > 0) {
      if (auto framed = place_on_display(display, options.size, frame)) {
        SDL_SetWindowSize(window->_window, framed->w, framed->h);
        SDL_SetWindowPosition(window->_window, framed->x, framed->y);
      }
    }
    const Vec2i size = window->size();
    SDL_Rect usable{};
    SDL_GetDisplayUsableBounds(display, &usable);
    log_info("render", "window {}x{} in the display's usable {}x{}", size.x, size.y, usable.w, usable.h);
  }
  window->_context = SDL_GL_CreateContext(window->_window);
  if (!window->_context) return fail(fmt::format("window: no OpenGL 3.3 core context: {}", SDL_GetError()));
  window->_context_id = register_gl_context(window->_context);
  if (SDL_GL_MakeCurrent(window->_window, window->_context) != 0)
    return fail(fmt::format("window: cannot make the context current: {}", SDL_GetError()));
  const int version = epoxy_gl_version();
  if (version < 33 || epoxy_is_desktop_gl() == 0)
    return fail(
        fmt::format("window: OpenGL {}.{} is too old; 3.3 core is needed", version / 10, version % 10));

  if (auto v = window->set_vsync(options.vsync); !v)
    log_warning("render", "vsync not available: {}", v.error().message);
  log_info("render", "OpenGL {} on {} ({} video)", reinterpret_cast<const char*>(glGetString(GL_VERSION)),
           reinterpret_cast<const char*>(glGetString(GL_RENDERER)), SDL_GetCurrentVideoDriver());
  return window;
}

Window::~Window() {
  if (_context) {
    make_current();
    for (void*& fence : _fences) {
      if (fence) glDeleteSync(static_cast<GLsync>(fence));
      fence = nullptr;
    }
    // From here on objects made under this context know it is gone and skip their delete calls.
    unregister_gl_context(_context_id);
    SDL_GL_DeleteContext(static_cast<SDL_GLContext>(_context));
  }
  if (_window) SDL_DestroyWindow(_window);
  // Balances the SDL_InitSubSystem of create(), which ran whenever this object exists.
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

bool Window::has_display() const {
  return driver_has_display();
}

double Window::refresh_rate_hz() const {
  SDL_DisplayMode mode{};
  if (SDL_GetWindowDisplayMode(_window, &mode) != 0) return 0;
  return mode.refresh_rate > 0 ? mode.refresh_rate : 0;
}

Vec2i Window::size() const {
  Vec2i s{0, 0};
  SDL_GetWindowSize(_window, &s.x, &s.y);
  return s;
}

Vec2i Window::drawable_size() const {
  Vec2i s{0, 0};
  SDL_GL_GetDrawableSize(_window, &s.x, &s.y);
  return s;
}

float Window::content_scale() const {
  Vec2i logical = size(), drawable = drawable_size();
  return logical.x > 0 ? static_cast<float>(drawable.x) / logical.x : 1.0f;
}

Result<void> Window::set_vsync(Vsync vsync) {
  if (SDL_GL_SetSwapInterval(swap_interval(vsync)) == 0) {
    _vsync = vsync;
    return {};
  }
  if (vsync == Vsync::Adaptive && SDL_GL_SetSwapInterval(1) == 0) {
    _vsync = Vsync::On;
    return {};
  }
  return fail(fmt::format("swap interval {}: {}", swap_interval(vsync), SDL_GetError()));
}

void Window::set_title(const std::string& title) {
  SDL_SetWindowTitle(_window, title.c_str());
}

void Window::set_size(Vec2i size) {
  SDL_SetWindowSize(_window, std::max(size.x, 1), std::max(size.y, 1));
}

void Window::make_current() {
  SDL_GL_MakeCurrent(_window, static_cast<SDL_GLContext>(_context));
}

void Window::bind_framebuffer() {
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  Vec2i s = drawable_size();
  glViewport(0, 0, s.x, s.y);
}

void Window::swap() {
  SDL_GL_SwapWindow(_window);
  // The fence of two swaps ago must have signalled before a third frame is queued behind it.
  void*& oldest = _fences[_swaps % 2];
  if (oldest) {
    glClientWaitSync(static_cast<GLsync>(oldest), GL_SYNC_FLUSH_COMMANDS_BIT, FENCE_WAIT_NS);
    glDeleteSync(static_cast<GLsync>(oldest));
  }
  oldest = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  ++_swaps;
}

Result<Image> Window::read_pixels() {
  return read_framebuffer(0, drawable_size());
}

Result<void> Window::save_png(const std::filesystem::path& path) {
  auto image = read_pixels();
  if (!image) return std::unexpected(image.error());
  return write_png(*image, path);
}

uint32_t Window::id() const {
  return SDL_GetWindowID(_window);
}

}  // namespace qv::render
