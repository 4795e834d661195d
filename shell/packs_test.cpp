#include "shell/packs.h"
#include <gtest/gtest.h>
namespace qavrin {
namespace {
TEST(Packs, MountOrderPutsKitFirst) {
  EXPECT_EQ(Packs::mount_order({"lava", "start", "kit", "abc"}),
            (std::vector<std::string>{"kit", "abc", "lava", "start"}));
}
}  // namespace
}  // namespace qavrin
