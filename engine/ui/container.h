// Container: a control that places its children itself (ignoring their anchors) and takes its minimum size
// from theirs. Hidden children take no room. Containers let the pointer pass by default: what is under their
// empty parts stays reachable.
#pragma once

#include <string>

#include "engine/ui/control.h"

namespace qv::ui {

enum class Orientation : uint8_t { Horizontal, Vertical };
// Where children sit along a row or column that has room to spare and nothing to expand.
enum class BoxAlignment : uint8_t { Begin, Center, End };

class Container : public Control {
 public:
  explicit Container(std::string name = "Container");

 protected:
  // Calls `f(Control&)` for each visible child control, in order.
  template <class F>
  void for_each_visible(F&& f) const {
    for (const auto& node : children()) {
      auto* c = dynamic_cast<Control*>(node.get());
      if (c && c->is_visible()) f(*c);
    }
  }
  int visible_count() const;
  // The largest minimum size among the visible children.
  Vec2 largest_child_minimum() const;
};

}  // namespace qv::ui
