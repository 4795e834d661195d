// Control: the base of every 2D UI element, a qv::Node with a rectangle in design pixels.
//
// Placement. A control's rectangle follows from four anchors (fractions of the parent's size: 0 the parent's
// left or top edge, 1 its right or bottom edge) plus four offsets in design pixels added to them. A control
// never gets smaller than its minimum size (its own custom minimum or what its content needs, whichever is
// larger); when the anchors make it smaller it grows from the side its grow direction says. A control whose
// parent is a container ignores its anchors: the container places it, honouring its size flags.
//
// Layout runs as a pass over the whole tree before drawing (Viewport::layout): minimum sizes are cached and
// recomputed only after update_minimum_size(), which every property that changes them calls; rectangles are
// recomputed every pass, which costs no allocation.
//
// Input. The viewport routes pointer events top layer first, deepest control first. A control's mouse filter
// says what happens when the pointer is over it: Stop receives the event and ends its way, Pass receives it
// and lets it on to whatever lies beneath unless it was handled, Ignore is passed over entirely. A press
// captures its pointer for the control that took it, so motion and the release go there wherever they land.
//
// Drawing. Each frame the viewport draws every visible control in tree order, parents under their children,
// with the canvas transformed to the control's own coordinates (origin at its top-left): draw() first, then
// the on_draw callback, then the children.
#pragma once

#include <glm/common.hpp>

#include <functional>
#include <memory>
#include <string>

#include "engine/core/input_event.h"
#include "engine/core/node.h"
#include "engine/core/signal.h"
#include "engine/render/geometry.h"
#include "engine/ui/theme.h"

namespace qv::render {
class Canvas;
}

namespace qv::text {
class Shaper;
}  // namespace qv::text

namespace qv::ui {

class Viewport;
struct UiState;

enum class MouseFilter : uint8_t { Stop, Pass, Ignore };

// How a control uses the room its container gives it. Fill, Expand and one shrink position combine with |.
enum class SizeFlags : uint8_t {
  ShrinkBegin = 0,  // its minimum size, at the start (the right in a right-to-left container)
  Fill = 1,         // the whole room
  Expand = 2,       // asks for a share of the spare room (boxes, grids and flows)
  ExpandFill = 3,
  ShrinkCenter = 4,  // its minimum size, centred
  ShrinkEnd = 8,     // its minimum size, at the end
};
constexpr SizeFlags operator|(SizeFlags a, SizeFlags b) {
  return static_cast<SizeFlags>(static_cast<uint8_t>(a) | static_cast<uint8_t>(b));
}
constexpr bool has_flag(SizeFlags flags, SizeFlags flag) {
  return (static_cast<uint8_t>(flags) & static_cast<uint8_t>(flag)) != 0;
}

enum class Side : uint8_t { Left, Top, Right, Bottom };
enum class GrowDirection : uint8_t { Begin, End, Both };
enum class LayoutDirection : uint8_t { Inherit, Ltr, Rtl };
enum class FocusMode : uint8_t { None, Click };
enum class ClipContents : uint8_t { No, Yes };

enum class Preset : uint8_t {
  TopLeft,
  TopRight,
  BottomLeft,
  BottomRight,
  CenterLeft,
  CenterTop,
  CenterRight,
  CenterBottom,
  Center,
  LeftWide,
  TopWide,
  RightWide,
  BottomWide,
  VCenterWide,
  HCenterWide,
  FullRect,
};

// Pointer ids: the mouse, or a touch's finger index.
inline constexpr int MOUSE_POINTER = -1;

class Control : public Node {
 public:
  Control();
  explicit Control(std::string name);
  ~Control() override;

  // --- placement -------------------------------------------------------------------------------------------
  float anchor(Side side) const { return _anchor[static_cast<int>(side)]; }
  void set_anchor(Side side, float value);
  float offset(Side side) const { return _offset[static_cast<int>(side)]; }
  void set_offset(Side side, float value);
  void set_anchors_preset(Preset preset);
  // Offsets that put the control, at its minimum size, where `preset` says (`margin` in from the edges); wide
  // presets stretch along their axis. Call after set_anchors_preset with the same preset.
  void set_offsets_preset(Preset preset, float margin = 0);
  void set_anchors_and_offsets_preset(Preset preset, float margin = 0);
  GrowDirection h_grow_direction() const { return _grow_h; }
  GrowDirection v_grow_direction() const { return _grow_v; }
  void set_h_grow_direction(GrowDirection d);
  void set_v_grow_direction(GrowDirection d);

  // --- the rectangle, design pixels; current as of the last layout pass ------------------------------------
  Vec2 position() const { return _position; }  // top-left in the parent control's coordinates
  Vec2 size() const { return _size; }
  Rect rect() const { return {_position.x, _position.y, _size.x, _size.y}; }
  Vec2 global_position() const;  // in the viewport's design space
  Rect global_rect() const;
  // Move the offsets so the rectangle lands there at the next pass (no effect under a container, which
  // places its children itself).
  void set_position(Vec2 position);
  void set_size(Vec2 size);
  bool has_point(Vec2 local) const;

  // --- minimum size
  // -----------------------------------------------------------------------------------------
  Vec2 custom_minimum_size() const { return _custom_min; }
  void set_custom_minimum_size(Vec2 size);
  // The larger of the custom minimum and what the content needs.
  Vec2 minimum_size() const;
  // Call when what content_minimum_size() returns may have changed; ancestors recompute theirs too.
  void update_minimum_size();

  // What the controls of this one's viewport share (ui_state.h); null outside every viewport.
  UiState* ui_state() const;
  // The shaper of this control's viewport, else the one for controls outside every viewport.
  text::Shaper& shaper() const;

  // --- how a container places this control -----------------------------------------------------------------
  SizeFlags h_size_flags() const { return _flags_h; }
  SizeFlags v_size_flags() const { return _flags_v; }
  void set_h_size_flags(SizeFlags flags);
  void set_v_size_flags(SizeFlags flags);
  // An expanding control's share of the spare room relative to its expanding siblings; 1 by default.
  float stretch_ratio() const { return _stretch_ratio; }
  void set_stretch_ratio(float ratio);

  // --- look
  // ---------------------------------------------------------------------------------------------------
  bool is_visible() const { return _visible; }
  void set_visible(bool visible);
  void show() { set_visible(true); }
  void hide() { set_visible(false); }
  // Visible itself and every ancestor control and canvas layer, and inside a tree.
  bool is_visible_in_tree() const;
  // Multiplies the alpha of this control and everything under it; 0..1.
  float opacity() const { return _opacity; }
  void set_opacity(float opacity);
  ClipContents clip_contents() const { return _clip; }
  void set_clip_contents(ClipContents clip) { _clip = clip; }

  LayoutDirection layout_direction() const { return _direction; }
  void set_layout_direction(LayoutDirection direction);
  // Whether rows lay out right to left here: this control's direction, else the nearest ancestor's.
  bool is_layout_rtl() const;

  // The theme of this subtree; null to inherit again.
  void set_theme(std::unique_ptr<Theme> theme);
  Theme* own_theme() const { return _theme.get(); }
  // The theme in effect: this control's, the nearest ancestor's, or Theme::fallback().
  const Theme& theme() const;

  // --- input
  // --------------------------------------------------------------------------------------------------
  MouseFilter mouse_filter() const { return _mouse_filter; }
  void set_mouse_filter(MouseFilter filter) { _mouse_filter = filter; }
  FocusMode focus_mode() const { return _focus_mode; }
  void set_focus_mode(FocusMode mode);
  bool has_focus() const;
  void grab_focus();
  void release_focus();
  bool is_hovered() const { return _hovered; }

  Control* parent_control() const;

  // Custom drawing in the control's own coordinates, after draw(); owned by whoever builds the control.
  std::function<void(render::Canvas&)> on_draw;

  Signal<> resized;  // after a layout pass that changed the size
  Signal<> mouse_entered;
  Signal<> mouse_exited;
  Signal<> focus_entered;
  Signal<> focus_exited;
  Signal<> visibility_changed;

 protected:
  // What the content needs at least (text, children, a style's margins); cached by minimum_size().
  virtual Vec2 content_minimum_size() const { return {0, 0}; }
  // Places the direct child controls; by default each by its anchors and offsets. Containers override it.
  virtual void layout_children();
  virtual void draw(render::Canvas& /*canvas*/) {}
  // Drawn over the children, inside the clip (a scroll's bar).
  virtual void draw_overlay(render::Canvas& /*canvas*/) {}
  // A pointer event in this control's coordinates, or a key or text event while it has focus. Set
  // event.handled to take it.
  virtual void gui_input(InputEvent& /*event*/) {}
  // A pointer event on its way to a descendant that holds it; true takes the pointer over (a scroll that
  // sees a drag). Descendants get pointer_cancelled() then.
  virtual bool intercept_pointer(InputEvent& /*event*/) { return false; }
  // The pointer this control held was taken over or it left the tree; forget any press under way.
  virtual void pointer_cancelled() {}
  virtual void size_changed() {}
  virtual void hover_changed(bool /*hovered*/) {}
  virtual void focus_changed(bool /*focused*/) {}

  void enter_tree() override;
  void exit_tree() override;

  // For containers: put `child` at `rect` (in this control's coordinates), as is.
  void place_child(Control& child, const Rect& rect);
  // For containers: put `child` inside `slot` following its size flags; `rtl` mirrors the horizontal shrink.
  void fit_child_in_rect(Control& child, const Rect& slot, bool rtl = false);
  // The rectangle the anchors and offsets give inside a parent of `parent_size`, grown to the minimum size.
  Rect anchored_rect(Vec2 parent_size) const;

 private:
  friend class Viewport;
  friend void layout_control(Control& control, Vec2 parent_size);

  void set_rect(const Rect& rect);
  void layout_subtree();
  Vec2 parent_size() const { return _parent_size; }

  float _anchor[4] = {0, 0, 0, 0};
  float _offset[4] = {0, 0, 0, 0};
  GrowDirection _grow_h = GrowDirection::End;
  GrowDirection _grow_v = GrowDirection::End;
  Vec2 _position{0, 0};
  Vec2 _size{0, 0};
  Vec2 _parent_size{0, 0};
  Vec2 _custom_min{0, 0};
  mutable Vec2 _min_cache{0, 0};
  mutable bool _min_valid = false;
  SizeFlags _flags_h = SizeFlags::Fill;
  SizeFlags _flags_v = SizeFlags::Fill;
  float _stretch_ratio = 1;
  bool _visible = true;
  bool _hovered = false;
  float _opacity = 1;
  ClipContents _clip = ClipContents::No;
  LayoutDirection _direction = LayoutDirection::Inherit;
  MouseFilter _mouse_filter = MouseFilter::Stop;
  FocusMode _focus_mode = FocusMode::None;
  std::unique_ptr<Theme> _theme;
  mutable const Theme* _theme_cache = nullptr;
  mutable bool _rtl_cache = false;
  mutable uint64_t _inherit_epoch = 0;  // the inheritance epoch the two caches above belong to
  bool _resize_pending = false;         // resized outside every viewport; queued when it joins one
};

// Lays out `control` by its anchors inside a parent of `parent_size`, and its subtree, as the viewport does
// with its top-level controls; repeats while minimum sizes change under it (wrapped text), then emits
// `resized` where sizes changed.
void layout_control(Control& control, Vec2 parent_size);

}  // namespace qv::ui
