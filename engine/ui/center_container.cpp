#include "engine/ui/center_container.h"

#include <cmath>

namespace qv::ui {

void CenterContainer::layout_children() {
  for_each_visible([&](Control& c) {
    const Vec2 min = c.minimum_size();
    place_child(c, {std::floor((size().x - min.x) / 2), std::floor((size().y - min.y) / 2), min.x, min.y});
  });
}

}  // namespace qv::ui
