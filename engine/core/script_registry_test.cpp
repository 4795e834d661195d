/*
 * Checks, on a local registry apart from the process-wide one, that a path yields its class
 * between add and remove.
 */
#include "engine/core/script_registry.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

struct TestGame : Node {
  TestGame() : Node("TestGame") {}
};

TEST(ScriptRegistry, MakesRegisteredClassesAndNothingElse) {
  ScriptRegistry registry;
  registry.add<TestGame>("games/test/game");
  auto made = registry.make("games/test/game");
  ASSERT_NE(made, nullptr);
  // make returns the base type, so the cast is what proves a TestGame was built.
  EXPECT_NE(dynamic_cast<TestGame*>(made.get()), nullptr);
  EXPECT_EQ(registry.make("games/other/game"), nullptr);
  EXPECT_EQ(registry.make(""), nullptr);
  EXPECT_TRUE(registry.remove("games/test/game"));
  EXPECT_FALSE(registry.has("games/test/game"));
}

}  // namespace
}  // namespace qv
