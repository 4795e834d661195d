/*
 * Builds small node trees by hand and checks what a caller can observe: hook order, paths, sibling
 * names, child order and the moment a freed node is gone. Tests about names or order use a bare
 * Node as parent; those about hooks, absolute paths or frees need a SceneTree, whose step()
 * carries out the frees.
 */
#include "engine/core/node.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/scene_tree.h"

namespace qv {
namespace {

struct Recorder : Node {
  std::vector<std::string>* log;
  Recorder(std::string name, std::vector<std::string>* l) : Node(std::move(name)), log(l) {}
  void enter_tree() override { log->push_back("enter " + name()); }
  void ready() override { log->push_back("ready " + name()); }
  void exit_tree() override { log->push_back("exit " + name()); }
};

TEST(Node, HooksRunInTreeOrderAndReadyOnce) {
  std::vector<std::string> log;  // outlives the tree, whose teardown still logs exits
  SceneTree tree;
  auto parent = std::make_unique<Recorder>("P", &log);
  // P is still outside a tree here, so adding A and B runs no hooks; the whole subtree enters at
  // once when P joins the root.
  parent->add_child(std::make_unique<Recorder>("A", &log));
  parent->add_child(std::make_unique<Recorder>("B", &log));
  Node* p = tree.root()->add_child(std::move(parent));
  EXPECT_EQ(log,
            (std::vector<std::string>{"enter P", "enter A", "enter B", "ready A", "ready B", "ready P"}));

  log.clear();
  auto owned = tree.root()->remove_child(p);
  EXPECT_EQ(log, (std::vector<std::string>{"exit B", "exit A", "exit P"}));
  EXPECT_FALSE(owned->is_inside_tree());

  log.clear();
  tree.root()->add_child(std::move(owned));
  EXPECT_EQ(log, (std::vector<std::string>{"enter P", "enter A", "enter B"}))
      << "ready runs only the first time";
}

TEST(Node, PathsAndLookups) {
  SceneTree tree;
  auto* shell = tree.root()->add_child(std::make_unique<Node>("Shell"));
  auto* home = shell->add_child(std::make_unique<Node>("Home"));
  auto* tile = home->add_child(std::make_unique<Node>("Tile_lava"));
  EXPECT_EQ(tile->path(), "/root/Shell/Home/Tile_lava");
  struct Case {
    const Node* from;
    const char* path;
    const Node* want;
  };
  const Case cases[] = {
      {shell, "Home/Tile_lava", tile},  {tile, "..", home},           {tile, "../..", shell},
      {tile, "/root/Shell", shell},     {shell, ".", shell},          {shell, "Missing", nullptr},
      {shell, "/other/Shell", nullptr}, {home, "Tile_lava/..", home}, {shell, "", nullptr},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.from->get_node(c.path), c.want) << c.path;
  EXPECT_EQ(tree.root()->find_child("Tile_lava"), tile);
  // Without recursion only direct children count, and the tile sits three levels below the root.
  EXPECT_EQ(tree.root()->find_child("Tile_lava", Recursive::No), nullptr);
}

TEST(Node, SiblingNamesStayUnique) {
  Node parent("P");
  auto* a = parent.add_child(std::make_unique<Node>("Row"));
  auto* b = parent.add_child(std::make_unique<Node>("Row"));
  auto* c = parent.add_child(std::make_unique<Node>("Row"));
  EXPECT_EQ(a->name(), "Row");
  EXPECT_EQ(b->name(), "Row2");
  EXPECT_EQ(c->name(), "Row3");
  // Row belongs to a and Row2 to b; c's own name does not count against it, so it gets Row3 back,
  // not Row4.
  c->set_name("Row");
  EXPECT_EQ(c->name(), "Row3");
  a->set_name("a/b");
  EXPECT_EQ(a->name(), "a_b");
}

TEST(Node, MoveChildReorders) {
  Node parent("P");
  auto* a = parent.add_child(std::make_unique<Node>("A"));
  auto* b = parent.add_child(std::make_unique<Node>("B"));
  // B at the front pushes A to index 1, which is also what -1 means with two children.
  parent.move_child(b, 0);
  EXPECT_EQ(parent.child(0), b);
  EXPECT_EQ(parent.child(-1), a);
  EXPECT_EQ(a->index(), 1);
}

TEST(Node, WeakReadsNullAfterFree) {
  SceneTree tree;
  auto* n = tree.root()->add_child(std::make_unique<Node>("N"));
  Weak<Node> w(n);
  EXPECT_EQ(w.get(), n);
  n->queue_free();
  EXPECT_TRUE(w) << "freed at the end of the frame, not at once";
  tree.step(0.016);
  EXPECT_FALSE(w);
}

TEST(Node, QueueFreeDuringASignalIsSafe) {
  SceneTree tree;
  auto* button = tree.root()->add_child(std::make_unique<Node>("Button"));
  Signal<> pressed;
  int calls = 0;
  pressed.connect(*button, [&] {
    // The second call must find the node already queued and do nothing. The node outlives this
    // emit, so the other handler bound to it still runs: one call each makes 2.
    button->queue_free();
    button->queue_free();
    ++calls;
  });
  pressed.connect(*button, [&] { ++calls; });
  pressed.emit();
  EXPECT_EQ(calls, 2);
  tree.step(0.016);
  EXPECT_EQ(tree.root()->child_count(), 0);
  // Both connections were bound to the freed node, so neither handler runs.
  pressed.emit();
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace qv
