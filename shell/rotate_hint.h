// RotateHint: covers the whole screen with a phone that turns a quarter and back, and the word "לסובב",
// while a landscape game waits for the window to turn. It takes every touch, so nothing under it can be
// tapped.
//
// The Shell adds one on canvas layer 90 when it is needed (and pauses the scene tree meanwhile; the hint runs
// on, like the Shell) and frees it when the window turns or the game closes; each new one starts upright.
#pragma once

#include "engine/render/geometry.h"
#include "engine/ui/control.h"

namespace qavrin {

class RotateHint : public qv::ui::Control {
 public:
  static constexpr const char* WORD = "לסובב";
  static constexpr float SEPARATION = 24;
  static constexpr qv::render::Vec2 DRAWING_SIZE{320, 320};
  static constexpr float SWING_RATE =
      1.6f;  // radians of the easing's cosine per second: a swing every 3.93 s

  RotateHint();

  // Seconds it has been shown.
  double clock_s() const { return _t; }
  // The phone's turn at `t` seconds, in radians (negative: counter-clockwise on screen), from 0 to -pi/2.
  static float phone_angle(double t);

 protected:
  void process(double dt_s) override;
  void gui_input(qv::InputEvent& event) override;

 private:
  void _paint(qv::render::Canvas& canvas) const;

  double _t = 0;
};

}  // namespace qavrin
