// The island's boot against a content host that never sends a file: the test server serves the build's
// head and manifests, but every file URL leads to its stall route. Each fetch ends at the live client's own
// time limit, each live piece falls back to the pack, and the boot returns a world within the sum of its
// waits, counted on the tree's clock.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "engine/core/scene_tree.h"
#include "engine/io/app_files.h"
#include "engine/io/file_source.h"
#include "kit/doll/doll_rig.h"
#include "kit/live.h"
#include "kit/test_island.h"
#include "kit/test_live_server.h"
#include "worlds/start/start.h"

namespace qavrin {
namespace {

using namespace std::chrono_literals;

class StartStalled : public LiveServerTest {
 protected:
  // The head and the manifests come from the build's tree; every file URL leads to the stall route.
  StartStalled() : LiveServerTest("/__stall") {}

  void SetUp() override {
    LiveServerTest::SetUp();
    if (HasFatalFailure()) return;
    auto pack = std::make_shared<qv::io::MemorySource>();
    pack->add(std::string(Start::STYLE_FILE), R"({"sea": {"v": 1}, "sand": {"tileM": 3}})");
    pack->add(std::string(Start::LAYOUT_FILE), R"({"edge": 40})");
    pack->add(std::string(Start::FALLBACK_FILE), test_island::make_island(65, 64).bytes());
    qv::io::app_files().mount(pack, "start-stalled");
  }
  void TearDown() override {
    qv::io::app_files().unmount("start-stalled");
    LiveServerTest::TearDown();
  }
};

TEST_F(StartStalled, EveryFetchEndsAtItsLimitAndTheBootFallsBack) {
  auto* live = tree.root()->add_child(std::make_unique<Live>());
  auto* start = tree.root()->add_child(std::make_unique<Start>());
  qv::Task<qv::Node*> boot = start->boot(live);
  // Frames of 0.05 s of tree time, with the real time it takes the answers that do come to arrive.
  const double began = tree.real_time();
  while (!boot.is_done() && tree.real_time() - began < 900) {
    tree.step(0.05);
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_TRUE(boot.is_done());
  const double took = tree.real_time() - began;
  ASSERT_TRUE(live->available()) << "the head and the manifest came";
  World* world = start->world();
  ASSERT_NE(world, nullptr);
  EXPECT_EQ(world->field()->n(), 65) << "the pack's terrain";
  EXPECT_NE(start->tag_detail().find("הורדה נכשלה"), std::string::npos) << start->tag_detail();
  EXPECT_FALSE(world->def().sand.albedo);
  ASSERT_NE(world->doll_rig(), nullptr);
  EXPECT_FALSE(world->doll_rig()->ok());
  EXPECT_NE(world->doll_rig()->stub(), nullptr) << "the placeholder doll";
  // The terrain, the sea and the first sand texture each wait one file limit; the doll's build waits at most
  // one more, for the body it cannot have.
  EXPECT_LE(took, 4 * Live::FILE_TIMEOUT_S + 5) << start->timings().dump();
  EXPECT_GE(took, 3 * Live::FILE_TIMEOUT_S) << start->timings().dump();
}

}  // namespace
}  // namespace qavrin
