// The avatar editor's picture with the doll in its preview: the app on its built-in web origin, served by the
// local server with the build's content host, as scripts/run starts it. Only one test at a time may hold the
// built-in origin's port.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/io/files.h"
#include "server/testing/child_process.h"
#include "server/testing/server_process.h"
#include "shell/config.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qavrin::server::testing::ChildProcess;
using qavrin::server::testing::ServerProcess;

TEST(AvatarPicture, ShowsTheDollBuiltFromTheContentHost) {
  const int port = qavrin::server::testing::port_of(qavrin::Config::BASE);
  ASSERT_GT(port, 0) << qavrin::Config::BASE;
  auto server = ServerProcess::start(
      {}, {"--port=" + std::to_string(port), std::string("--cdn=") + QV_CDN_DIR}, ServerProcess::Mode::App);
  ASSERT_TRUE(server) << server.error().message;
  ASSERT_EQ((*server)->port(), port);

  const char* build = std::getenv("QV_BUILD_DIR");
  const fs::path folder = fs::path(build ? build : ".") / "pictures";
  fs::create_directories(folder);
  for (const char* tab : {"hair", "skin", "clothes"}) {
    SCOPED_TRACE(tab);
    const fs::path path = folder / (std::string("avatarshot_doll_") + tab + ".png");
    fs::remove(path);
    auto app = ChildProcess::start(
        {QAVRIN_APP_PATH, "--avatarshot=" + path.string(), std::string("--avatartab=") + tab},
        {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy"});
    ASSERT_TRUE(app) << app.error().message;
    EXPECT_EQ((*app)->wait_exit(150s), 0);
    EXPECT_TRUE(fs::exists(path));
    for (const std::string& line : (*app)->output_lines()) {
      EXPECT_EQ(line.find("לא הצלחנו לטעון"), std::string::npos) << line;
    }
  }
}

}  // namespace
