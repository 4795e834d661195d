#include "engine/ui/control.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/ui/canvas_layer.h"
#include "engine/ui/text_block.h"
#include "engine/ui/ui_state.h"
#include "engine/ui/viewport.h"

namespace qv::ui {
namespace {

// What `control` inherits may have changed: every cache of its viewport is out of date.
void touch_inherited(const Control& control) {
  if (UiState* state = control.ui_state()) state->inherit_epoch++;
}

struct PresetAnchors {
  float left, top, right, bottom;
};

PresetAnchors anchors_of(Preset p) {
  switch (p) {
    case Preset::TopLeft:
      return {0, 0, 0, 0};
    case Preset::TopRight:
      return {1, 0, 1, 0};
    case Preset::BottomLeft:
      return {0, 1, 0, 1};
    case Preset::BottomRight:
      return {1, 1, 1, 1};
    case Preset::CenterLeft:
      return {0, 0.5f, 0, 0.5f};
    case Preset::CenterTop:
      return {0.5f, 0, 0.5f, 0};
    case Preset::CenterRight:
      return {1, 0.5f, 1, 0.5f};
    case Preset::CenterBottom:
      return {0.5f, 1, 0.5f, 1};
    case Preset::Center:
      return {0.5f, 0.5f, 0.5f, 0.5f};
    case Preset::LeftWide:
      return {0, 0, 0, 1};
    case Preset::TopWide:
      return {0, 0, 1, 0};
    case Preset::RightWide:
      return {1, 0, 1, 1};
    case Preset::BottomWide:
      return {0, 1, 1, 1};
    case Preset::VCenterWide:
      return {0.5f, 0, 0.5f, 1};
    case Preset::HCenterWide:
      return {0, 0.5f, 1, 0.5f};
    case Preset::FullRect:
      return {0, 0, 1, 1};
  }
  return {0, 0, 0, 0};
}

// One axis of a preset's offsets: where the span [begin, end] of `length` goes for an anchor pair.
void preset_axis(float anchor_begin, float anchor_end, float length, float margin, float& begin, float& end) {
  if (anchor_begin != anchor_end) {  // stretched: inset by the margin on both sides
    begin = margin;
    end = -margin;
  } else if (anchor_begin == 0) {
    begin = margin;
    end = margin + length;
  } else if (anchor_begin == 1) {
    begin = -margin - length;
    end = -margin;
  } else {
    begin = -length / 2;
    end = length / 2;
  }
}

// One axis of the anchored rectangle, grown to `min` the way `grow` says.
void grow_axis(float& pos, float& len, float min, GrowDirection grow) {
  if (len >= min) return;
  const float extra = min - len;
  if (grow == GrowDirection::Begin) pos -= extra;
  if (grow == GrowDirection::Both) pos -= extra / 2;
  len = min;
}

}  // namespace

Control::Control() : Node("Control") {}

Control::Control(std::string name) : Node(std::move(name)) {}

Control::~Control() = default;

// --- placement ---------------------------------------------------------------------------------------------

void Control::set_anchor(Side side, float value) {
  _anchor[static_cast<int>(side)] = value;
}

void Control::set_offset(Side side, float value) {
  _offset[static_cast<int>(side)] = value;
}

void Control::set_anchors_preset(Preset preset) {
  PresetAnchors a = anchors_of(preset);
  _anchor[0] = a.left;
  _anchor[1] = a.top;
  _anchor[2] = a.right;
  _anchor[3] = a.bottom;
}

void Control::set_offsets_preset(Preset preset, float margin) {
  PresetAnchors a = anchors_of(preset);
  const Vec2 size = glm::max(_size, minimum_size());
  preset_axis(a.left, a.right, size.x, margin, _offset[0], _offset[2]);
  preset_axis(a.top, a.bottom, size.y, margin, _offset[1], _offset[3]);
}

void Control::set_anchors_and_offsets_preset(Preset preset, float margin) {
  set_anchors_preset(preset);
  set_offsets_preset(preset, margin);
}

void Control::set_h_grow_direction(GrowDirection d) {
  _grow_h = d;
}

void Control::set_v_grow_direction(GrowDirection d) {
  _grow_v = d;
}

Rect Control::anchored_rect(Vec2 parent) const {
  float left = _anchor[0] * parent.x + _offset[0];
  float top = _anchor[1] * parent.y + _offset[1];
  float right = _anchor[2] * parent.x + _offset[2];
  float bottom = _anchor[3] * parent.y + _offset[3];
  float w = right - left, h = bottom - top;
  const Vec2 min = minimum_size();
  grow_axis(left, w, min.x, _grow_h);
  grow_axis(top, h, min.y, _grow_v);
  return {left, top, w, h};
}

Vec2 Control::global_position() const {
  Vec2 p = _position;
  for (const Control* c = parent_control(); c; c = c->parent_control())
    p += c->_position;
  return p;
}

Rect Control::global_rect() const {
  Vec2 p = global_position();
  return {p.x, p.y, _size.x, _size.y};
}

void Control::set_position(Vec2 position) {
  const Vec2 parent = _parent_size;
  _offset[0] = position.x - _anchor[0] * parent.x;
  _offset[1] = position.y - _anchor[1] * parent.y;
  _offset[2] = position.x + _size.x - _anchor[2] * parent.x;
  _offset[3] = position.y + _size.y - _anchor[3] * parent.y;
  _position = position;
}

void Control::set_size(Vec2 size) {
  const Vec2 parent = _parent_size;
  size = glm::max(size, Vec2(0, 0));
  _offset[2] = _position.x + size.x - _anchor[2] * parent.x;
  _offset[3] = _position.y + size.y - _anchor[3] * parent.y;
  set_rect({_position.x, _position.y, size.x, size.y});
}

bool Control::has_point(Vec2 local) const {
  return local.x >= 0 && local.y >= 0 && local.x < _size.x && local.y < _size.y;
}

// --- minimum size
// --------------------------------------------------------------------------------------------

void Control::set_custom_minimum_size(Vec2 size) {
  if (size == _custom_min) return;
  _custom_min = size;
  update_minimum_size();
}

Vec2 Control::minimum_size() const {
  if (!_min_valid) {
    _min_cache = glm::max(_custom_min, content_minimum_size());
    _min_valid = true;
  }
  return _min_cache;
}

UiState* Control::ui_state() const {
  Viewport* vp = Viewport::of(this);
  return vp ? &vp->_state : nullptr;
}

text::Shaper& Control::shaper() const {
  UiState* state = ui_state();
  return state ? state->shaper : text_shaper();
}

void Control::update_minimum_size() {
  UiState* state = ui_state();
  if (state) state->min_epoch++;
  for (Node* n = this; n; n = n->parent()) {
    auto* c = dynamic_cast<Control*>(n);
    if (!c) break;
    c->_min_valid = false;
  }
}

void Control::set_h_size_flags(SizeFlags flags) {
  _flags_h = flags;
  if (Control* p = parent_control()) p->update_minimum_size();
}

void Control::set_v_size_flags(SizeFlags flags) {
  _flags_v = flags;
  if (Control* p = parent_control()) p->update_minimum_size();
}

void Control::set_stretch_ratio(float ratio) {
  _stretch_ratio = std::max(0.0f, ratio);
}

// --- look
// ----------------------------------------------------------------------------------------------------

void Control::set_visible(bool visible) {
  if (visible == _visible) return;
  _visible = visible;
  // Containers leave hidden children out of their minimum size.
  if (Control* p = parent_control()) p->update_minimum_size();
  if (!visible) {
    if (Viewport* vp = Viewport::of(this)) vp->forget(this);
  }
  visibility_changed.emit();
}

bool Control::is_visible_in_tree() const {
  if (!is_inside_tree()) return false;
  for (const Node* n = this; n; n = n->parent()) {
    if (auto* c = dynamic_cast<const Control*>(n); c && !c->_visible) return false;
    if (auto* l = dynamic_cast<const CanvasLayer*>(n); l && !l->is_visible()) return false;
  }
  return true;
}

void Control::set_opacity(float opacity) {
  _opacity = std::clamp(opacity, 0.0f, 1.0f);
}

void Control::set_layout_direction(LayoutDirection direction) {
  if (direction == _direction) return;
  _direction = direction;
  touch_inherited(*this);
  update_minimum_size();
}

void Control::set_theme(std::unique_ptr<Theme> theme) {
  _theme = std::move(theme);
  touch_inherited(*this);
  // Font sizes and separations come from the theme; every minimum size below may change.
  update_minimum_size();
  std::vector<Node*> stack{this};
  while (!stack.empty()) {
    Node* n = stack.back();
    stack.pop_back();
    if (auto* c = dynamic_cast<Control*>(n)) c->_min_valid = false;
    for (const auto& child : n->children())
      stack.push_back(child.get());
  }
}

const Theme& Control::theme() const {
  // Outside a viewport nothing tells a cache that it went stale: look it up each time.
  const UiState* state = ui_state();
  if (!state || _inherit_epoch != state->inherit_epoch) {
    _theme_cache = nullptr;
    _rtl_cache = false;
    bool direction_found = false;
    for (const Node* n = this; n; n = n->parent()) {
      auto* c = dynamic_cast<const Control*>(n);
      if (!c) continue;
      if (!_theme_cache && c->_theme) _theme_cache = c->_theme.get();
      if (!direction_found && c->_direction != LayoutDirection::Inherit) {
        _rtl_cache = c->_direction == LayoutDirection::Rtl;
        direction_found = true;
      }
      if (_theme_cache && direction_found) break;
    }
    _inherit_epoch = state ? state->inherit_epoch : 0;
  }
  return _theme_cache ? *_theme_cache : Theme::fallback();
}

bool Control::is_layout_rtl() const {
  theme();  // refreshes both inherited caches
  return _rtl_cache;
}

// --- input
// ---------------------------------------------------------------------------------------------------

void Control::set_focus_mode(FocusMode mode) {
  _focus_mode = mode;
  if (mode == FocusMode::None) release_focus();
}

bool Control::has_focus() const {
  Viewport* vp = Viewport::of(this);
  return vp && vp->focused() == this;
}

void Control::grab_focus() {
  if (_focus_mode == FocusMode::None) return;
  if (Viewport* vp = Viewport::of(this)) vp->set_focus(this);
}

void Control::release_focus() {
  if (Viewport* vp = Viewport::of(this); vp && vp->focused() == this) vp->set_focus(nullptr);
}

Control* Control::parent_control() const {
  return dynamic_cast<Control*>(parent());
}

void Control::enter_tree() {
  // Epochs of another viewport (or of this one, before it left) say nothing here.
  _inherit_epoch = 0;
  touch_inherited(*this);
  update_minimum_size();
  if (_resize_pending) {
    if (UiState* state = ui_state()) {
      state->resized.push_back(Weak<Control>(this));
      _resize_pending = false;
    }
  }
}

void Control::exit_tree() {
  touch_inherited(*this);
  if (Control* p = parent_control()) p->update_minimum_size();
  if (Viewport* vp = Viewport::of(this)) vp->forget(this);
}

// --- layout
// --------------------------------------------------------------------------------------------------

void Control::set_rect(const Rect& rect) {
  _position = rect.position();
  const Vec2 size{std::max(0.0f, rect.width), std::max(0.0f, rect.height)};
  if (size != _size) {
    _size = size;
    size_changed();
    if (UiState* state = ui_state()) {
      state->resized.push_back(Weak<Control>(this));
    } else {
      _resize_pending = true;  // told once it joins a viewport
    }
  }
}

void Control::place_child(Control& child, const Rect& rect) {
  child._parent_size = _size;
  child.set_rect(rect);
}

void Control::fit_child_in_rect(Control& child, const Rect& slot, bool rtl) {
  const Vec2 min = child.minimum_size();
  auto axis = [](SizeFlags flags, float begin, float room, float want, bool mirror, float& pos, float& len) {
    if (has_flag(flags, SizeFlags::Fill)) {
      pos = begin;
      len = room;
      return;
    }
    len = std::min(want, room);
    if (has_flag(flags, SizeFlags::ShrinkCenter)) {
      pos = begin + std::floor((room - len) / 2);
    } else if (has_flag(flags, SizeFlags::ShrinkEnd) != mirror) {
      pos = begin + room - len;
    } else {
      pos = begin;
    }
  };
  Rect r;
  axis(child._flags_h, slot.x, slot.width, min.x, rtl, r.x, r.width);
  axis(child._flags_v, slot.y, slot.height, min.y, false, r.y, r.height);
  // A child is never smaller than its minimum, even when the slot is.
  r.width = std::max(r.width, min.x);
  r.height = std::max(r.height, min.y);
  place_child(child, r);
}

void Control::layout_children() {
  for (const auto& node : children()) {
    auto* c = dynamic_cast<Control*>(node.get());
    if (!c || !c->_visible) continue;
    c->_parent_size = _size;
    c->set_rect(c->anchored_rect(_size));
  }
}

void Control::layout_subtree() {
  layout_children();
  // NOTE: by index: a size_changed() hook may not add or remove children, but nothing here relies on that.
  for (int i = 0; i < child_count(); ++i) {
    auto* c = dynamic_cast<Control*>(child(i));
    if (c && c->_visible) c->layout_subtree();
  }
}

void layout_control(Control& control, Vec2 parent_size) {
  UiState* state = control.ui_state();
  constexpr int MAX_PASSES = 4;
  for (int pass = 0; pass < MAX_PASSES; ++pass) {
    const uint64_t epoch = state ? state->min_epoch : 0;
    control._parent_size = parent_size;
    control.set_rect(control.anchored_rect(parent_size));
    control.layout_subtree();
    if (!state || state->min_epoch == epoch) break;
  }
  if (!state) return;
  auto& queue = state->resized;
  if (queue.empty()) return;
  // Emitting may lay out again (a listener calling layout_control); take the list first.
  std::vector<Weak<Control>> emitting;
  emitting.swap(queue);
  for (Weak<Control>& c : emitting) {
    if (Control* live = c.get()) live->resized.emit();
  }
}

}  // namespace qv::ui
