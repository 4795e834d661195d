// BoxContainer: children in one row (HBox) or one column (VBox), `separation` apart. Each child gets at least
// its minimum length; children that expand share the rest by their stretch ratios (an expanding child whose
// share would be below its minimum keeps its minimum and leaves the others less). With nothing to expand the
// children sit together at the alignment. A right-to-left HBox puts its first child at the right.
#pragma once

#include <optional>
#include <string>

#include "engine/ui/container.h"

namespace qv::ui {

class BoxContainer : public Container {
 public:
  BoxContainer(Orientation orientation, std::string name);

  Orientation orientation() const { return _orientation; }
  // The theme's box separation unless set here.
  float separation() const { return _separation.value_or(theme().box_separation); }
  void set_separation(float px);
  BoxAlignment alignment() const { return _alignment; }
  void set_alignment(BoxAlignment alignment);

 protected:
  Vec2 content_minimum_size() const override;
  void layout_children() override;

 private:
  Orientation _orientation;
  std::optional<float> _separation;
  BoxAlignment _alignment = BoxAlignment::Begin;
};

class VBox : public BoxContainer {
 public:
  explicit VBox(std::string name = "VBox") : BoxContainer(Orientation::Vertical, std::move(name)) {}
};

class HBox : public BoxContainer {
 public:
  explicit HBox(std::string name = "HBox") : BoxContainer(Orientation::Horizontal, std::move(name)) {}
};

}  // namespace qv::ui
