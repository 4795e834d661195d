// The main of every test executable: one fresh user-data folder per test.
#include <gtest/gtest.h>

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
  testing::InitGoogleTest(&argc, argv);
  testing::UnitTest::GetInstance()->listeners().Append(new FreshHomePerTest);
  return RUN_ALL_TESTS();
}
