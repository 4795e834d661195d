// The picture modes of the app itself, run as a user runs them: offscreen, against the local server, each
// picture written below the build folder ("pictures/") where it can be looked at.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/io/files.h"
#include "server/testing/child_process.h"
#include "server/testing/server_process.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qavrin::server::testing::ChildProcess;
using qavrin::server::testing::ServerProcess;

// SDL's offscreen and dummy drivers let the app run on a machine with no display or sound device.
const std::vector<std::string> ENV = {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy"};

// Any picture an earlier run left under this name is deleted first, so a file found there
// afterwards was written by the current run. Without QV_BUILD_DIR the folder is made below the
// working directory.
fs::path picture_path(const std::string& name) {
  const char* build = std::getenv("QV_BUILD_DIR");
  fs::path folder = fs::path(build ? build : ".") / "pictures";
  fs::create_directories(folder);
  fs::remove(folder / name);
  return folder / name;
}

// Width and height from a PNG's header; zeros when it is none.
std::pair<uint32_t, uint32_t> png_size(const fs::path& path) {
  const std::string bytes = qv::io::read_file(path).value_or("");
  // 24 bytes reach just past the height: 8 of signature, 4 of chunk length, 4 of chunk type, then
  // width at 16 and height at 20. An unreadable file counts as empty and ends here too.
  if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0) return {0, 0};
  auto be32 = [&](size_t at) {
    // PNG stores numbers high byte first: 00 00 02 D0 gives 2 * 256 + 208 = 720. The cast to
    // uint8_t comes first because a signed char D0 would widen to FFFFFFD0 and spoil the upper
    // bytes.
    return uint32_t(uint8_t(bytes[at])) << 24 | uint32_t(uint8_t(bytes[at + 1])) << 16 |
           uint32_t(uint8_t(bytes[at + 2])) << 8 | uint32_t(uint8_t(bytes[at + 3]));
  };
  return {be32(16), be32(20)};
}

// Gives the app's exit code. A failed start is reported here and returns nullopt, which equals no
// int, so the caller's EXPECT_EQ fails as well.
std::optional<int> run_app(std::vector<std::string> args) {
  args.insert(args.begin(), QAVRIN_APP_PATH);
  auto app = ChildProcess::start(std::move(args), ENV);
  if (!app) {
    ADD_FAILURE() << app.error().message;
    return std::nullopt;
  }
  return (*app)->wait_exit(120s);
}

TEST(PictureModes, EachWritesItsPictureAndQuitsWithZero) {
  auto server = ServerProcess::start();
  ASSERT_TRUE(server) << server.error().message;
  const std::string base = "--base=" + (*server)->base_url();
  const struct {
    const char* file;
    std::vector<std::string> args;
  } cases[] = {
      {"shellshot.png", {"--shellshot="}},
      {"shellshot_login.png", {"--shellshot=", "--shellshot-login"}},
      {"shellshot_chip.png", {"--shellshot=", "--shellshot-chip"}},
      {"lobbydemo.png", {"--shellshot=", "--lobbydemo"}},
      {"avatarshot_hair.png", {"--avatarshot="}},
      {"avatarshot_skin.png", {"--avatarshot=", "--avatartab=skin"}},
      {"avatarshot_clothes.png", {"--avatarshot=", "--avatartab=clothes"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const fs::path path = picture_path(c.file);
    std::vector<std::string> args = c.args;
    // The path is glued onto the first argument, so each row must begin with the option that ends
    // in "=".
    args[0] += path.string();
    args.push_back(base);
    EXPECT_EQ(run_app(args), 0);
    EXPECT_EQ(png_size(path), (std::pair<uint32_t, uint32_t>{720, 1280}));
  }
}

TEST(PictureModes, APictureThatCannotBeWrittenEndsWithOne) {
  auto server = ServerProcess::start();
  ASSERT_TRUE(server) << server.error().message;
  const fs::path file = picture_path("not_a_folder");
  // A plain file stands where the pictures' folder would have to be, so nothing can be created
  // below it.
  ASSERT_TRUE(qv::io::write_file_atomic(file, "x"));
  EXPECT_EQ(run_app({"--base=" + (*server)->base_url(), "--shellshot=" + (file / "x.png").string()}), 1);
  EXPECT_EQ(run_app({"--base=" + (*server)->base_url(), "--avatarshot=" + (file / "x.png").string()}), 1);
}

TEST(PictureModes, AShellPictureEndsTheRunBeforeAnyCheckStarts) {
  auto server = ServerProcess::start();
  ASSERT_TRUE(server) << server.error().message;
  const fs::path path = picture_path("shellshot_before_check.png");
  // Started directly because run_app returns only the exit code, and the output lines are needed
  // below.
  auto app = ChildProcess::start(
      {QAVRIN_APP_PATH, "--base=" + (*server)->base_url(), "--shellshot=" + path.string(), "--shelltest"},
      ENV);
  ASSERT_TRUE(app) << app.error().message;
  EXPECT_EQ((*app)->wait_exit(120s), 0);
  EXPECT_TRUE(fs::exists(path));
  // Not one check ran: no check line and no verdict.
  for (const std::string& line : (*app)->output_lines())
    EXPECT_EQ(line.find("shelltest]"), std::string::npos) << line;
}

}  // namespace
