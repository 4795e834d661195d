#include "engine/ui/box_container.h"

#include <cmath>
#include <vector>

#include "engine/ui/ui_state.h"

namespace qv::ui {

using Slot = BoxSlot;

BoxContainer::BoxContainer(Orientation orientation, std::string name)
    : Container(std::move(name)), _orientation(orientation) {}

void BoxContainer::set_separation(float px) {
  _separation = px;
  update_minimum_size();
}

void BoxContainer::set_alignment(BoxAlignment alignment) {
  _alignment = alignment;
}

Vec2 BoxContainer::content_minimum_size() const {
  const bool vertical = _orientation == Orientation::Vertical;
  Vec2 m{0, 0};
  int n = 0;
  for_each_visible([&](Control& c) {
    const Vec2 cm = c.minimum_size();
    if (vertical) {
      m.y += cm.y;
      m.x = std::max(m.x, cm.x);
    } else {
      m.x += cm.x;
      m.y = std::max(m.y, cm.y);
    }
    n++;
  });
  const float gaps = n > 1 ? separation() * static_cast<float>(n - 1) : 0;
  (vertical ? m.y : m.x) += gaps;
  return m;
}

void BoxContainer::layout_children() {
  const bool vertical = _orientation == Orientation::Vertical;
  // A box outside every viewport is laid out by hand (tests): it gets slots of its own.
  std::vector<Slot> own;
  UiState* state = ui_state();
  std::vector<Slot>& slots = state ? state->box_slots : own;
  slots.clear();
  for_each_visible([&](Control& c) {
    const float min = vertical ? c.minimum_size().y : c.minimum_size().x;
    const bool expand = has_flag(vertical ? c.v_size_flags() : c.h_size_flags(), SizeFlags::Expand);
    slots.push_back({&c, min, min, expand, false});
  });
  if (slots.empty()) return;

  const float main = vertical ? size().y : size().x;
  const float cross = vertical ? size().x : size().y;
  const float sep = separation();
  const float room = main - sep * static_cast<float>(slots.size() - 1);

  // The expanding children share what the others leave; one whose share is below its minimum is held at
  // its minimum and the rest share again.
  float shared = room;
  float ratio_total = 0;
  bool any_expand = false;
  for (const Slot& s : slots) {
    if (s.expand) {
      ratio_total += s.control->stretch_ratio();
      any_expand = true;
    } else {
      shared -= s.min;
    }
  }
  for (bool refit = true; refit && ratio_total > 0;) {
    refit = false;
    for (Slot& s : slots) {
      if (!s.expand || s.fixed) continue;
      const float share = shared * s.control->stretch_ratio() / ratio_total;
      if (share < s.min) {
        s.fixed = true;
        shared -= s.min;
        ratio_total -= s.control->stretch_ratio();
        refit = true;
        break;
      }
    }
  }
  float used = 0;
  for (Slot& s : slots) {
    if (s.expand && !s.fixed && ratio_total > 0) s.length = shared * s.control->stretch_ratio() / ratio_total;
    used += s.length;
  }

  float pos = 0;
  if (!any_expand) {
    const float spare = std::max(0.0f, room - used);
    if (_alignment == BoxAlignment::Center) pos = std::floor(spare / 2);
    if (_alignment == BoxAlignment::End) pos = spare;
  }
  const bool rtl = is_layout_rtl();
  const bool mirror = !vertical && rtl;
  for (const Slot& s : slots) {
    // Whole pixels: each edge is rounded from its exact place, so the rounding never adds up.
    const float begin = std::round(pos);
    const float end = std::round(pos + s.length);
    Rect slot = vertical ? Rect{0, begin, cross, end - begin} : Rect{begin, 0, end - begin, cross};
    if (mirror) slot.x = size().x - slot.x - slot.width;
    fit_child_in_rect(*s.control, slot, rtl);
    pos += s.length + sep;
  }
}

}  // namespace qv::ui
