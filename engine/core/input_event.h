// Input events that the tree hands to nodes. The window layer makes them from SDL events; tests make them by
// hand.
#pragma once

#include <cstdint>
#include <string>

namespace qv {

struct InputEvent {
  enum class Type {
    Key,          // key: a key code (SDL keycode values), pressed or released, echo for repeats, modifiers
    MouseButton,  // button: 1 left, 2 middle, 3 right, 4 back, 5 forward; x, y in window pixels
    MouseMotion,  // x, y; dx, dy
    Wheel,        // dx, dy in notches; dy > 0 turns away from the user (scrolls up)
    Touch,        // index: finger; pressed or released; x, y
    TouchDrag,    // index; x, y; dx, dy
    Text,         // text: UTF-8 typed or composed
  };

  Type type = Type::Key;
  int32_t key = 0;
  int button = 0;
  int index = 0;
  bool pressed = false;
  bool echo = false;
  uint16_t modifiers = 0;  // Key: held modifier keys as SDL's KMOD_ bits (shift, ctrl, alt, gui)
  float x = 0, y = 0;
  float dx = 0, dy = 0;
  std::string text;
  // Set by the receiver that used the event; the tree stops delivering it then.
  bool handled = false;
};

}  // namespace qv
