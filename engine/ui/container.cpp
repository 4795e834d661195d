#include "engine/ui/container.h"

namespace qv::ui {

Container::Container(std::string name) : Control(std::move(name)) {
  set_mouse_filter(MouseFilter::Pass);
}

int Container::visible_count() const {
  int n = 0;
  for_each_visible([&](Control&) { n++; });
  return n;
}

Vec2 Container::largest_child_minimum() const {
  Vec2 m{0, 0};
  for_each_visible([&](Control& c) { m = glm::max(m, c.minimum_size()); });
  return m;
}

}  // namespace qv::ui
