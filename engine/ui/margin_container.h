// MarginContainer: its children fill it less the margins (a page kept clear of the screen's cut-outs).
#pragma once

#include <string>

#include "engine/ui/container.h"
#include "engine/ui/style_box.h"

namespace qv::ui {

class MarginContainer : public Container {
 public:
  explicit MarginContainer(std::string name = "MarginContainer") : Container(std::move(name)) {}

  const Margins& margins() const { return _margins; }
  void set_margins(const Margins& margins);
  void set_margin(Side side, float px);

 protected:
  Vec2 content_minimum_size() const override { return largest_child_minimum() + _margins.size(); }
  void layout_children() override;

 private:
  Margins _margins;
};

}  // namespace qv::ui
