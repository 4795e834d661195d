/*
 * Breaks the visible children into rows by their minimum widths, and either adds up the height or
 * places them, both through the one template flow(). Measuring passes a callback that does nothing
 * and keeps the returned height; layout passes one that fits each child into its cell. The height
 * depends on the width, so the control's width at the last measure is remembered, and another
 * width asks for a new measure.
 */
#include "engine/ui/flow_container.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace qv::ui {

void FlowContainer::set_h_separation(float px) {
  _h_sep = px;
  update_minimum_size();
}

void FlowContainer::set_v_separation(float px) {
  _v_sep = px;
  update_minimum_size();
}

template <class F>
float FlowContainer::flow(float width, F&& place) const {
  // Minimum sizes first (measuring a child may flow a container inside it), then rows by index.
  const int n = child_count();
  const float hs = h_separation(), vs = v_separation();
  auto item = [&](int i) -> Control* {
    auto* c = dynamic_cast<Control*>(child(i));
    return c && c->is_visible() ? c : nullptr;
  };
  float y = 0;
  bool any = false;
  for (int i = 0; i < n;) {
    Control* first = item(i);
    if (!first) {
      ++i;
      continue;
    }
    // The row [i, end): as many children as fit, at least one.
    float row_w = first->minimum_size().x;
    float row_h = first->minimum_size().y;
    float ratios = has_flag(first->h_size_flags(), SizeFlags::Expand) ? first->stretch_ratio() : 0;
    int end = i + 1;
    for (; end < n; ++end) {
      Control* c = item(end);
      if (!c) continue;
      const Vec2 m = c->minimum_size();
      // With a width of 100, a separation of 10 and children of 40, 40 and 30, the first two take
      // 90 and the third would need 130, so it opens the next row. The first child of a row skips
      // this test, so one that is too wide still gets a row and the loop moves on.
      if (row_w + hs + m.x > width) break;
      row_w += hs + m.x;
      row_h = std::max(row_h, m.y);
      if (has_flag(c->h_size_flags(), SizeFlags::Expand)) ratios += c->stretch_ratio();
    }
    const float spare = std::max(0.0f, width - row_w);
    float x = 0;
    if (ratios <= 0 && _alignment == BoxAlignment::Center) x = std::floor(spare / 2);
    if (ratios <= 0 && _alignment == BoxAlignment::End) x = spare;
    for (int k = i; k < end; ++k) {
      Control* c = item(k);
      if (!c) continue;
      float w = c->minimum_size().x;
      // A spare width of 60 over ratios 1 and 2 adds 20 and 40.
      if (ratios > 0 && has_flag(c->h_size_flags(), SizeFlags::Expand))
        w += spare * c->stretch_ratio() / ratios;
      place(*c, y, x, w, row_h);
      x += w + hs;
    }
    y += row_h + vs;
    any = true;
    i = end;
  }
  // Each row adds a separation below itself, so the last one is taken off again.
  return any ? y - vs : 0;
}

Vec2 FlowContainer::content_minimum_size() const {
  const float widest = largest_child_minimum().x;
  const float width = std::max(widest, size().x);
  _measured_width = size().x;
  const float height = flow(width, [](Control&, float, float, float, float) {});
  return {widest, height};
}

void FlowContainer::layout_children() {
  const bool rtl = is_layout_rtl();
  const float width = size().x;
  flow(width, [&](Control& c, float y, float x, float w, float h) {
    // Rounding both edges, not the width, makes neighbours meet on whole pixels: x 10.4 and w 20.3
    // give edges 10 and 31, a width of 21.
    Rect cell{std::round(x), std::round(y), std::round(x + w) - std::round(x), h};
    if (rtl) cell.x = width - cell.x - cell.width;
    fit_child_in_rect(c, cell, rtl);
  });
}

void FlowContainer::size_changed() {
  // The rows, and so the height it needs, follow the width.
  if (size().x != _measured_width) update_minimum_size();
}

}  // namespace qv::ui
