// The app's one window and its OpenGL 3.3 core context. With SDL_VIDEODRIVER=offscreen the same code gets
// an EGL context on Mesa's software rasteriser and renders with no display (tests, picture modes).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/core/error.h"
#include "engine/render/image.h"
#include "engine/render/stretch.h"

struct SDL_Window;

namespace qv::render {

enum class Vsync { Off, On, Adaptive };
enum class WindowVisibility { Shown, Hidden };
enum class Resizable { No, Yes };
// Display: the window takes the largest size of `size`'s aspect that fits the display's usable area (the
// screen less panels and docks), centred in it. Only where there is a display; offscreen `size` holds.
enum class WindowFit { Exact, Display };

struct WindowOptions {
  std::string title = "Qavrin";
  Vec2i size{720, 1280};  // screen coordinates (on a high-DPI display the drawable has more pixels)
  Vsync vsync = Vsync::On;
  WindowVisibility visibility = WindowVisibility::Shown;
  Resizable resizable = Resizable::Yes;
  WindowFit fit = WindowFit::Exact;
};

class Window {
 public:
  // Starts SDL video if needed (shared with any other user of SDL, counted) and makes the context current.
  static Result<std::unique_ptr<Window>> create(const WindowOptions& options = {});
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  Vec2i size() const;           // screen coordinates
  Vec2i drawable_size() const;  // framebuffer pixels: what viewports, the canvas and screenshots use
  float content_scale() const;  // drawable pixels per screen coordinate (1 unless high-DPI)

  // Adaptive falls back to On where the driver refuses it; an error means the interval did not change.
  Result<void> set_vsync(Vsync vsync);
  // The interval the driver accepted; whether a swap then waits is up to the driver (see has_display()).
  Vsync vsync() const { return _vsync; }
  // False on the offscreen and dummy video drivers: nothing is shown, so no swap ever waits for a display.
  bool has_display() const;
  // Of the display the window is on; 0 when the driver does not say.
  double refresh_rate_hz() const;

  void set_title(const std::string& title);
  void set_size(Vec2i size);

  void make_current();
  // Binds the back buffer as the draw target with a viewport over the whole drawable.
  void bind_framebuffer();
  // Shows the frame. Returns once at most two swapped frames are still being drawn: a driver that never waits
  // (no vsync, a software rasteriser) would otherwise queue frame after frame of work, and memory with it.
  void swap();

  // The back buffer as drawn so far this frame (call before swap()), top row first.
  Result<Image> read_pixels();
  Result<void> save_png(const std::filesystem::path& path);

  SDL_Window* sdl_window() const { return _window; }
  uint32_t id() const;  // the SDL window id that window events carry

 private:
  Window() = default;

  SDL_Window* _window = nullptr;
  void* _context = nullptr;  // SDL_GLContext
  uint64_t _context_id = 0;  // its number among the contexts GL objects are made under
  Vsync _vsync = Vsync::Off;
  // A fence after each of the last two swaps (GLsync), oldest at _swaps % 2.
  void* _fences[2] = {nullptr, nullptr};
  uint64_t _swaps = 0;
};

}  // namespace qv::render
