// Start-up against the real local server and the build's packs, with an empty user-data folder.
#include "shell/boot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/io/app_files.h"
#include "engine/os/args.h"
#include "server/testing/server_process.h"
#include "shell/packs.h"
#include "shell/shell.h"

namespace qavrin {
namespace {

// Each test has a server process of its own. start_app() may run several times in one test: the
// packs stored by one start stay for the next, while the mounts are undone in between.
class BootTest : public testing::Test {
 protected:
  void SetUp() override {
    auto started = server::testing::ServerProcess::start();
    ASSERT_TRUE(started) << started.error().message;
    server = std::move(*started);
  }
  // The arguments and the mounted packs belong to the whole process, so they are cleared here to
  // keep them out of the next test.
  void TearDown() override {
    qv::os::set_user_args({});
    for (const auto& id : qv::io::app_files().mounted_ids())
      qv::io::app_files().unmount(id);
  }

  struct Start {
    std::vector<std::string> lines;
    bool shell_made = false;
    double seconds = 0;
    std::vector<std::string> paths;
  };
  // One start of the app in a tree of its own, until the Shell exists.
  Start start_app(const std::string& base) {
    // Drops what an earlier start in this process mounted, so the pack count in the log comes from
    // this start alone.
    for (const auto& id : qv::io::app_files().mounted_ids())
      qv::io::app_files().unmount(id);
    // Set before the scene is made, because Boot begins its work as soon as it is ready.
    qv::os::set_user_args(qv::os::Args::parse(std::vector<std::string>{"--base=" + base}));
    Start s;
    qv::LogCapture capture([&](qv::LogLevel, std::string_view tag, std::string_view text) {
      s.lines.push_back(qv::format_log_line(tag, text));
    });
    qv::SceneTree tree;
    tree.change_scene([] { return std::make_unique<Boot>(); });
    auto* boot = dynamic_cast<Boot*>(tree.current_scene());
    const auto t0 = std::chrono::steady_clock::now();
    // Runs the tree in real time for at most 30 s, well beyond the 4 s pre-boot limit; shell_made
    // stays false when no Shell appears.
    s.shell_made = tree.run_until_realtime([&] { return boot->shell() != nullptr; }, 30.0);
    s.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // Boot's own Net is looked for on purpose: its absence from the result shows that it was
    // removed. The paths found keep this order, which the expected list has to follow.
    for (const char* p : {"/root/Boot/Packs", "/root/Boot/Net", "/root/Boot/Shell/Net",
                          "/root/Boot/Shell/Session", "/root/Boot/Shell/Sfx"}) {
      if (tree.root()->get_node(p)) s.paths.push_back(p);
    }
    return s;
  }
  // Counts the lines since the server started, not since the last start, so a test compares the
  // totals before and after.
  int pack_downloads() const {
    auto lines = server->output_lines();
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
      return l.find("/api/app/packs/") != std::string::npos;
    }));
  }

  std::unique_ptr<server::testing::ServerProcess> server;
};

TEST_F(BootTest, FirstStartDownloadsAndMountsThePacksKitFirstAndSecondStartDownloadsNothing) {
  Start first = start_app(server->base_url());
  ASSERT_TRUE(first.shell_made);
  // The whole line is matched, so both the count and the mounting order, kit first, are checked.
  EXPECT_NE(std::find(first.lines.begin(), first.lines.end(), "[boot] חבילות שהוחלו: 3 [kit, lava, start]"),
            first.lines.end());
  EXPECT_EQ(first.paths, (std::vector<std::string>{"/root/Boot/Packs", "/root/Boot/Shell/Net",
                                                   "/root/Boot/Shell/Session", "/root/Boot/Shell/Sfx"}))
      << "Boot's own Net is gone once the Shell exists";
  const int downloads = pack_downloads();
  EXPECT_EQ(downloads, 3);

  Start second = start_app(server->base_url());
  ASSERT_TRUE(second.shell_made);
  EXPECT_NE(std::find(second.lines.begin(), second.lines.end(), "[boot] חבילות שהוחלו: 3 [kit, lava, start]"),
            second.lines.end());
  // The total is still 3: one download for each pack in the first start and none in the second.
  EXPECT_EQ(pack_downloads(), downloads) << "the stored packs are current";
}

TEST_F(BootTest, ServerDownBootGoesOnWithWhatIsStored) {
  // This start fills the store that the offline one depends on.
  ASSERT_TRUE(start_app(server->base_url()).shell_made);
  // Read while the server runs, so the second start aims at the same address after the stop.
  const std::string base = server->base_url();
  server->stop();
  Start offline = start_app(base);
  ASSERT_TRUE(offline.shell_made);
  // The pre-boot may use up its 4.0 s limit, which leaves half a second for mounting and making
  // the Shell.
  EXPECT_LT(offline.seconds, 4.5);
  EXPECT_NE(
      std::find(offline.lines.begin(), offline.lines.end(), "[boot] חבילות שהוחלו: 3 [kit, lava, start]"),
      offline.lines.end());
}

}  // namespace
}  // namespace qavrin
