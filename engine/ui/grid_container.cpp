/*
 * Sizes the columns and rows of a grid from its visible children and places the children in the
 * cells. measure() fills the two track lists with minimum lengths and expand flags, and both the
 * minimum size and the layout start from it. Layout then widens the expanding tracks in place, so
 * the lists must be measured afresh before they can serve as minimums again.
 */
#include "engine/ui/grid_container.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace qv::ui {
namespace {

using Track = GridContainer::Track;

// Tracks of 40 and 60 with a separation of 10 give 110. The empty case is apart because size() - 1
// would wrap round on an unsigned zero.
float total(const std::vector<Track>& tracks, float sep) {
  float sum = 0;
  for (const Track& t : tracks)
    sum += t.length;
  return tracks.empty() ? 0 : sum + sep * static_cast<float>(tracks.size() - 1);
}

// Gives the spare room to the expanding tracks, equally.
void spread(std::vector<Track>& tracks, float room, float sep) {
  const float spare = room - total(tracks, sep);
  const auto expanding = std::count_if(tracks.begin(), tracks.end(), [](const Track& t) { return t.expand; });
  // Tracks keep their minimum when the room is too small, and the division below never meets a
  // zero count.
  if (spare <= 0 || expanding == 0) return;
  const float each = spare / static_cast<float>(expanding);
  for (Track& t : tracks) {
    if (t.expand) t.length += each;
  }
}

}  // namespace

// At least one column, because the cell arithmetic divides by _columns.
GridContainer::GridContainer(int columns, std::string name)
    : Container(std::move(name)), _columns(std::max(1, columns)) {}

void GridContainer::set_columns(int columns) {
  _columns = std::max(1, columns);
  update_minimum_size();
}

void GridContainer::set_h_separation(float px) {
  _h_sep = px;
  update_minimum_size();
}

void GridContainer::set_v_separation(float px) {
  _v_sep = px;
  update_minimum_size();
}

void GridContainer::measure() const {
  const int n = visible_count();
  // Two children in a grid of four columns make two tracks, so no separation is counted for
  // columns that hold nothing.
  const int cols = std::min(_columns, std::max(n, 1));
  // Rounds up: 7 children in 3 columns give (7 + 2) / 3 = 3 rows.
  const int rows = (n + _columns - 1) / _columns;
  // Minimum sizes first: measuring a child may measure a grid inside it, never this one's tracks.
  for_each_visible([](Control& c) { c.minimum_size(); });
  _cols.assign(static_cast<size_t>(n > 0 ? cols : 0), Track{});
  _rows.assign(static_cast<size_t>(rows), Track{});
  int i = 0;
  for_each_visible([&](Control& c) {
    Track& col = _cols[static_cast<size_t>(i % _columns)];
    Track& row = _rows[static_cast<size_t>(i / _columns)];
    const Vec2 m = c.minimum_size();
    col.length = std::max(col.length, m.x);
    row.length = std::max(row.length, m.y);
    col.expand = col.expand || has_flag(c.h_size_flags(), SizeFlags::Expand);
    row.expand = row.expand || has_flag(c.v_size_flags(), SizeFlags::Expand);
    i++;
  });
}

Vec2 GridContainer::content_minimum_size() const {
  measure();
  return {total(_cols, h_separation()), total(_rows, v_separation())};
}

void GridContainer::layout_children() {
  measure();
  const float hs = h_separation(), vs = v_separation();
  spread(_cols, size().x, hs);
  spread(_rows, size().y, vs);
  const bool rtl = is_layout_rtl();
  int i = 0;
  float y = 0;
  float x = 0;
  for_each_visible([&](Control& c) {
    const int col = i % _columns;
    const int row = i / _columns;
    if (col == 0) {
      x = 0;
      // The first cell of a row moves y past the row above, whose length is final since spread()
      // has already run.
      if (row > 0) y += _rows[static_cast<size_t>(row - 1)].length + vs;
    }
    const float w = _cols[static_cast<size_t>(col)].length;
    const float h = _rows[static_cast<size_t>(row)].length;
    Rect cell{std::round(x), std::round(y), std::round(x + w) - std::round(x),
              std::round(y + h) - std::round(y)};
    // Mirrors the cell: in a width of 300, one at 0 that is 100 wide moves to 200.
    if (rtl) cell.x = size().x - cell.x - cell.width;
    fit_child_in_rect(c, cell, rtl);
    x += w + hs;
    i++;
  });
}

}  // namespace qv::ui
