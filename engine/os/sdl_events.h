// The event pump: SDL's queue turned into what the app reads. Window events keep window_state() current,
// the app-level ones become its signals, and input becomes qv::InputEvent in window pixels.
//
// The back key is Escape and the mouse's back button (button 4): each emits back_requested and is also
// delivered as its ordinary input event. Mouse events that SDL makes up from touches are dropped, so a touch
// arrives once, as a touch.
#pragma once

#include <functional>
#include <optional>

#include "engine/core/input_event.h"

union SDL_Event;

namespace qv::os {

// Polls every pending SDL event; each input event goes to `deliver`. Call once per frame from the main
// thread.
void pump_events(const std::function<void(InputEvent&)>& deliver);

// One SDL event: updates window_state() and emits its signals as pump_events does, and returns the input
// event it makes, if any.
std::optional<InputEvent> handle_event(const SDL_Event& event);

}  // namespace qv::os
