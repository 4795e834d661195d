// The app itself, as a user starts it: offscreen, against the local server, with an empty user-data folder.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/app_options.h"
#include "engine/core/frame_limiter.h"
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
  // Seeing this line first means main() has long since installed its signal handlers, so the 0
  // below comes from the tree quitting after App::request_stop(), not from the default action of
  // the signal.
  EXPECT_TRUE((*app)->wait_for_line("[boot] חבילות שהוחלו: 3 [kit, lava, start]", 20s));
  EXPECT_EQ((*app)->stop(), 0);
}

TEST(App, QuitAfterEndsTheRunByItselfOnceTheHomeScreenIsDrawn) {
  auto server = ServerProcess::start();
  ASSERT_TRUE(server) << server.error().message;
  auto app = ChildProcess::start({QAVRIN_APP_PATH, "--base=" + (*server)->base_url(), "--quit-after=0"},
                                 {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy"});
  ASSERT_TRUE(app) << app.error().message;
  // No signal is sent here: the exit comes from App::_quit_when_due(), which waits until Boot has
  // its shell. With S = 0 the elapsed time is never below the limit, so the first frame that finds
  // the shell also quits.
  EXPECT_EQ((*app)->wait_exit(30s), 0);
  EXPECT_TRUE((*app)->wait_for_line("[boot]", 1s)) << "it quit only after the packs were mounted";
}

TEST(App, HelpPrintsEveryDeclaredOptionAndExits) {
  // Needs neither a server nor the SDL drivers, because main() returns before it makes an App.
  auto app = ChildProcess::start({QAVRIN_APP_PATH, "--help"});
  ASSERT_TRUE(app) << app.error().message;
  EXPECT_EQ((*app)->wait_exit(10s), 0);
  std::string printed;
  for (const auto& line : (*app)->output_lines())
    printed += line + "\n";
  EXPECT_EQ(printed, qavrin::app_options().usage(qavrin::USAGE_HEAD));
  // The comparison above takes both texts from app_options(), so it would still hold if a module's
  // options were dropped. These two names, declared by a module and not by app_options() itself,
  // catch that.
  EXPECT_NE(printed.find("--base=URL"), std::string::npos);
  EXPECT_NE(printed.find("--game=ID"), std::string::npos);
}

TEST(App, ArgumentsItDoesNotReadStopItWithCode2BeforeItStarts) {
  // One case for each way to go wrong: a misspelt name, a bad value, a missing value, a bare word,
  // and a wrongly capitalised name after a valid option, which shows that one good argument does
  // not excuse the next.
  const std::vector<std::string> cases[] = {{"--bsae=http://127.0.0.1:1"},
                                            {"--base=notaurl"},
                                            {"--game"},
                                            {"lava"},
                                            {"--game=lava", "--Base=http://h"},
                                            {"--fps=0"},
                                            {"--fps=sixty"},
                                            {"--quit-after"},
                                            {"--quit-after=soon"},
                                            {"--quit-after=-1"},
                                            {"--quit-after=2s"}};
  for (const auto& args : cases) {
    // Names the first argument only, so the two-argument case is reported as --game=lava.
    SCOPED_TRACE(args.front());
    std::vector<std::string> argv = {QAVRIN_APP_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    auto app = ChildProcess::start(argv, {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy"});
    ASSERT_TRUE(app) << app.error().message;
    EXPECT_EQ((*app)->wait_exit(10s), 2);
    EXPECT_TRUE((*app)->output_lines().empty()) << "the error and the usage go to standard error only";
  }
}

TEST(App, FrameLimitIsAWholeNumberInItsRange) {
  // 1 and 1000 are the ends of the range and 0 and 1001 lie just outside it, so a change to
  // MIN_FPS or MAX_FPS must be made here too.
  const std::pair<std::string_view, std::optional<int>> cases[] = {
      {"60", 60},
      {"1", 1},
      {"1000", 1000},
      {"0", std::nullopt},
      {"1001", std::nullopt},
      {"-5", std::nullopt},
      {"60.5", std::nullopt},
      {" 60", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, fps] : cases)
    EXPECT_EQ(qavrin::parse_frame_limit(text), fps) << text;
  EXPECT_EQ(qavrin::frame_limit(qv::os::Args::parse(std::vector<std::string>{"--fps=30"})), 30);
  // Empty Args stand for a command line without --fps.
  EXPECT_EQ(qavrin::frame_limit({}), qv::FrameLimiter::DEFAULT_FPS);
}

}  // namespace
