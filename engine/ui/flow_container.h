// FlowContainer: children in rows that wrap when the next child would not fit the width, like words in a
// line. Each row is as high as its highest child; the children of a row that expand share that row's spare
// width, and rows with nothing to expand sit at the alignment. Right to left, rows fill from the right.
#pragma once

#include <optional>
#include <string>

#include "engine/ui/container.h"

namespace qv::ui {

class FlowContainer : public Container {
 public:
  explicit FlowContainer(std::string name = "FlowContainer") : Container(std::move(name)) {}

  float h_separation() const { return _h_sep.value_or(theme().flow_h_separation); }
  float v_separation() const { return _v_sep.value_or(theme().flow_v_separation); }
  void set_h_separation(float px);
  void set_v_separation(float px);
  BoxAlignment alignment() const { return _alignment; }
  void set_alignment(BoxAlignment alignment) { _alignment = alignment; }

 protected:
  // As wide as the widest child; as high as the rows are at the current width.
  Vec2 content_minimum_size() const override;
  void layout_children() override;
  void size_changed() override;

 private:
  // Calls place(child, row_top, x, width, row_height) for every child, rows broken at `width`; returns the
  // total height.
  template <class F>
  float flow(float width, F&& place) const;

  std::optional<float> _h_sep;
  std::optional<float> _v_sep;
  BoxAlignment _alignment = BoxAlignment::Begin;
  mutable float _measured_width = -1;  // the width the cached minimum height was measured at
};

}  // namespace qv::ui
