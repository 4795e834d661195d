// CenterContainer: each child at its minimum size in the middle.
#pragma once

#include <string>

#include "engine/ui/container.h"

namespace qv::ui {

class CenterContainer : public Container {
 public:
  explicit CenterContainer(std::string name = "CenterContainer") : Container(std::move(name)) {}

 protected:
  Vec2 content_minimum_size() const override { return largest_child_minimum(); }
  void layout_children() override;
};

}  // namespace qv::ui
