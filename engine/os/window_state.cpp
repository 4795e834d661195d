/*
 * Holds the window's size, scale, insets and text-input state, with window_state() sharing one
 * instance across the process. Text input is recorded before SDL is consulted, so the state is
 * right even with no video subsystem.
 */
#include "engine/os/window_state.h"

#include <SDL2/SDL.h>

namespace qv::os {

void WindowState::set_window_size(WindowSize size, float content_scale) {
  const bool changed = size != _size || content_scale != _content_scale;
  _size = size;
  _content_scale = content_scale > 0 ? content_scale : 1.0f;
  // Emitted after both fields are stored, so a listener that reads them back sees the new values.
  if (changed) resized.emit();
}

WindowRect WindowState::safe_area() const {
  if (_safe_area_override) return *_safe_area_override;
  return {0, 0, _size.width, _size.height};
}

void WindowState::start_text_input(WindowRect area) {
  _text_input = true;
  _text_input_area = area;
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return;
  SDL_Rect rect{area.x, area.y, area.width, area.height};
  SDL_SetTextInputRect(&rect);
  // When input is already on, only the rectangle above moves.
  if (!SDL_IsTextInputActive()) SDL_StartTextInput();
}

void WindowState::stop_text_input() {
  _text_input = false;
  if (SDL_WasInit(SDL_INIT_VIDEO) != 0 && SDL_IsTextInputActive()) SDL_StopTextInput();
}

WindowState& window_state() {
  static WindowState state;
  return state;
}

// The initialisers read the old overrides before the body replaces them. Passing nullopt clears an
// override for the guard's lifetime; it does not keep the outer one.
ScopedWindowInsets::ScopedWindowInsets(std::optional<WindowRect> safe_area,
                                       std::optional<int> keyboard_height_px)
    : _previous_safe_area(window_state().safe_area_override()),
      _previous_keyboard(window_state().virtual_keyboard_height_override()) {
  window_state().set_safe_area_override(safe_area);
  window_state().set_virtual_keyboard_height_override(keyboard_height_px);
}

ScopedWindowInsets::~ScopedWindowInsets() {
  window_state().set_safe_area_override(_previous_safe_area);
  window_state().set_virtual_keyboard_height_override(_previous_keyboard);
}

}  // namespace qv::os
