/*
 * Checks the built-in tags, overrides and nested guards on a desktop build. Overrides are
 * process-wide, so tests clear them to stay independent.
 */
#include "engine/os/features.h"

#include <gtest/gtest.h>

namespace qv::os {
namespace {

TEST(Features, ThisBuildIsDesktop) {
  // Drops anything an earlier test may have left set.
  clear_feature_overrides();
  EXPECT_TRUE(has_feature("desktop"));
  EXPECT_FALSE(has_feature("web"));
  EXPECT_FALSE(has_feature("mobile"));
  EXPECT_FALSE(has_feature("no-such-tag"));
}

TEST(Features, OverridesWinUntilCleared) {
  set_feature_override("mobile", true);
  set_feature_override("desktop", false);
  EXPECT_TRUE(has_feature("mobile"));
  EXPECT_FALSE(has_feature("desktop"));
  clear_feature_override("desktop");
  // Clearing one tag uncovers the build's answer and leaves "mobile" overridden.
  EXPECT_TRUE(has_feature("desktop"));
  clear_feature_overrides();
  EXPECT_FALSE(has_feature("mobile"));
}

TEST(Features, ScopedFeatureRestoresAnOlderOverride) {
  set_feature_override("web", true);
  {
    ScopedFeature off("web", false);
    EXPECT_FALSE(has_feature("web"));
    {
      ScopedFeature mobile("mobile", true);
      EXPECT_TRUE(has_feature("mobile"));
    }
    EXPECT_FALSE(has_feature("mobile"));
  }
  // The guard restores the older override of true, not the build's false.
  EXPECT_TRUE(has_feature("web"));
  clear_feature_overrides();
  EXPECT_FALSE(has_feature("web"));
}

}  // namespace
}  // namespace qv::os
