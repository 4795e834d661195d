// ScrollContainer: a vertical window onto one child that may be taller than it. The child is as wide as the
// scroll (it never scrolls sideways) and at least as high; the scroll offset stays within [0, max_scroll()].
// The wheel scrolls; so does a drag, by mouse or touch, anywhere inside, also one that starts on a button:
// once the pointer has moved past the dead zone the scroll takes it over and the button forgets its press.
// While the child overflows, a thin bar on the end side shows where the view is.
#pragma once

#include <string>

#include "engine/ui/container.h"

namespace qv::ui {

class ScrollContainer : public Container {
 public:
  explicit ScrollContainer(std::string name = "ScrollContainer");

  // Design pixels from the child's top to the top of the view.
  float scroll() const { return _scroll; }
  void set_scroll(float px);
  // How far the child reaches below the view; 0 when it fits.
  float max_scroll() const;
  bool is_dragging() const { return _dragging; }

 protected:
  // As wide as the child needs; any height (it scrolls).
  Vec2 content_minimum_size() const override { return {largest_child_minimum().x, 0}; }
  void layout_children() override;
  void gui_input(InputEvent& event) override;
  bool intercept_pointer(InputEvent& event) override;
  void pointer_cancelled() override;
  void draw_overlay(render::Canvas& canvas) override;

 private:
  Control* content() const;
  void track_press(const InputEvent& event);
  bool track_motion(const InputEvent& event);  // true once a drag has begun
  void end_press();

  float _scroll = 0;
  float _content_height = 0;
  // A press under way: which pointer, where it went down and the scroll offset then.
  bool _tracking = false;
  bool _dragging = false;
  bool _touch = false;
  int _finger = 0;
  float _press_y = 0;
  float _press_scroll = 0;
};

}  // namespace qv::ui
