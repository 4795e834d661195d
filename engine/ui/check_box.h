// CheckBox: a toggle button drawn as a square with a tick, followed by its text (the square at the right when
// laid out right to left). A completed press flips it and emits `toggled`; set_checked does not.
#pragma once

#include <string>

#include "engine/ui/button.h"

namespace qv::ui {

class CheckBox : public Button {
 public:
  explicit CheckBox(std::string text = "", std::string name = "CheckBox");

  bool is_checked() const { return _checked; }
  void set_checked(bool checked) { _checked = checked; }

  Signal<bool> toggled;

 protected:
  Vec2 content_minimum_size() const override;
  void draw(render::Canvas& canvas) override;
  void activate() override;

 private:
  int check_font_size() const;

  bool _checked = false;
};

}  // namespace qv::ui
