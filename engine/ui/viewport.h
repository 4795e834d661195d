// Viewport: the root of the UI. It finds every control of a scene tree (grouped by canvas layer), lays them
// out in the design space, draws them through the canvas each frame and routes input to them.
//
// The design space (720x1280 or 1280x720) is fitted to the target, the window's drawable, by the stretch
// aspect; visible_size() is the part of the design space on screen, which top-level controls fill with their
// anchors. Input arrives in window pixels and is mapped to design pixels: window pixels times the content
// scale are drawable pixels.
//
// While a focused control would sit under the virtual keyboard, everything is drawn (and hit-tested) moved up
// just enough to show it.
//
//   ui::Viewport ui(tree);
//   ui.set_design_size(render::DESIGN_PORTRAIT);
//   each frame: os::pump_events([&](InputEvent& e) { if (!ui.handle_input(e)) tree.push_input(e); });
//               ui.set_target(window.drawable_size(), window.content_scale()); ui.draw(canvas);
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/input_event.h"
#include "engine/core/object.h"
#include "engine/core/scene_tree.h"
#include "engine/core/signal.h"
#include "engine/render/canvas.h"
#include "engine/render/stretch.h"
#include "engine/ui/control.h"
#include "engine/ui/ui_state.h"

namespace qv::ui {

class Viewport : public Object {
 public:
  explicit Viewport(SceneTree& tree);
  ~Viewport() override;
  Viewport(const Viewport&) = delete;
  Viewport& operator=(const Viewport&) = delete;

  // The viewport that draws `node`'s tree; null when the node is in none.
  static Viewport* of(const Node* node);

  SceneTree& tree() const { return _tree; }

  // --- mapping ---------------------------------------------------------------------------------------------
  void set_design_size(render::Vec2i design);
  render::Vec2i design_size() const { return _design; }
  void set_stretch_aspect(render::StretchAspect aspect);
  render::StretchAspect stretch_aspect() const { return _aspect; }
  // The target in pixels (the window's drawable) and how many target pixels one window pixel is. Until it is
  // set, the target is the design size at scale 1, which is what tests lay out in.
  void set_target(render::Vec2i target_px, float content_scale = 1.0f);
  const render::CanvasView& view() const { return _view; }
  // Design pixels on screen, at least the design size in the kept direction.
  Vec2 visible_size() const { return _view.visible_size; }
  Vec2 window_to_design(Vec2 window_px) const;
  Rect design_to_window(const Rect& design) const;
  // Design pixels everything is moved up by to keep the focused control above the virtual keyboard.
  float keyboard_shift() const { return _keyboard_shift; }

  // --- per frame
  // --------------------------------------------------------------------------------------------- Lays out
  // every control. draw() calls it; tests call it after building a tree.
  void layout();
  // Lays out, then draws every visible layer into the bound target: begin(view), the controls, end().
  void draw(render::Canvas& canvas);
  // The same ending with end_if_changed(): false when nothing changed and so nothing was drawn.
  bool draw_if_changed(render::Canvas& canvas);
  // An event in window pixels. True when a control took it (it is marked handled), else the caller hands it
  // on (to SceneTree::push_input, say). Key and text events go to the focused control.
  bool handle_input(InputEvent& event);

  // --- state
  // ---------------------------------------------------------------------------------------------------
  Control* focused() const { return _focus.get(); }
  // Null releases focus.
  void set_focus(Control* control);
  Control* hovered() const { return _hover.get(); }
  Control* pointer_holder(int pointer) const;
  // The control a press at `design` would reach first: the topmost one not ignoring the mouse.
  Control* control_at(Vec2 design);

 private:
  friend class Control;

  struct Entry {
    int layer;
    int order;
    Control* control;
  };

  void collect();
  void collect_under(Node* node, int layer);
  void build_frame(render::Canvas& canvas);
  void draw_control(render::Canvas& canvas, Control& control, Vec2 parent_exact, Vec2 parent_drawn);
  void hits_at(Vec2 design);
  void hits_under(Control& control, Vec2 local);
  void update_keyboard_shift();
  void update_hover(Vec2 design);
  void set_hover(Control* control);
  // Hands `event` to `control` in its own coordinates; true when it was handled.
  bool deliver(Control& control, InputEvent& event, Vec2 design) const;
  bool route_press(InputEvent& event, int pointer, Vec2 design);
  bool route_motion(InputEvent& event, int pointer, Vec2 design);
  bool route_release(InputEvent& event, int pointer, Vec2 design);
  bool route_wheel(InputEvent& event);
  void intercept(Control& holder, InputEvent& event, Vec2 design, int pointer);
  Weak<Control>* capture_slot(int pointer);
  void release_capture(int pointer);
  // A control leaving the tree or hidden: it and its descendants lose focus, hover and pointers.
  void forget(Control* control);

  SceneTree& _tree;
  render::Vec2i _design{720, 1280};
  render::StretchAspect _aspect = render::StretchAspect::KeepWidth;
  render::Vec2i _target{720, 1280};
  float _content_scale = 1.0f;
  render::CanvasView _view;
  float _keyboard_shift = 0;

  std::vector<Entry> _entries;       // refreshed by collect(); raw pointers valid until the tree changes
  std::vector<Weak<Control>> _hits;  // topmost first; reused
  std::vector<std::pair<int, Weak<Control>>> _captures;
  Weak<Control> _focus;
  Weak<Control> _hover;
  Vec2 _mouse{-1, -1};
  UiState _state;
};

}  // namespace qv::ui
