// Retiring a node: taking it off the screen now and freeing it at the end of the frame, because the node may
// be the one whose press or coroutine is running (a dialog closed by its own button, a list rebuilt from a
// tap on one of its rows). Outside a tree nothing can be running in it.
//
// Two ways, by what the retired node's name must leave behind:
// - retire_into moves the node out of its parent at once, into a hidden holder the screen keeps, so the
//   parent's children are only the live ones and what replaces the node takes the same names ("Row", not
//   "Row2"). Outside a tree the node stays in the holder and goes with it.
// - retire_in_place leaves the node where it is (hidden, when it is a control) and renames it with a suffix,
//   so its name is free at once for a newer one; outside a tree it is freed at once.
//
//   _retired = add_child(retired_holder());
//   while (_list->child_count() > 0)
//     retire_into(*_list->child(0), *_retired);
#pragma once

#include <memory>
#include <string_view>

#include "engine/core/node.h"
#include "engine/ui/control.h"

namespace qavrin {

// The hidden "Retired" holder for retire_into.
std::unique_ptr<qv::ui::Control> retired_holder();

// `node` must have a parent, and `holder` must not lie under `node`.
void retire_into(qv::Node& node, qv::Node& holder);

// Hides `node` when it is a control and appends `suffix` to its name ("_closed").
void retire_in_place(qv::Node& node, std::string_view suffix);

}  // namespace qavrin
