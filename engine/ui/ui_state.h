// UiState: what the controls of one Viewport share, so that two UI trees never see each other's.
//
// The counters are what the controls' caches compare against; the resized list and the box slots belong to
// the layout pass that is running; the shaper keeps the recent text layouts. A control outside every
// viewport has none: it caches nothing inherited, and its text is shaped by text_shaper() (text_block.h).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/object.h"
#include "engine/text/shaper.h"

namespace qv::ui {

class Control;

// One child of a box in the running layout (box_container.cpp).
struct BoxSlot {
  Control* control;
  float min;
  float length;
  bool expand;
  bool fixed;  // an expanding child held at its minimum
};

struct UiState {
  // Bumped whenever a minimum size is invalidated: a layout pass that sees it move runs again.
  uint64_t min_epoch = 0;
  // Bumped whenever what a control inherits (theme, direction) may have changed. Never 0, which a control
  // that has cached nothing holds.
  uint64_t inherit_epoch = 1;
  // Controls whose size changed in the running pass; their `resized` is emitted after the pass, so listeners
  // may change the tree freely.
  std::vector<Weak<Control>> resized;
  // Reused by every box: layout_children of one box finishes before any child lays out its own children.
  std::vector<BoxSlot> box_slots;
  text::Shaper shaper;
};

}  // namespace qv::ui
