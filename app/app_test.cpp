// The app itself, as a user starts it: offscreen, against the local server, with an empty user-data folder.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "server/testing/child_process.h"
#include "server/testing/server_process.h"

namespace {

using namespace std::chrono_literals;
using qavrin::server::testing::ChildProcess;
using qavrin::server::testing::ServerProcess;

TEST(App, StartsMountsThePacksAndQuitsCleanlyOnSigterm) {
  auto server = ServerProcess::start();
  ASSERT_TRUE(server) << server.error().message;
  auto app = ChildProcess::start({QAVRIN_APP_PATH, "--base=" + (*server)->base_url()},
                                 {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy"});
  ASSERT_TRUE(app) << app.error().message;
  EXPECT_TRUE((*app)->wait_for_line("[boot] חבילות שהוחלו: 3 [kit, lava, start]", 20s));
  EXPECT_EQ((*app)->stop(), 0);
}

TEST(App, HelpPrintsTheOptionsAndExits) {
  auto app = ChildProcess::start({QAVRIN_APP_PATH, "--help"});
  ASSERT_TRUE(app) << app.error().message;
  EXPECT_EQ((*app)->wait_exit(10s), 0);
  EXPECT_TRUE((*app)->wait_for_line("--base=URL", 1s));
}

}  // namespace
