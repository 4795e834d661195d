/*
 * Drains SDL's event queue and sorts each event into one of two ways out: a change or signal on
 * the shared window_state(), or an InputEvent handed to the caller. pump_events runs the loop and
 * handle_event translates a single event. Touch positions are scaled with the window size kept in
 * window_state(), so that size has to be known before the first touch is translated.
 */
#include "engine/os/sdl_events.h"

#include <SDL2/SDL.h>

#include "engine/os/window_state.h"

namespace qv::os {
namespace {

constexpr int MOUSE_BACK_BUTTON = 4;

// The scale is drawable pixels per window unit: a window 800 wide with a drawable 1600 wide gives
// 2.0. If either width is zero the scale is 1, which avoids a division by zero and a scale of
// zero.
void update_window_size(SDL_Window* window) {
  if (!window) return;
  int w = 0, h = 0, dw = 0, dh = 0;
  SDL_GetWindowSize(window, &w, &h);
  SDL_GL_GetDrawableSize(window, &dw, &dh);
  const float scale = w > 0 && dw > 0 ? static_cast<float>(dw) / static_cast<float>(w) : 1.0f;
  window_state().set_window_size({w, h}, scale);
}

// SDL answers null for a window that is already gone; the overload above then leaves the stored
// size alone.
void update_window_size(uint32_t window_id) {
  update_window_size(SDL_GetWindowFromID(window_id));
}

// SDL numbers buttons 1 left, 2 middle, 3 right, 4 and 5 the side buttons (back, forward), as InputEvent
// does.
InputEvent mouse_button(const SDL_MouseButtonEvent& b) {
  InputEvent ev;
  ev.type = InputEvent::Type::MouseButton;
  ev.button = b.button;
  ev.pressed = b.state == SDL_PRESSED;
  ev.x = static_cast<float>(b.x);
  ev.y = static_cast<float>(b.y);
  return ev;
}

// Touch positions come normalised to the window; InputEvent carries window pixels.
InputEvent touch(const SDL_TouchFingerEvent& f, InputEvent::Type type) {
  // In a window of 800 by 600, a finger at (0.5, 0.25) lands on (400, 150). The movement is scaled
  // in the same way.
  const WindowSize size = window_state().window_size();
  InputEvent ev;
  ev.type = type;
  ev.index = static_cast<int>(f.fingerId);
  // True only for the first contact: a finger that moves has pressed false, as one that lifts
  // does, and the event type tells them apart.
  ev.pressed = f.type == SDL_FINGERDOWN;
  ev.x = f.x * static_cast<float>(size.width);
  ev.y = f.y * static_cast<float>(size.height);
  ev.dx = f.dx * static_cast<float>(size.width);
  ev.dy = f.dy * static_cast<float>(size.height);
  return ev;
}

}  // namespace

// Signals are emitted during the call, so their listeners run before the caller gets the returned
// input event.
std::optional<InputEvent> handle_event(const SDL_Event& e) {
  WindowState& ws = window_state();
  switch (e.type) {
    case SDL_QUIT:
      ws.close_requested.emit();
      return std::nullopt;
    case SDL_APP_DIDENTERFOREGROUND:
      ws.resumed.emit();
      return std::nullopt;
    case SDL_WINDOWEVENT:
      switch (e.window.event) {
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_SHOWN:
          update_window_size(e.window.windowID);
          break;
        case SDL_WINDOWEVENT_RESTORED:
          // The size is refreshed before resumed goes out, so its listeners already read the
          // current one.
          update_window_size(e.window.windowID);
          ws.resumed.emit();
          break;
        case SDL_WINDOWEVENT_CLOSE:
          // SDL follows the closing of the last window with SDL_QUIT, so one close can emit
          // close_requested twice.
          ws.close_requested.emit();
          break;
        case SDL_WINDOWEVENT_EXPOSED:
          ws.exposed.emit();
          break;
        default:
          break;
      }
      return std::nullopt;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      InputEvent ev;
      ev.type = InputEvent::Type::Key;
      ev.key = e.key.keysym.sym;
      ev.modifiers = e.key.keysym.mod;
      ev.pressed = e.type == SDL_KEYDOWN;
      ev.echo = e.key.repeat != 0;
      // Only the first press counts: a held Escape repeats with echo set, and without this test it
      // would go back several steps. The release emits nothing.
      if (ev.pressed && !ev.echo && (ev.key == SDLK_ESCAPE || ev.key == SDLK_AC_BACK))
        ws.back_requested.emit();
      return ev;
    }
    case SDL_TEXTINPUT: {
      InputEvent ev;
      ev.type = InputEvent::Type::Text;
      ev.text = e.text.text;
      return ev;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      if (e.button.which == SDL_TOUCH_MOUSEID) return std::nullopt;
      InputEvent ev = mouse_button(e.button);
      if (ev.pressed && ev.button == MOUSE_BACK_BUTTON) ws.back_requested.emit();
      return ev;
    }
    case SDL_MOUSEMOTION: {
      if (e.motion.which == SDL_TOUCH_MOUSEID) return std::nullopt;
      InputEvent ev;
      ev.type = InputEvent::Type::MouseMotion;
      ev.x = static_cast<float>(e.motion.x);
      ev.y = static_cast<float>(e.motion.y);
      ev.dx = static_cast<float>(e.motion.xrel);
      ev.dy = static_cast<float>(e.motion.yrel);
      return ev;
    }
    case SDL_MOUSEWHEEL: {
      if (e.wheel.which == SDL_TOUCH_MOUSEID) return std::nullopt;
      InputEvent ev;
      ev.type = InputEvent::Type::Wheel;
      // SDL reports flipped wheels with the opposite sign; multiplying by -1 turns them back, so a
      // flipped y of 1 becomes -1.
      const float flip = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
      ev.dx = static_cast<float>(e.wheel.x) * flip;
      ev.dy = static_cast<float>(e.wheel.y) * flip;
      return ev;
    }
    case SDL_FINGERDOWN:
    case SDL_FINGERUP:
      return touch(e.tfinger, InputEvent::Type::Touch);
    case SDL_FINGERMOTION:
      return touch(e.tfinger, InputEvent::Type::TouchDrag);
    default:
      return std::nullopt;
  }
}

// Events are delivered one by one inside the loop, so signals and input keep the order of the
// queue. If there is no current GL window yet, the width stays 0 and the next call tries again.
void pump_events(const std::function<void(InputEvent&)>& deliver) {
  WindowState& ws = window_state();
  // The window's first size, before any resize event: the one the GL context draws into.
  if (ws.window_size().width <= 0) update_window_size(SDL_GL_GetCurrentWindow());
  // SDL turns text input on with the video; it stays off until a field asks for it.
  if (!ws.is_text_input_active() && SDL_IsTextInputActive()) SDL_StopTextInput();
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    if (auto ev = handle_event(e)) deliver(*ev);
  }
}

}  // namespace qv::os
