// The island's developer harness as a developer runs it: the qavrin binary with --islanddev, offscreen, on
// the build's start pack with the network off, saving the main series' first picture.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/io/user_data.h"
#include "engine/render/image.h"
#include "server/testing/child_process.h"

namespace {

using namespace std::chrono_literals;
using qavrin::server::testing::ChildProcess;

int lines_with(const std::vector<std::string>& lines, std::string_view text) {
  int count = 0;
  for (const auto& line : lines)
    count += line.find(text) != std::string::npos;
  return count;
}

TEST(DevHarness, BootsReportsAndSavesOnlyTheMainPictureWithOnlyMain) {
  const std::filesystem::path home = qv::io::user_data_dir().parent_path();
  const std::filesystem::path shots = home / "shots";
  // --perf with --shots: the main series runs, not the performance run.
  auto app = ChildProcess::start(
      {QAVRIN_APP_PATH, "--islanddev", "--nonet", "--pack=" QV_PACKS_DIR "/start.pck",
       "--shots=" + shots.string(), "--only=main", "--perf", "--srgb"},
      {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy", "XDG_DATA_HOME=" + home.string()});
  ASSERT_TRUE(app) << app.error().message;
  ASSERT_EQ((*app)->wait_exit(120s), 0);
  const auto lines = (*app)->output_lines();
  std::string all;
  for (const auto& line : lines)
    all += line + "\n";
  SCOPED_TRACE(all);
  EXPECT_EQ(lines_with(lines, "[start] טעינה: {\"manifest_ms\":"), 1);
  EXPECT_EQ(lines_with(lines, " · תווית: "), 1);
  EXPECT_EQ(lines_with(lines, "[start] בובה:"), 0) << "the network is off: the placeholder doll";
  EXPECT_EQ(lines_with(lines, "[start] מרחק הים מההופעה: "), 1);
  EXPECT_EQ(lines_with(lines, "[start] הדמות: ("), 1);
  EXPECT_EQ(lines_with(lines, "[start] צילום " + (shots / "main.png").string() + " 1280x720"), 1);
  EXPECT_EQ(lines_with(lines, "[start] ביצועים: {\"fps\":"), 1);
  EXPECT_EQ(lines_with(lines, "[start] צילום "), 1);
  EXPECT_EQ(lines_with(lines, "פריימים ב-"), 0);
  auto picture = qv::render::load_image(shots / "main.png");
  ASSERT_TRUE(picture.has_value());
  EXPECT_EQ(picture->width, 1280);
  EXPECT_EQ(picture->height, 720);
  EXPECT_FALSE(std::filesystem::exists(shots / "prints.png"));
}

}  // namespace
