// The skeleton of the live checks in a tree of the test's own: check lines, the first failure in the verdict,
// the exit code, waits on timers that run while the tree is paused, the wall-clock limit, and where the
// account's token may come from.
#include "shell/live_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/scene_tree.h"
#include "engine/os/args.h"
#include "engine/os/env.h"

namespace qavrin {
namespace {

// A check whose whole run is the test's coroutine.
class ScriptedCheck : public LiveCheck {
 public:
  using Script = std::function<qv::Task<>(ScriptedCheck&)>;
  ScriptedCheck(Script script, double limit_s = 60.0)
      : LiveCheck(1.0, limit_s, 0.0), _script(std::move(script)) {}

  using LiveCheck::_check;
  using LiveCheck::_end;
  using LiveCheck::_until;

 protected:
  qv::Task<> _run() override { return _script(*this); }

 private:
  Script _script;
};

struct Ran {
  std::vector<std::string> lines;
  int exit_code = -1;
};

// Runs the check in a tree until it quits (stepping 0.1 s frames, paused or not; with a wall-clock limit of
// its own, frames of real time) and splits what it printed.
Ran run_check(ScriptedCheck::Script script, bool paused = false, double limit_s = 60.0) {
  qv::SceneTree tree;
  tree.set_paused(paused);
  testing::internal::CaptureStdout();
  tree.root()->add_child(std::make_unique<ScriptedCheck>(std::move(script), limit_s));
  if (limit_s < 60.0) {
    tree.run_until_realtime([&] { return tree.is_quitting(); }, 30.0);
  } else {
    tree.run_until([&] { return tree.is_quitting(); }, 600.0, 0.1);
  }
  std::stringstream out(testing::internal::GetCapturedStdout());
  Ran ran;
  for (std::string line; std::getline(out, line);)
    ran.lines.push_back(line);
  ran.exit_code = tree.is_quitting() ? tree.exit_code() : -1;
  return ran;
}

TEST(LiveCheckTest, TheVerdictCarriesTheFirstFailureAndTheExitCodeFollowsIt) {
  struct Case {
    std::vector<bool> checks;
    std::vector<std::string> lines;
    int exit_code;
  };
  const Case cases[] = {
      {{true, true}, {"[live] ok c0", "[live] ok c1", "LIVETEST PASS"}, 0},
      {{true, false, false}, {"[live] ok c0", "[live] FAIL c1", "[live] FAIL c2", "LIVETEST FAIL: c1"}, 1},
  };
  for (const Case& c : cases) {
    Ran ran = run_check([&c](ScriptedCheck& check) -> qv::Task<> {
      for (std::size_t i = 0; i < c.checks.size(); ++i)
        check._check(c.checks[i], "c" + std::to_string(i));
      co_await check._end();
      co_await check._end();  // a second end prints nothing more
    });
    EXPECT_EQ(ran.lines, c.lines);
    EXPECT_EQ(ran.exit_code, c.exit_code);
  }
}

TEST(LiveCheckTest, AWaitPollsOnTimersThatRunWhileTheTreeIsPaused) {
  std::vector<std::string> seen;
  Ran ran = run_check(
      [&](ScriptedCheck& check) -> qv::Task<> {
        int asked = 0;
        const bool at_once = co_await check._until([&] { return ++asked > 0; }, 5.0);
        seen.push_back(std::to_string(at_once) + " after " + std::to_string(asked));
        // True only at the last evaluation, after the three polls of a 0.3 s budget.
        asked = 0;
        const bool at_last = co_await check._until([&] { return ++asked == 4; }, 0.3);
        seen.push_back(std::to_string(at_last) + " after " + std::to_string(asked));
        asked = 0;
        const bool never = co_await check._until([&] { return ++asked < 0; }, 0.3);
        seen.push_back(std::to_string(never) + " after " + std::to_string(asked));
        co_await check._end();
      },
      /*paused=*/true);
  EXPECT_EQ(seen, (std::vector<std::string>{"1 after 1", "1 after 4", "0 after 4"}));
  EXPECT_EQ(ran.exit_code, 0);
}

TEST(LiveCheckTest, ARunPastItsWallClockLimitEndsWithItsFailVerdict) {
  Ran ran = run_check(
      [](ScriptedCheck& check) -> qv::Task<> {
        check._check(true, "started");
        co_await check._until([] { return false; }, 1e6);
        check._check(true, "never reached");
      },
      false, /*limit_s=*/0.05);
  ASSERT_FALSE(ran.lines.empty());
  EXPECT_EQ(ran.lines.front(), "[live] ok started");
  EXPECT_TRUE(ran.lines.back().starts_with("LIVETEST FAIL: הבדיקה לא הסתיימה בזמן")) << ran.lines.back();
  EXPECT_EQ(ran.exit_code, 1);
}

TEST(LiveCheckTest, TheTokenComesFromTheEnvironmentOrAFileOnlyItsOwnerReads) {
  const std::filesystem::path dir = testing::TempDir() + "live_check_token";
  std::filesystem::create_directories(dir);
  const std::string file = (dir / "tok").string();
  struct Case {
    std::string env;
    int mode;  // of the file; 0: no file argument
    std::string token;
  };
  const Case cases[] = {
      {"from-env", 0, "from-env"},
      {"", 0600, "from-file"},
      {"", 0644, ""},
      {"", 0, ""},
  };
  for (const Case& c : cases) {
    std::ofstream(file, std::ios::trunc) << "from-file\n";
    ::chmod(file.c_str(), c.mode ? c.mode : 0600);
    if (c.env.empty()) {
      qv::os::unset_env(LiveCheck::TOKEN_ENV);
    } else {
      qv::os::set_env(LiveCheck::TOKEN_ENV, c.env);
    }
    std::vector<std::string> args = {"qavrin", "--friendslive"};
    if (c.mode) args.push_back("--tok-file=" + file);
    std::vector<char*> argv;
    for (std::string& a : args)
      argv.push_back(a.data());
    qv::os::set_user_args(qv::os::Args::parse(static_cast<int>(argv.size()), argv.data()));
    std::string why;
    EXPECT_EQ(LiveCheck::token(&why), c.token) << c.env << " " << c.mode;
    EXPECT_EQ(why.empty(), !c.token.empty()) << why;
  }
  qv::os::unset_env(LiveCheck::TOKEN_ENV);
  qv::os::set_user_args({});
}

}  // namespace
}  // namespace qavrin
