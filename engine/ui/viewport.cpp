/*
 * Turns a scene tree into a drawn, interactive UI. A frame collects the top-level controls in
 * layer order, lays them out, works out the keyboard shift and then records the drawing. Input
 * takes the opposite path: window pixels become design pixels, a hit list is filled topmost first,
 * and events are offered along it until a control takes one. A taken press captures its pointer,
 * so later motion and the release go to the holder unless an ancestor takes over a drag. Callbacks
 * can change the tree at almost any point, so the state kept between events is in weak references.
 */
#include "engine/ui/viewport.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/os/window_state.h"
#include "engine/ui/canvas_layer.h"

namespace qv::ui {
namespace {

// Design pixels kept between the focused control and the top of the virtual keyboard.
constexpr float KEYBOARD_GAP = 16;

// Raw pointers are enough here because each viewport adds itself on construction and removes
// itself on destruction. The function-local static is built on first use, so a viewport created
// during static initialisation finds it ready.
std::vector<Viewport*>& registry() {
  static std::vector<Viewport*> viewports;
  return viewports;
}

}  // namespace

Viewport::Viewport(SceneTree& tree) : _tree(tree) {
  registry().push_back(this);
  _view = render::CanvasView::fit(_target, _design, _aspect);
}

Viewport::~Viewport() {
  expire();
  std::erase(registry(), this);
}

// Matches on the tree's address. If two viewports share one tree, the one constructed first is
// returned.
Viewport* Viewport::of(const Node* node) {
  if (!node || !node->tree()) return nullptr;
  for (Viewport* v : registry()) {
    if (&v->_tree == node->tree()) return v;
  }
  return nullptr;
}

// --- mapping
// -------------------------------------------------------------------------------------------------

void Viewport::set_design_size(render::Vec2i design) {
  // Until a real target is set, the target follows the design so tests lay out at scale 1.
  if (_target == _design && _content_scale == 1.0f) _target = design;
  _design = design;
  _view = render::CanvasView::fit(_target, _design, _aspect);
}

void Viewport::set_stretch_aspect(render::StretchAspect aspect) {
  _aspect = aspect;
  _view = render::CanvasView::fit(_target, _design, _aspect);
}

void Viewport::set_target(render::Vec2i target_px, float content_scale) {
  _target = target_px;
  // Both mapping functions depend on this scale and design_to_window() divides by it, so zero or a
  // negative value becomes 1.
  _content_scale = content_scale > 0 ? content_scale : 1.0f;
  _view = render::CanvasView::fit(_target, _design, _aspect);
}

// With content scale 2, view scale 1.5, no viewport offset and a shift of 100, window (300, 600)
// is target (600, 1200), then design (400, 800), and finally (400, 900). The shift is added
// because what shows at that spot was laid out 100 lower.
Vec2 Viewport::window_to_design(Vec2 window_px) const {
  if (_view.scale <= 0) return {-1, -1};
  const Vec2 target = window_px * _content_scale;
  Vec2 design = (target - Vec2(_view.viewport.x, _view.viewport.y)) / _view.scale;
  design.y += _keyboard_shift;
  return design;
}

// Exact inverse of window_to_design(), so the shift comes off before scaling. Sizes take only the
// factor k, since offsets do not affect them.
Rect Viewport::design_to_window(const Rect& design) const {
  const float k = _view.scale / _content_scale;
  return {
      (design.x * _view.scale + static_cast<float>(_view.viewport.x)) / _content_scale,
      ((design.y - _keyboard_shift) * _view.scale + static_cast<float>(_view.viewport.y)) / _content_scale,
      design.width * k, design.height * k};
}

// --- the tree
// --------------------------------------------------------------------------------------------------

void Viewport::collect() {
  _entries.clear();
  collect_under(_tree.root(), 0);
  // NOTE: std::sort on (layer, order) rather than stable_sort, which takes a buffer from the heap.
  std::sort(_entries.begin(), _entries.end(), [](const Entry& a, const Entry& b) {
    // Order is the index at which the control was found, so it is unique and no two entries
    // compare equal. That makes the unstable sort give the same result each time, with later
    // controls on top within a layer.
    return a.layer != b.layer ? a.layer < b.layer : a.order < b.order;
  });
}

// Recursion stops at a control, because drawing and hit testing walk its child controls
// themselves. Other nodes pass their layer on, a nested canvas layer replaces it with its own, and
// a hidden one drops its whole subtree.
void Viewport::collect_under(Node* node, int layer) {
  for (const auto& child : node->children()) {
    Node* n = child.get();
    if (auto* c = dynamic_cast<Control*>(n)) {
      _entries.push_back({layer, static_cast<int>(_entries.size()), c});
    } else if (auto* l = dynamic_cast<CanvasLayer*>(n)) {
      if (l->is_visible()) collect_under(l, l->layer());
    } else {
      collect_under(n, layer);
    }
  }
}

void Viewport::layout() {
  collect();
  // NOTE: layout_control emits `resized` at its end, and a listener may change the tree: re-collect after
  // each top-level control and continue from where we were.
  for (size_t i = 0; i < _entries.size(); ++i) {
    Control* c = _entries[i].control;
    // Taken before layout_control(), whose listeners may add or remove controls. The collect()
    // after it runs on the last turn too, because build_frame() draws from _entries and needs
    // pointers that match the current tree.
    const size_t count = _entries.size();
    layout_control(*c, visible_size());
    collect();
    if (_entries.size() != count) break;  // the tree changed shape; the next frame lays out the rest
  }
  update_keyboard_shift();
}

void Viewport::update_keyboard_shift() {
  // Cleared first, so each early return below leaves the UI unshifted.
  _keyboard_shift = 0;
  const int keyboard_px = os::window_state().virtual_keyboard_height();
  Control* focus = _focus.get();
  if (keyboard_px <= 0 || !focus || _view.scale <= 0) return;
  // The keyboard height is in window pixels, so its top edge goes through target pixels to design
  // pixels. With target height 2560, content scale 2, view scale 2 and no offset, a 500 pixel
  // keyboard starts at (1280 - 500) * 2 / 2 = 780. A control ending at 900 needs 916 with the gap,
  // so the shift is 136. A control already clear of the keyboard gives a negative value, clamped
  // to 0.
  const float window_h = static_cast<float>(_target.y) / _content_scale;
  const float keyboard_top =
      ((window_h - static_cast<float>(keyboard_px)) * _content_scale - static_cast<float>(_view.viewport.y)) /
      _view.scale;
  const float bottom = focus->global_rect().bottom() + KEYBOARD_GAP;
  _keyboard_shift = std::clamp(bottom - keyboard_top, 0.0f, visible_size().y);
}

// --- drawing
// ---------------------------------------------------------------------------------------------------

void Viewport::draw(render::Canvas& canvas) {
  build_frame(canvas);
  canvas.end();
}

// Layout and every control's drawing calls run even when the result is false; only the last step
// differs from draw().
bool Viewport::draw_if_changed(render::Canvas& canvas) {
  build_frame(canvas);
  return canvas.end_if_changed();
}

void Viewport::build_frame(render::Canvas& canvas) {
  layout();
  canvas.begin(_view);
  const bool shifted = _keyboard_shift > 0;
  if (shifted) canvas.push_transform(render::Transform2D::translation({0, -std::round(_keyboard_shift)}));
  for (const Entry& e : _entries)
    draw_control(canvas, *e.control, {0, 0}, {0, 0});
  if (shifted) canvas.pop_transform();
}

void Viewport::draw_control(render::Canvas& canvas, Control& c, Vec2 parent_exact, Vec2 parent_drawn) {
  // Skips the whole subtree. Hit testing looks at visibility but not at opacity, so a control
  // faded to 0 still receives input.
  if (!c._visible || c._opacity <= 0) return;
  // Controls land on whole design pixels, rounded from their exact place so rounding never adds up.
  const Vec2 exact = parent_exact + c._position;
  const Vec2 drawn = glm::round(exact);
  // The canvas already carries the parent's rounded offset, so only the difference is pushed. A
  // parent at 10.4 is drawn at 10; its child at 0.4 is exactly at 10.8 and drawn at 11, a step of
  // 1. Rounding each position alone would put it at 10.
  canvas.push_transform(render::Transform2D::translation(drawn - parent_drawn));
  // Kept in a local, like clip below, so the push and its pop agree even if a draw callback
  // changes the control in between.
  const bool faded = c._opacity < 1;
  if (faded) canvas.push_opacity(c._opacity);
  c.draw(canvas);
  if (c.on_draw) c.on_draw(canvas);
  const bool clip = c._clip == ClipContents::Yes;
  // Pushed after the control's own drawing, so the clip limits its children and overlay but not
  // draw() or on_draw.
  if (clip) canvas.push_clip({0, 0, c._size.x, c._size.y});
  for (const auto& child : c.children()) {
    if (auto* cc = dynamic_cast<Control*>(child.get())) draw_control(canvas, *cc, exact, drawn);
  }
  c.draw_overlay(canvas);
  if (clip) canvas.pop_clip();
  if (faded) canvas.pop_opacity();
  canvas.pop_transform();
}

// --- input
// -----------------------------------------------------------------------------------------------------

void Viewport::hits_at(Vec2 design) {
  _hits.clear();
  collect();
  for (size_t i = _entries.size(); i-- > 0;)
    hits_under(*_entries[i].control, design);
}

void Viewport::hits_under(Control& c, Vec2 parent_point) {
  if (!c._visible) return;
  const Vec2 local = parent_point - c._position;
  // A clipping control hides its children outside its bounds, so they cannot be hit there. Without
  // clipping, a child sticking out of its parent can still be hit.
  if (c._clip == ClipContents::Yes && !c.has_point(local)) return;
  // Children are drawn over their parent, so they enter the list before it, last child first. A
  // parent that ignores the mouse still lets its children be hit.
  for (int i = c.child_count(); i-- > 0;) {
    if (auto* cc = dynamic_cast<Control*>(c.child(i))) hits_under(*cc, local);
  }
  if (c._mouse_filter != MouseFilter::Ignore && c.has_point(local)) _hits.emplace_back(&c);
}

Control* Viewport::control_at(Vec2 design) {
  hits_at(design);
  return _hits.empty() ? nullptr : _hits.front().get();
}

// Works on a copy, so one control's local coordinates and handled flag do not reach the next
// control offered the event.
bool Viewport::deliver(Control& c, InputEvent& event, Vec2 design) const {
  InputEvent local = event;
  const Vec2 origin = c.global_position();
  local.x = design.x - origin.x;
  local.y = design.y - origin.y;
  local.handled = false;
  c.gui_input(local);
  return local.handled;
}

// The result points into _captures and goes stale once an entry is added or removed, so use it
// before calling anything that may do so. A slot can outlive its control, which is why callers
// routing events also test slot->get().
Weak<Control>* Viewport::capture_slot(int pointer) {
  for (auto& [id, holder] : _captures) {
    if (id == pointer) return &holder;
  }
  return nullptr;
}

Control* Viewport::pointer_holder(int pointer) const {
  for (const auto& [id, holder] : _captures) {
    if (id == pointer) return holder.get();
  }
  return nullptr;
}

void Viewport::release_capture(int pointer) {
  std::erase_if(_captures, [&](const auto& entry) { return entry.first == pointer; });
}

bool Viewport::handle_input(InputEvent& event) {
  using Type = InputEvent::Type;
  switch (event.type) {
    case Type::Key:
    case Type::Text:
      if (Control* f = _focus.get()) {
        event.handled = false;
        f->gui_input(event);
        return event.handled;
      }
      return false;
    case Type::Wheel:
      return route_wheel(event);
    default:
      break;
  }
  const Vec2 design = window_to_design({event.x, event.y});
  // Deltas are scaled but not offset. With content scale 2 and view scale 1.5, a move of 3 window
  // pixels is 6 target pixels, or 4 design pixels.
  const float k = _view.scale > 0 ? _content_scale / _view.scale : 1.0f;
  InputEvent mapped = event;
  mapped.x = design.x;
  mapped.y = design.y;
  mapped.dx = event.dx * k;
  mapped.dy = event.dy * k;
  mapped.handled = false;
  const bool mouse = event.type == Type::MouseButton || event.type == Type::MouseMotion;
  const int pointer = mouse ? MOUSE_POINTER : event.index;
  bool took = false;
  switch (event.type) {
    case Type::MouseButton:
    case Type::Touch:
      took = event.pressed ? route_press(mapped, pointer, design) : route_release(mapped, pointer, design);
      break;
    case Type::MouseMotion:
    case Type::TouchDrag:
      took = route_motion(mapped, pointer, design);
      break;
    default:
      break;
  }
  // Only the flag goes back to the caller. Its coordinates stay in window pixels, so an event
  // nobody took can be passed on unchanged.
  if (took) event.handled = true;
  return took;
}

bool Viewport::route_press(InputEvent& event, int pointer, Vec2 design) {
  if (Weak<Control>* slot = capture_slot(pointer); slot && slot->get()) {
    // Another button of a mouse already held down: the holder gets it too.
    deliver(*slot->get(), event, design);
    return true;
  }
  hits_at(design);
  Control* target = nullptr;
  bool handled = false;
  // Goes by index because a handler calling control_at() refills _hits during the loop, which
  // would invalidate iterators. Weak entries whose control is gone are skipped.
  for (size_t i = 0; i < _hits.size(); ++i) {
    Control* c = _hits[i].get();
    if (!c) continue;
    handled = deliver(*c, event, design);
    if (handled || c->_mouse_filter == MouseFilter::Stop) {
      target = c;
      break;
    }
  }
  if (!target) {
    set_focus(nullptr);
    return false;
  }
  // A press that took its own control out of the tree (a dialog closed on touch) leaves nothing to hold.
  if (!target->is_inside_tree()) return true;
  Weak<Control> held(target);
  // Drops an entry left by a holder that no longer exists, so the pointer does not end up with
  // two.
  release_capture(pointer);
  _captures.emplace_back(pointer, held);
  // Ancestors see the press too, but cannot take the pointer yet: intercept() transfers it only on
  // motion.
  intercept(*target, event, design, pointer);
  // A press on a field focuses it; one that nothing used (on a background) dismisses the keyboard; one on a
  // button leaves the focus where it was.
  if (Control* t = held.get()) {
    if (t->_focus_mode == FocusMode::Click) {
      set_focus(t);
    } else if (!handled) {
      set_focus(nullptr);
    }
  }
  return true;
}

bool Viewport::route_motion(InputEvent& event, int pointer, Vec2 design) {
  // Remembered for route_wheel(), which uses this position instead of the event's own.
  if (pointer == MOUSE_POINTER) _mouse = design;
  if (Weak<Control>* slot = capture_slot(pointer); slot && slot->get()) {
    Control* holder = slot->get();
    intercept(*holder, event, design, pointer);
    // Ancestors went first. If one took the pointer, or the holder is gone, this comparison fails
    // and the old holder gets nothing; a taker receives motion from the next event on.
    if (Control* now = pointer_holder(pointer); now == holder) deliver(*holder, event, design);
    return true;
  }
  if (pointer != MOUSE_POINTER) return false;
  // Also refills _hits for this point, which the loop below relies on.
  update_hover(design);
  for (size_t i = 0; i < _hits.size(); ++i) {
    Control* c = _hits[i].get();
    if (!c) continue;
    if (deliver(*c, event, design) || c->_mouse_filter == MouseFilter::Stop) return true;
  }
  return false;
}

bool Viewport::route_release(InputEvent& event, int pointer, Vec2 design) {
  Weak<Control>* slot = capture_slot(pointer);
  // Copied before release_capture() erases the slot. Releasing ahead of delivery means a handler
  // that closes its own control does not also get pointer_cancelled() from forget().
  Weak<Control> holder = slot ? *slot : Weak<Control>();
  release_capture(pointer);
  bool took = false;
  if (Control* h = holder.get()) {
    intercept(*h, event, design, pointer);
    if (Control* still = holder.get()) deliver(*still, event, design);
    took = true;
  } else {
    hits_at(design);
    for (size_t i = 0; i < _hits.size(); ++i) {
      Control* c = _hits[i].get();
      if (!c) continue;
      if (deliver(*c, event, design) || c->_mouse_filter == MouseFilter::Stop) {
        took = true;
        break;
      }
    }
  }
  // Hover stands still while the mouse is captured, so it has to catch up here.
  if (pointer == MOUSE_POINTER) update_hover(design);
  return took;
}

bool Viewport::route_wheel(InputEvent& event) {
  hits_at(_mouse);
  if (_hits.empty()) return false;
  // Wheel turns go up from the topmost control until one scrolls: a button in a scroll does not stop them.
  for (Control* c = _hits.front().get(); c; c = c->parent_control()) {
    if (c->_mouse_filter == MouseFilter::Ignore) continue;
    if (deliver(*c, event, _mouse)) {
      event.handled = true;
      return true;
    }
  }
  return false;
}

void Viewport::intercept(Control& holder, InputEvent& event, Vec2 design, int pointer) {
  const bool motion =
      event.type == InputEvent::Type::MouseMotion || event.type == InputEvent::Type::TouchDrag;
  Weak<Control> held(&holder);
  for (Control* a = holder.parent_control(); a; a = a->parent_control()) {
    InputEvent local = event;
    const Vec2 origin = a->global_position();
    local.x = design.x - origin.x;
    local.y = design.y - origin.y;
    local.handled = false;
    if (a->intercept_pointer(local) && motion) {
      Weak<Control> taker(a);
      // The slot changes hands before the old holder is told, so pointer_holder() already names
      // the new one inside pointer_cancelled().
      if (Weak<Control>* slot = capture_slot(pointer)) *slot = taker;
      if (Control* h = held.get()) h->pointer_cancelled();
      return;
    }
  }
}

void Viewport::update_hover(Vec2 design) {
  hits_at(design);
  Control* hover = nullptr;
  for (const Weak<Control>& w : _hits) {
    Control* c = w.get();
    // Controls with another filter are passed over, so the hovered control may lie beneath the
    // first one hit.
    if (c && c->_mouse_filter == MouseFilter::Stop) {
      hover = c;
      break;
    }
  }
  set_hover(hover);
}

void Viewport::set_hover(Control* control) {
  Control* old = _hover.get();
  if (old == control) return;
  // Stored before any callback runs, so hovered() already gives the new control inside them.
  // set_focus() keeps the same order.
  _hover = Weak<Control>(control);
  if (old) {
    old->_hovered = false;
    old->hover_changed(false);
    old->mouse_exited.emit();
  }
  if (control) {
    control->_hovered = true;
    control->hover_changed(true);
    control->mouse_entered.emit();
  }
}

void Viewport::set_focus(Control* control) {
  Control* old = _focus.get();
  if (old == control) return;
  _focus = Weak<Control>(control);
  if (old) {
    old->focus_changed(false);
    old->focus_exited.emit();
  }
  if (control) {
    control->focus_changed(true);
    control->focus_entered.emit();
  }
}

void Viewport::forget(Control* control) {
  auto covers = [&](Control* c) { return c && (c == control || control->is_ancestor_of(c)); };
  if (covers(_focus.get())) set_focus(nullptr);
  if (covers(_hover.get())) set_hover(nullptr);
  for (size_t i = 0; i < _captures.size();) {
    Control* h = _captures[i].second.get();
    if (!h || covers(h)) {
      // Erased before the callback, so the holder no longer owns the pointer when it hears of the
      // cancellation. The index stays put because the next entry moves into this place.
      _captures.erase(_captures.begin() + static_cast<long>(i));
      if (h) h->pointer_cancelled();
    } else {
      ++i;
    }
  }
}

}  // namespace qv::ui
