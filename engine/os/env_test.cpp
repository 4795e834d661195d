/*
 * Checks that unset and empty stay distinct, and that nested guards each restore the state they
 * found.
 */
#include "engine/os/env.h"

#include <gtest/gtest.h>

namespace qv::os {
namespace {

constexpr const char* NAME = "QV_ENV_TEST_VALUE";

TEST(Env, TellsUnsetFromEmpty) {
  unset_env(NAME);
  EXPECT_EQ(env(NAME), std::nullopt);
  set_env(NAME, "");
  EXPECT_EQ(env(NAME), "");
  set_env(NAME, "שלום=1");
  EXPECT_EQ(env(NAME), "שלום=1");
  unset_env(NAME);
  EXPECT_EQ(env(NAME), std::nullopt);
}

TEST(Env, ScopedEnvRestoresTheOldState) {
  unset_env(NAME);
  {
    ScopedEnv outer(NAME, "outer");
    {
      // Unsetting inside a set scope shows that the inner guard brings back "outer".
      ScopedEnv inner(NAME, std::nullopt);
      EXPECT_EQ(env(NAME), std::nullopt);
    }
    EXPECT_EQ(env(NAME), "outer");
  }
  EXPECT_EQ(env(NAME), std::nullopt);
}

}  // namespace
}  // namespace qv::os
