// The doll run mode of the app itself, offscreen, on its built-in web origin, where the local server hands it
// the build's content host; judged by its verdict line, its exit code and the picture it leaves.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/render/image.h"
#include "server/testing/child_process.h"
#include "server/testing/server_process.h"
#include "shell/config.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qavrin::server::testing::ChildProcess;
using qavrin::server::testing::ServerProcess;

bool has_prefix(const std::vector<std::string>& lines, std::string_view prefix) {
  for (const std::string& line : lines) {
    if (line.starts_with(prefix)) return true;
  }
  return false;
}

TEST(DollCheck, BuildsJudgesAndPicturesTheDollFromTheContentHost) {
  const int port = qavrin::server::testing::port_of(qavrin::Config::BASE);
  ASSERT_GT(port, 0) << qavrin::Config::BASE;
  auto server = ServerProcess::start(
      {}, {"--port=" + std::to_string(port), std::string("--cdn=") + QV_CDN_DIR}, ServerProcess::Mode::App);
  ASSERT_TRUE(server) << server.error().message;

  const char* build = std::getenv("QV_BUILD_DIR");
  const fs::path folder = fs::path(build ? build : ".") / "pictures";
  fs::create_directories(folder);
  const struct {
    const char* name;
    std::vector<std::string> options;  // after the mode's own argument
    bool picture;
    std::string verdict;
  } cases[] = {
      {"dolltest_default", {}, true, "DOLLTEST PASS"},
      {"dolltest_walk",
       {"--doll-anim=walk", "--doll-items=hero,shoes", "--doll-hair=ponytail"},
       true,
       "DOLLTEST PASS"},
      {"dolltest_bare", {"--doll-items=", "--doll-hair="}, true, "DOLLTEST PASS"},
      // A clip the clip set lacks leaves the arm at rest: the picture is still saved.
      {"dolltest_still",
       {"--doll-anim=nosuchclip"},
       true,
       "DOLLTEST FAIL: הקליפ לא זז: נתיבי הקליפים לא תואמים לשלד"},
      {"dolltest_build_only", {}, false, "DOLLTEST PASS"},
      {"dolltest_missing", {"--doll-items=tee,nosuchitem"}, false, "DOLLTEST FAIL: נכס נכשל: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = folder / (std::string(c.name) + ".png");
    fs::remove(path);
    std::vector<std::string> args = {QAVRIN_APP_PATH,
                                     c.picture ? "--dolltest=" + path.string() : "--dolltest"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    auto app = ChildProcess::start(args, {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy"});
    ASSERT_TRUE(app) << app.error().message;
    const std::optional<int> code = (*app)->wait_exit(200s);
    const bool pass = c.verdict == "DOLLTEST PASS";
    EXPECT_EQ(code, pass ? 0 : 1);
    std::vector<std::string> lines = (*app)->output_lines();
    // The verdict is the mode's last line; the app's own closing count may follow it.
    std::string verdict;
    for (const std::string& line : lines) {
      if (line.starts_with("DOLLTEST")) {
        EXPECT_TRUE(verdict.empty()) << "a second verdict: " << line;
        verdict = line;
      }
    }
    EXPECT_TRUE(verdict.starts_with(c.verdict)) << verdict;
    EXPECT_TRUE(has_prefix(lines, "[dolltest] בנייה "));
    EXPECT_EQ(has_prefix(lines, "[dolltest] זווית הזרוע מהמנוחה אחרי הקליפ: "), c.picture);
    EXPECT_EQ(fs::exists(path), c.picture);
    if (c.picture) {
      auto picture = qv::render::load_image(path);
      ASSERT_TRUE(picture) << picture.error().message;
      EXPECT_EQ(picture->width, 720);
      EXPECT_EQ(picture->height, 1280);
      // The backdrop fills the corners; the doll stands in the middle, not in the backdrop's colour.
      auto is_backdrop = [&](int x, int y) {
        const uint8_t* p = &picture->pixels[(size_t(y) * picture->width + x) * 4];
        return std::abs(p[0] - 0x6a) <= 2 && std::abs(p[1] - 0x5a) <= 2 && std::abs(p[2] - 0x8a) <= 2;
      };
      EXPECT_TRUE(is_backdrop(4, 4));
      EXPECT_TRUE(is_backdrop(picture->width - 5, picture->height - 5));
      EXPECT_FALSE(is_backdrop(picture->width / 2, picture->height / 2));
    }
  }
}

}  // namespace
