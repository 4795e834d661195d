/*
 * Checks the folder lookup by redirecting environment variables for the length of a scope.
 */
#include "engine/io/user_data.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/os/env.h"
#include "engine/os/test_home.h"

namespace qv::io {
namespace {

namespace fs = std::filesystem;

TEST(UserData, FollowsXdgDataHomeOnEveryCall) {
  os::TestHome first;
  EXPECT_EQ(user_data_dir(), first.path() / "qavrin");
  EXPECT_TRUE(fs::is_directory(first.path() / "qavrin")) << "created on demand";
  EXPECT_EQ(user_path("session.cfg"), first.path() / "qavrin" / "session.cfg");

  // The first home is still in scope, so a folder remembered from the earlier call would fail
  // here.
  os::TestHome second;
  EXPECT_EQ(user_data_dir(), second.path() / "qavrin");
}

TEST(UserData, FallsBackToTheHomeFolder) {
  os::TestHome home;
  os::ScopedEnv fake_home("HOME", home.path().string());
  // Unset, empty and relative values must each be passed over in favour of HOME.
  for (auto xdg : {std::optional<std::string_view>(), std::optional<std::string_view>(""),
                   std::optional<std::string_view>("relative/data")}) {
    os::ScopedEnv data_home("XDG_DATA_HOME", xdg);
    EXPECT_EQ(user_data_dir(), home.path() / ".local" / "share" / "qavrin") << xdg.value_or("(unset)");
  }
}

}  // namespace
}  // namespace qv::io
