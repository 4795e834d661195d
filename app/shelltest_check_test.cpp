// The shell's self-check as CI runs it: the app itself with "--shelltest" against the test server, judged by
// its verdict line and exit code. The screenshots it writes land in <build>/pictures/shelltest/.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/io/config_file.h"
#include "engine/io/files.h"
#include "engine/io/user_data.h"
#include "server/testing/child_process.h"
#include "server/testing/server_process.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qavrin::server::testing::ChildProcess;
using qavrin::server::testing::ServerProcess;

// An emptied folder under <build>/pictures/.
fs::path shots_folder(const std::string& name) {
  const char* build = std::getenv("QV_BUILD_DIR");
  const fs::path folder = fs::path(build ? build : ".") / "pictures" / name;
  // Emptied first, since a picture left by an earlier run would satisfy the exists checks of a run
  // that wrote none.
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

// What one run left behind. An empty exit_code equals neither 0 nor 1, so a run that gave no code
// fails either test's comparison.
struct AppRun {
  std::optional<int> exit_code;
  std::vector<std::string> lines;
};

AppRun run_shelltest(const ServerProcess& server, const fs::path& shots) {
  // SDL's offscreen and dummy drivers let the app run on a machine without a display or sound
  // device.
  std::vector<std::string> env = {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy",
                                  "SHELLTEST_SHOTS=" + shots.string()};
  auto app = ChildProcess::start({QAVRIN_APP_PATH, "--base=" + server.base_url(), "--shelltest"}, env);
  if (!app) {
    // ASSERT_* can't be used in a function that returns a value. The failure is recorded here, and
    // the empty run then stops the caller at its check for lines.
    ADD_FAILURE() << app.error().message;
    return {};
  }
  AppRun run;
  // The wait comes before the output is read, so that the verdict, printed at the end, is among
  // the lines.
  run.exit_code = (*app)->wait_exit(280s);
  run.lines = (*app)->output_lines();
  return run;
}

// Matches `text` anywhere in a line and by case: "SHELLTEST" doesn't pick up the "[shelltest]"
// check lines.
std::vector<std::string> lines_with(const std::vector<std::string>& lines, const std::string& text) {
  std::vector<std::string> out;
  for (const std::string& line : lines) {
    if (line.find(text) != std::string::npos) out.push_back(line);
  }
  return out;
}

// The mode's verdict: its last line, after which the mode prints nothing (the app may log its own summary).
std::string verdict(const std::vector<std::string>& lines) {
  std::string found;
  for (const std::string& line : lines) {
    // rfind from position 0 is a starts-with test. A later verdict replaces an earlier one, so a
    // repeated verdict shows only in the caller's count.
    if (line.rfind("SHELLTEST ", 0) == 0) found = line;
    // The returned sentence equals no expected verdict, so the caller's comparison fails and
    // prints the stray line.
    if (line.rfind("[shelltest]", 0) == 0 && !found.empty()) return "a check line after the verdict: " + line;
  }
  return found;
}

TEST(Shelltest, PassesAgainstTheTestServerAndWritesItsScreenshots) {
  auto server = ServerProcess::start();
  ASSERT_TRUE(server) << server.error().message;
  const fs::path shots = shots_folder("shelltest");
  const AppRun run = run_shelltest(**server, shots);
  ASSERT_FALSE(run.lines.empty());
  EXPECT_EQ(verdict(run.lines), "SHELLTEST PASS");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(lines_with(run.lines, "[shelltest] FAIL"), std::vector<std::string>{});
  EXPECT_EQ(lines_with(run.lines, "SHELLTEST").size(), 1u) << "one verdict line";
  // A pass that ran few checks isn't enough: 100 ok lines still fail, 101 do.
  EXPECT_GT(lines_with(run.lines, "[shelltest] ok   ").size(), 100u);
  for (const char* name : {"usermenu_main", "usermenu_code", "settings", "newuser_card", "friends-list",
                           "friend-dialog", "clan-home", "groups-list", "groups-join"})
    EXPECT_TRUE(fs::exists(shots / (std::string(name) + ".png"))) << name;
}

TEST(Shelltest, AStoredAccountFailsTheFirstCheckAndTheRunStillEnds) {
  // The account must be on disk before the app starts, because the check expected to fail is the
  // one for starting without an account.
  qv::io::ConfigFile file;
  file.set_value("acct", "pid", "k7q2m9x0ab");
  file.set_value("acct", "tok", "t0k3n-for-tests-only-0123456789");
  ASSERT_TRUE(qv::io::make_folders(qv::io::user_path("")));
  ASSERT_TRUE(file.save(qv::io::user_path("session.cfg"), 0600).has_value());
  auto server = ServerProcess::start();
  ASSERT_TRUE(server) << server.error().message;
  const AppRun run = run_shelltest(**server, shots_folder("shelltest-stored-account"));
  ASSERT_FALSE(run.lines.empty());
  EXPECT_EQ(verdict(run.lines), "SHELLTEST FAIL: מתחילים בלי חשבון");
  // Code 1, not an empty one, shows that the app ended by itself within the wait.
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(lines_with(run.lines, "[shelltest] FAIL מתחילים בלי חשבון").size(), 1u);
}

}  // namespace
