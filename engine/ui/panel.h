// Panel: a container that draws a style box and fits its children inside the box's content margins.
#pragma once

#include <optional>
#include <string>

#include "engine/ui/container.h"

namespace qv::ui {

class Panel : public Container {
 public:
  explicit Panel(std::string name = "Panel");

  // The theme's panel style unless set here.
  const StyleBox& style() const { return _style ? *_style : theme().panel; }
  void set_style(const StyleBox& style);
  void clear_style();

 protected:
  Vec2 content_minimum_size() const override { return largest_child_minimum() + style().minimum_size(); }
  void layout_children() override;
  void draw(render::Canvas& canvas) override;

 private:
  std::optional<StyleBox> _style;
};

}  // namespace qv::ui
