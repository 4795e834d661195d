// Node: an element of the scene tree.
//
// A node owns its children (`add_child(std::make_unique<T>())` hands ownership over and returns a `T*`), has
// a name unique among its siblings, and a process mode. Hooks run in tree order:
//   enter_tree  parent first, each time the node joins a tree;
//   ready       children first, once, the first time the node joins a tree;
//   exit_tree   children first, each time it leaves;
//   process(dt) once per frame while the node may process (see ProcessMode);
//   input(ev)   for events the tree delivers, deepest and last child first, until one is handled.
// `queue_free()` takes the node out of its parent at once (exit_tree runs: it no longer draws, takes input or
// holds its name among its siblings, so a replacement added now gets the same name) and frees it at the end
// of the frame, which makes it safe from inside its own signal handlers and coroutines. A node under one that
// waits to be freed is taken out of it the same way. Any other node outside a tree is its owner's to free:
// there queue_free only warns.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/input_event.h"
#include "engine/core/object.h"
#include "engine/core/signal.h"

namespace qv {

class SceneTree;

enum class ProcessMode {
  Inherit,   // like the parent (the root counts as pausable)
  Pausable,  // stops while the tree is paused
  Always,    // runs while the tree is paused too
};

enum class Recursive { No, Yes };

class Node : public Object {
 public:
  Node();
  explicit Node(std::string name);
  ~Node() override;

  const std::string& name() const { return _name; }
  // A name already taken by a sibling gets a number appended ("Row" becomes "Row2"). '/' and ':' are
  // replaced.
  void set_name(std::string name);
  std::string log_tag() const override { return _name; }

  Node* parent() const { return _parent; }
  template <class T>
  T* add_child(std::unique_ptr<T> child) {
    T* raw = child.get();
    add_child_node(std::unique_ptr<Node>(std::move(child)));
    return raw;
  }
  Node* add_child_node(std::unique_ptr<Node> child);
  // Detaches `child` (exit_tree runs if the node was in a tree) and hands its ownership back.
  std::unique_ptr<Node> remove_child(Node* child);
  // Moves an own child to `index` among its siblings (clamped; a negative index counts from the end).
  void move_child(Node* child, int index);
  int child_count() const { return static_cast<int>(_children.size()); }
  Node* child(int index) const;
  int index() const;
  const std::vector<std::unique_ptr<Node>>& children() const { return _children; }

  // "A/B", "../Sibling", "." or an absolute "/root/A"; null when there is none.
  Node* get_node(std::string_view path) const;
  template <class T>
  T* get_node_as(std::string_view path) const {
    return dynamic_cast<T*>(get_node(path));
  }
  // The first descendant with this name, in tree order.
  Node* find_child(std::string_view name, Recursive recursive = Recursive::Yes) const;
  // "/root/Shell/Home" inside a tree, else the path from the topmost ancestor.
  std::string path() const;
  bool is_ancestor_of(const Node* other) const;

  bool is_inside_tree() const { return _tree != nullptr; }
  SceneTree* tree() const { return _tree; }

  void queue_free();
  // queue_free of every child, for lists built anew (the new children take the old names).
  void queue_free_children();
  bool is_queued_for_deletion() const { return _queued_free; }

  ProcessMode process_mode() const { return _process_mode; }
  void set_process_mode(ProcessMode mode) { _process_mode = mode; }
  // Whether process() and input() run now, from the process mode, the ancestors' modes and the tree's pause.
  bool can_process() const;
  void set_processing(bool on) { _processing = on; }
  bool is_processing() const { return _processing; }

  Signal<> tree_entered;
  Signal<> tree_exiting;

 protected:
  virtual void enter_tree() {}
  virtual void ready() {}
  virtual void exit_tree() {}
  virtual void process(double /*dt_s*/) {}
  virtual void input(InputEvent& /*event*/) {}

 private:
  friend class SceneTree;

  void propagate_enter(SceneTree* tree);
  void propagate_ready();
  void propagate_exit();
  // On the way to being freed: no coroutine bound to this node or a node under it wakes into it again.
  void retire_subtree();
  std::string unique_child_name(std::string base, const Node* skip) const;
  bool effective_pausable() const;

  std::string _name;
  Node* _parent = nullptr;
  std::vector<std::unique_ptr<Node>> _children;
  SceneTree* _tree = nullptr;
  ProcessMode _process_mode = ProcessMode::Inherit;
  bool _processing = true;
  bool _ready_done = false;
  bool _queued_free = false;
  // Set on a node the tree took out to free at the end of the frame: the tree that holds it.
  SceneTree* _freed_by = nullptr;
};

}  // namespace qv
