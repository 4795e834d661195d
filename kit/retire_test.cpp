/*
 * Checks both ways of retiring a node, inside a tree and outside one. Weak pointers watch the
 * retired node: they must still hold right after the call and be empty once the tree has stepped a
 * frame, or at once for retire_in_place outside a tree.
 */
#include "kit/retire.h"

#include <gtest/gtest.h>

#include "engine/core/scene_tree.h"

namespace qavrin {
namespace {

using qv::ui::Control;

// A list in a tree with one row, and the screen's holder beside it.
struct Screen {
  // Members are initialised in declaration order, so the tree must come first and the list before
  // its row.
  qv::SceneTree tree;
  Control* list = tree.root()->add_child(std::make_unique<Control>("List"));
  Control* holder = tree.root()->add_child(retired_holder());
  Control* row = list->add_child(std::make_unique<Control>("Row"));
};

TEST(RetireInto, EmptiesTheParentNowAndFreesAtTheEndOfTheFrame) {
  Screen s;
  const qv::Weak<Control> old(s.row);
  EXPECT_FALSE(s.holder->is_visible());

  retire_into(*s.row, *s.holder);
  EXPECT_EQ(s.list->child_count(), 0);
  EXPECT_EQ(s.list->add_child(std::make_unique<Control>("Row"))->name(), "Row") << "the name is free at once";
  ASSERT_TRUE(old) << "it may be the node whose press is running";
  EXPECT_EQ(old->parent(), s.holder);

  // One frame: the queued free happens in here, which also empties the holder.
  s.tree.step(1.0 / 60);
  EXPECT_FALSE(old);
  EXPECT_EQ(s.holder->child_count(), 0);
}

TEST(RetireInto, KeepsANodeOutsideATreeInTheHolder) {
  Control list("List");
  // This holder belongs to no tree, so no free is queued and the row lives as long as the holder.
  auto holder = retired_holder();
  Control* row = list.add_child(std::make_unique<Control>("Row"));
  retire_into(*row, *holder);
  EXPECT_EQ(list.child_count(), 0);
  EXPECT_EQ(holder->child_count(), 1);
}

TEST(RetireInPlace, HidesAndRenamesNowAndFreesAtTheEndOfTheFrame) {
  Screen s;
  const qv::Weak<Control> old(s.row);
  retire_in_place(*s.row, "_closed");
  ASSERT_TRUE(old);
  EXPECT_EQ(old->parent(), s.list);
  EXPECT_FALSE(old->is_visible());
  EXPECT_EQ(old->name(), "Row_closed");
  // The old row is still a child of the same list here, so only its new name keeps the two apart.
  EXPECT_EQ(s.list->add_child(std::make_unique<Control>("Row"))->name(), "Row");

  s.tree.step(1.0 / 60);
  EXPECT_FALSE(old);
  // Just the replacement row is left.
  EXPECT_EQ(s.list->child_count(), 1);
}

TEST(RetireInPlace, RenamesAndFreesANodeThatIsNoControl) {
  qv::SceneTree tree;
  // A plain node has nothing to hide, so only the rename and the queued free apply.
  const qv::Weak<qv::Node> game(tree.root()->add_child(std::make_unique<qv::Node>("Game")));
  retire_in_place(*game, "_closed");
  ASSERT_TRUE(game);
  EXPECT_EQ(game->name(), "Game_closed");
  tree.step(1.0 / 60);
  EXPECT_FALSE(game);
}

TEST(RetireInPlace, FreesANodeOutsideATreeAtOnce) {
  Control list("List");
  const qv::Weak<Control> row(list.add_child(std::make_unique<Control>("Row")));
  retire_in_place(*row, "_gone");
  EXPECT_FALSE(row);
  EXPECT_EQ(list.child_count(), 0);
}

}  // namespace
}  // namespace qavrin
