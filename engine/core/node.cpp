/*
 * Keeps a tree of named nodes in which a parent owns its children and a child points back to its
 * parent. Adding a child under a node that is in a SceneTree makes the new subtree enter from the
 * top down, then become ready from the bottom up. Removal runs the exit hooks from the bottom up
 * and hands ownership to the caller. Hooks run in the middle of these walks and may change the
 * child lists, so the walks go by index and check again what they find.
 */
#include "engine/core/node.h"

#include <algorithm>
#include <cassert>

#include "engine/core/log.h"
#include "engine/core/scene_tree.h"

namespace qv {
namespace {

// get_node() splits paths at '/' and skips empty parts, so neither may be a name: "a/b" becomes
// "a_b", and an empty name becomes "Node".
std::string clean_name(std::string name) {
  for (char& c : name) {
    if (c == '/' || c == ':' || c == '@') c = '_';
  }
  if (name.empty()) name = "Node";
  return name;
}

}  // namespace

Node::Node() : _name("Node") {}

Node::Node(std::string name) : _name(clean_name(std::move(name))) {}

Node::~Node() {
  expire();
  // Children go last to first, the reverse of their making.
  while (!_children.empty())
    _children.pop_back();
}

void Node::set_name(std::string name) {
  name = clean_name(std::move(name));
  _name = _parent ? _parent->unique_child_name(std::move(name), this) : std::move(name);
}

// `skip` is the node being named, so its own present name does not count as taken. With siblings
// "Row" and "Row2", another "Row" becomes "Row3".
std::string Node::unique_child_name(std::string base, const Node* skip) const {
  auto taken = [&](const std::string& n) {
    return std::any_of(_children.begin(), _children.end(),
                       [&](const std::unique_ptr<Node>& c) { return c.get() != skip && c->_name == n; });
  };
  if (!taken(base)) return base;
  for (int i = 2;; ++i) {
    std::string candidate = base + std::to_string(i);
    if (!taken(candidate)) return candidate;
  }
}

Node* Node::add_child_node(std::unique_ptr<Node> child) {
  assert(child && "add_child needs a node");
  assert(!child->_parent && "already has a parent; remove it first");
  if (!child || child->_parent) return nullptr;
  if (child.get() == this || child->is_ancestor_of(this)) {
    assert(false && "adding an ancestor as a child would make a cycle");
    log_error("tree", "refused to add '{}' under its own descendant '{}'", child->_name, _name);
    // NOTE: the child is an ancestor of ours, so freeing it here would free us; its owner keeps it.
    (void)child.release();
    return nullptr;
  }
  Node* raw = child.get();
  raw->_name = unique_child_name(raw->_name, raw);
  raw->_parent = this;
  _children.push_back(std::move(child));
  if (_tree) {
    // The whole subtree enters before the first ready(), so a ready() hook finds the nodes below
    // it already in the tree.
    raw->propagate_enter(_tree);
    raw->propagate_ready();
  }
  return raw;
}

std::unique_ptr<Node> Node::remove_child(Node* child) {
  auto it = std::find_if(_children.begin(), _children.end(),
                         [&](const std::unique_ptr<Node>& c) { return c.get() == child; });
  if (it == _children.end()) return nullptr;
  // Runs while the child is still linked, so exit hooks can use its parent and its path.
  if (child->_tree) child->propagate_exit();
  // exit_tree hooks may have moved siblings; look the child up again.
  it = std::find_if(_children.begin(), _children.end(),
                    [&](const std::unique_ptr<Node>& c) { return c.get() == child; });
  // An exit hook may itself have removed the child, and then there is nothing left to hand over.
  if (it == _children.end()) return nullptr;
  std::unique_ptr<Node> owned = std::move(*it);
  _children.erase(it);
  owned->_parent = nullptr;
  return owned;
}

void Node::move_child(Node* child, int index) {
  // A null child, or one of another parent, gives -1 and changes nothing.
  int from = child && child->_parent == this ? child->index() : -1;
  if (from < 0) return;
  const int n = child_count();
  if (index < 0) index += n;
  // With four children, -1 becomes 3, -9 becomes -5 and then 0, and 10 becomes 3.
  index = std::clamp(index, 0, n - 1);
  auto owned = std::move(_children[from]);
  _children.erase(_children.begin() + from);
  // The child was taken out first, so `index` is its final place: moving A in A, B, C to 1 gives
  // B, A, C. It never leaves the tree, so no enter or exit hooks run.
  _children.insert(_children.begin() + index, std::move(owned));
}

Node* Node::child(int index) const {
  if (index < 0) index += child_count();
  // With three children, -1 was turned into 2, the last one; -4 is still negative here and gives
  // null.
  if (index < 0 || index >= child_count()) return nullptr;
  return _children[index].get();
}

int Node::index() const {
  if (!_parent) return -1;
  const auto& siblings = _parent->_children;
  for (size_t i = 0; i < siblings.size(); ++i) {
    if (siblings[i].get() == this) return static_cast<int>(i);
  }
  return -1;
}

Node* Node::get_node(std::string_view path) const {
  if (path.empty()) return nullptr;
  const Node* at = this;
  if (path.front() == '/') {
    while (at->_parent)
      at = at->_parent;
    path.remove_prefix(1);
    size_t slash = path.find('/');
    // An absolute path must start with the root's own name: under a root called "main", "/main/ui"
    // finds its child "ui", but "/ui" finds nothing.
    if (path.substr(0, slash) != at->_name) return nullptr;
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
  }
  while (!path.empty() && at) {
    size_t slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // Going above the root makes `at` null, which ends the loop and returns null.
      at = at->_parent;
      continue;
    }
    const Node* next = nullptr;
    for (const auto& c : at->_children) {
      if (c->_name == part) {
        next = c.get();
        break;
      }
    }
    at = next;
  }
  return const_cast<Node*>(at);
}

Node* Node::find_child(std::string_view name, Recursive recursive) const {
  // Direct children come first, so a direct match beats one nested in an earlier sibling. Below
  // that, each child's subtree is searched to its end before the next, so the match found need not
  // be the nearest.
  for (const auto& c : _children) {
    if (c->_name == name) return c.get();
  }
  if (recursive == Recursive::Yes) {
    for (const auto& c : _children) {
      if (Node* found = c->find_child(name, Recursive::Yes)) return found;
    }
  }
  return nullptr;
}

std::string Node::path() const {
  std::vector<const Node*> chain;
  for (const Node* at = this; at; at = at->_parent)
    chain.push_back(at);
  std::string out;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    out += '/';
    out += (*it)->_name;
  }
  return out;
}

bool Node::is_ancestor_of(const Node* other) const {
  // Starts at the parent, so a node is not its own ancestor; add_child_node() tests for that case
  // separately.
  for (const Node* at = other ? other->_parent : nullptr; at; at = at->_parent) {
    if (at == this) return true;
  }
  return false;
}

void Node::queue_free() {
  if (_queued_free) return;
  SceneTree* tree = _tree;
  // A node in a subtree that waits to be freed leaves its parent too, so a screen that empties a list while
  // it is itself on the way out does not wait for rows that never go.
  for (const Node* at = _parent; !tree && at; at = at->_parent)
    tree = at->_freed_by;
  if (!tree) {
    log_warning("tree", "queue_free of '{}' outside a tree does nothing; its owner frees it", _name);
    return;
  }
  // Set before the tree takes the node, so a nested queue_free() returns at once.
  _queued_free = true;
  tree->take_for_free(this);
}

void Node::retire_subtree() {
  retire();
  for (const auto& c : _children)
    c->retire_subtree();
}

void Node::queue_free_children() {
  // Over a copy of weak handles: the children leave the list as they go, and an exit hook may free a sibling.
  std::vector<Weak<Node>> children;
  children.reserve(_children.size());
  for (const auto& c : _children)
    children.emplace_back(c.get());
  for (const Weak<Node>& c : children) {
    if (Node* n = c.get()) n->queue_free();
  }
}

bool Node::effective_pausable() const {
  // The nearest node with a mode of its own decides: a node that inherits, under an Always parent,
  // keeps running even if a grandparent is Pausable. With no such mode up to the root, the node is
  // pausable.
  for (const Node* at = this; at; at = at->_parent) {
    if (at->_process_mode == ProcessMode::Always) return false;
    if (at->_process_mode == ProcessMode::Pausable) return true;
  }
  return true;
}

bool Node::can_process() const {
  if (!_tree) return false;
  if (!_tree->is_paused()) return true;
  return !effective_pausable();
}

void Node::propagate_enter(SceneTree* tree) {
  // Set before the hook, so children that enter_tree() adds enter at once.
  _tree = tree;
  enter_tree();
  tree_entered.emit();
  for (size_t i = 0; i < _children.size(); ++i) {
    Node* c = _children[i].get();
    // A child added by a hook above has entered already.
    if (c->_tree != tree) c->propagate_enter(tree);
  }
}

void Node::propagate_ready() {
  for (size_t i = 0; i < _children.size(); ++i)
    _children[i]->propagate_ready();
  // A ready() hook that adds a later sibling has made it ready already, and the flag stops this
  // walk from doing it twice. A child's hook may also have taken this node out of the tree.
  if (!_ready_done && _tree) {
    _ready_done = true;
    ready();
  }
}

void Node::propagate_exit() {
  for (size_t i = _children.size(); i-- > 0;) {
    // Hooks may shrink the list, so `i` is checked again; children without a tree have no exit to
    // run.
    if (i < _children.size() && _children[i]->_tree) _children[i]->propagate_exit();
  }
  tree_exiting.emit();
  exit_tree();
  // Cleared last, so the exit hooks above still see the tree.
  _tree = nullptr;
}

}  // namespace qv
