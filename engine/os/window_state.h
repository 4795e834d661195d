// What the app knows of its window from the operating system: the window's size and content scale, the safe
// area (the part no notch, rounded corner or system bar covers), the virtual keyboard's height, whether text
// input is on, and the app-level notifications: resume, close request and back request.
//
// Sizes are in window pixels: the coordinates the window's input events use. On a high-DPI display the
// drawable has content_scale() times as many pixels. On the desktop the safe area is the whole window and the
// keyboard height is 0; tests set both to walk the phone paths.
//
// The event pump (os/sdl_events.h) keeps this up to date and emits the signals; everything here runs on the
// main thread.
#pragma once

#include <optional>

#include "engine/core/object.h"
#include "engine/core/signal.h"

namespace qv::os {

struct WindowSize {
  int width = 0;
  int height = 0;
  bool operator==(const WindowSize&) const = default;
};

struct WindowRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;

  int right() const { return x + width; }
  int bottom() const { return y + height; }
  bool is_empty() const { return width <= 0 || height <= 0; }
  bool operator==(const WindowRect&) const = default;
};

class WindowState : public Object {
 public:
  WindowSize window_size() const { return _size; }
  // Drawable pixels per window pixel; 1 unless high-DPI.
  float content_scale() const { return _content_scale; }
  // The window layer reports the size whenever it changes; emits `resized` when it did.
  void set_window_size(WindowSize size, float content_scale = 1.0f);

  // The override while one is set, else the whole window.
  WindowRect safe_area() const;
  void set_safe_area_override(std::optional<WindowRect> area) { _safe_area_override = area; }
  std::optional<WindowRect> safe_area_override() const { return _safe_area_override; }

  // Window pixels the on-screen keyboard covers at the bottom of the window: the override while one is set,
  // else 0 (this build has no virtual keyboard).
  int virtual_keyboard_height() const { return _keyboard_override.value_or(0); }
  void set_virtual_keyboard_height_override(std::optional<int> height_px) { _keyboard_override = height_px; }
  std::optional<int> virtual_keyboard_height_override() const { return _keyboard_override; }

  // Text input (typed and composed text as Text events, and the keyboard on a phone) for a field at `area`,
  // in window pixels; start_text_input again moves the area. Safe to call with no video subsystem.
  void start_text_input(WindowRect area);
  void stop_text_input();
  bool is_text_input_active() const { return _text_input; }
  WindowRect text_input_area() const { return _text_input_area; }

  Signal<> resized;
  // The app came back to the foreground (a phone resuming, a desktop window restored from minimised).
  Signal<> resumed;
  // The user asked to close the window.
  Signal<> close_requested;
  // The system lost some of what the window showed (uncovered, restored): the next frame must draw in full.
  Signal<> exposed;
  // The back key: Escape or the mouse's back button on the desktop, the system back gesture on a phone.
  Signal<> back_requested;

 private:
  WindowSize _size;
  float _content_scale = 1.0f;
  std::optional<WindowRect> _safe_area_override;
  std::optional<int> _keyboard_override;
  bool _text_input = false;
  WindowRect _text_input_area;
};

// The process-wide window state.
WindowState& window_state();

// Sets the safe area and the keyboard height for the guard's lifetime, then restores the previous overrides.
class ScopedWindowInsets {
 public:
  ScopedWindowInsets(std::optional<WindowRect> safe_area, std::optional<int> keyboard_height_px);
  ~ScopedWindowInsets();
  ScopedWindowInsets(const ScopedWindowInsets&) = delete;
  ScopedWindowInsets& operator=(const ScopedWindowInsets&) = delete;

 private:
  std::optional<WindowRect> _previous_safe_area;
  std::optional<int> _previous_keyboard;
};

}  // namespace qv::os
