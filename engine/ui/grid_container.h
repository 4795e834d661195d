// GridContainer: children in rows of `columns` cells, filled row by row. A column is as wide as its widest
// child's minimum and a row as high as its highest; columns with a horizontally expanding child (rows with a
// vertically expanding one) share the spare room equally. Right to left, the first column is at the right.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/ui/container.h"

namespace qv::ui {

class GridContainer : public Container {
 public:
  // One column's width or one row's height.
  struct Track {
    float length = 0;
    bool expand = false;
  };

  explicit GridContainer(int columns = 1, std::string name = "GridContainer");

  int columns() const { return _columns; }
  void set_columns(int columns);  // at least 1
  float h_separation() const { return _h_sep.value_or(theme().grid_h_separation); }
  float v_separation() const { return _v_sep.value_or(theme().grid_v_separation); }
  void set_h_separation(float px);
  void set_v_separation(float px);

 protected:
  Vec2 content_minimum_size() const override;
  void layout_children() override;

 private:
  // Column widths and row heights at their minimum, and which of them expand.
  void measure() const;

  int _columns;
  std::optional<float> _h_sep;
  std::optional<float> _v_sep;
  // Kept per grid (not shared) because measuring a child may measure a grid inside it.
  mutable std::vector<Track> _cols;
  mutable std::vector<Track> _rows;
};

}  // namespace qv::ui
