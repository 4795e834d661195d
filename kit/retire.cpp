/*
 * Takes nodes out of use while code may still be running in them, deferring the free to the tree
 * when there is one.
 */
#include "kit/retire.h"

#include <cassert>
#include <string>
#include <utility>

namespace qavrin {

std::unique_ptr<qv::ui::Control> retired_holder() {
  auto holder = std::make_unique<qv::ui::Control>("Retired");
  holder->hide();
  return holder;
}

void retire_into(qv::Node& node, qv::Node& holder) {
  assert(node.parent() && "retiring a node that has no parent; free it instead");
  std::unique_ptr<qv::Node> owned = node.parent()->remove_child(&node);
  qv::Node* kept = holder.add_child_node(std::move(owned));
  // Asked after the move, so it is the holder's place in a tree that decides.
  if (kept->is_inside_tree()) kept->queue_free();
}

void retire_in_place(qv::Node& node, std::string_view suffix) {
  if (auto* control = dynamic_cast<qv::ui::Control*>(&node)) control->hide();
  node.set_name(node.name() + std::string(suffix));
  if (node.is_inside_tree()) {
    // The parent keeps ownership until the queued free.
    node.queue_free();
  } else if (qv::Node* parent = node.parent()) {
    parent->remove_child(&node).reset();
  }
}

}  // namespace qavrin
