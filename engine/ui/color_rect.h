// ColorRect: a rectangle filled with one colour (a screen's dimmed background, a divider). It stops the
// pointer, so nothing under it can be tapped.
#pragma once

#include <string>

#include "engine/ui/control.h"

namespace qv::ui {

class ColorRect : public Control {
 public:
  explicit ColorRect(Color color = render::colors::WHITE, std::string name = "ColorRect")
      : Control(std::move(name)), _color(color) {}

  Color color() const { return _color; }
  void set_color(Color color) { _color = color; }

 protected:
  void draw(render::Canvas& canvas) override;

 private:
  Color _color;
};

}  // namespace qv::ui
