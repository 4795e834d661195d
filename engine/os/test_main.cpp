// The main of every test executable: one fresh user-data folder per test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "engine/os/test_home.h"

namespace {

class FreshHomePerTest : public testing::EmptyTestEventListener {
 public:
  void OnTestStart(const testing::TestInfo&) override { _home = std::make_unique<qv::os::TestHome>(); }
  void OnTestEnd(const testing::TestInfo&) override { _home.reset(); }

 private:
  std::unique_ptr<qv::os::TestHome> _home;
};

}  // namespace

int main(int argc, char** argv) {
  // Tests render offscreen and play into the dummy audio driver unless the caller chose otherwise.
  ::setenv("SDL_VIDEODRIVER", "offscreen", 0);
  ::setenv("SDL_AUDIODRIVER", "dummy", 0);
  ::setenv("QV_SOURCE_DIR", QV_TEST_SOURCE_DIR, 0);
  ::setenv("QV_BUILD_DIR", QV_TEST_BUILD_DIR, 0);
  testing::InitGoogleTest(&argc, argv);
  testing::UnitTest::GetInstance()->listeners().Append(new FreshHomePerTest);
  return RUN_ALL_TESTS();
}
