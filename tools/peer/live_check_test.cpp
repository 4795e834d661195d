// The app's live checks against the app's own server, each run by qavrin-peer as the README's hand run is:
// the driver opens the accounts, plays the other children and runs the app, whose verdict line and exit code
// it passes on. Each run gets a fresh server records folder and a fresh user-data folder for the app.
//
// This file builds two test programs: the checks on a free port, and (QV_LIVE_ON_ORIGIN) those that want
// the app's live content, which the app loads only from its built-in origin: their server takes that port
// and serves the build's content host, so they run one at a time.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "server/testing/child_process.h"
#include "server/testing/server_process.h"

namespace qavrin::peer {
namespace {

using namespace std::chrono_literals;
using server::testing::ChildProcess;
using server::testing::ServerProcess;
namespace fs = std::filesystem;

// The peer ends the app after its limit; a peer that has not ended a little later has hung.
constexpr auto PEER_GRACE = 40s;

struct Case {
  const char* mode;
  // The guest check wants a server on which a new guest may not open an account; its accounts are opened
  // before, on the same records, by a server that allows it.
  bool prepared;
  // The party check also checks that a remote child gets its real doll from the live content.
  bool on_origin;
  // The peer's limit for the app's run. The party check plays a whole level, about a minute and a half on a
  // quiet machine; on the software rasteriser of a busy one the game's clamped clock runs slower than real
  // time, so it gets room to spare.
  int limit_s;
};

constexpr Case CASES[] = {
    {"friendslive", false, false, 240},
    {"avatarlive", false, false, 240},
    {"guestlive", true, false, 240},
    {"partylive", false, true, 420},
};

// The test's name carries the parameter's printed form: the mode, not the bytes of the case.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.mode;
}

// The cases of this test program.
std::vector<Case> cases_here() {
  std::vector<Case> here;
  for (const Case& c : CASES)
    if (c.on_origin == static_cast<bool>(QV_LIVE_ON_ORIGIN)) here.push_back(c);
  return here;
}

class LiveCheckTest : public testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    _dir = fs::path(testing::TempDir()) / ("live_" + std::string(GetParam().mode));
    fs::remove_all(_dir);
    fs::create_directories(_dir / "records");
  }
  void TearDown() override { fs::remove_all(_dir); }

  std::unique_ptr<ServerProcess> server(std::vector<std::string> extra) {
    extra.push_back("--data=" + (_dir / "records").string());
    extra.push_back("--tts-cache=");
    if (GetParam().on_origin) {
      EXPECT_GT(server::testing::port_of(QV_WEB_ORIGIN), 0) << QV_WEB_ORIGIN;
      extra.push_back("--port=" + std::to_string(server::testing::port_of(QV_WEB_ORIGIN)));
      extra.push_back("--cdn=" + std::string(QV_CDN_DIR));
    }
    auto started = ServerProcess::start({}, std::move(extra), ServerProcess::Mode::App);
    EXPECT_TRUE(started) << started.error().message;
    return started ? std::move(*started) : nullptr;
  }

  // The peer in `mode` against `base`, run to its end; its lines and exit code.
  std::pair<std::vector<std::string>, int> peer(std::vector<std::string> args) {
    args.insert(args.begin(), QAVRIN_PEER_PATH);
    args.push_back("--limit=" + std::to_string(GetParam().limit_s));
    args.push_back("--");
    args.push_back(QAVRIN_APP_PATH);
    auto run = ChildProcess::start(std::move(args), {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy",
                                                     "XDG_DATA_HOME=" + (_dir / "app").string(),
                                                     "XDG_CACHE_HOME=" + (_dir / "cache").string()});
    if (!run) {
      ADD_FAILURE() << run.error().message;
      return {{}, -1};
    }
    const std::optional<int> code = (*run)->wait_exit(std::chrono::seconds(GetParam().limit_s) + PEER_GRACE);
    return {(*run)->output_lines(), code.value_or((*run)->stop())};
  }

  fs::path _dir;
};

TEST_P(LiveCheckTest, PassesWithThePeerPlayingTheOthers) {
  const Case& c = GetParam();
  const std::string accounts = (_dir / "accounts").string();
  std::vector<std::string> args = {c.mode};
  auto opening = server({"--guest-min-age=0"});
  ASSERT_TRUE(opening);
  if (c.prepared) {
    auto [lines, code] = peer({"prepare", "--base=" + opening->base_url(), "--accounts=" + accounts});
    ASSERT_EQ(code, 0);
    ASSERT_EQ(opening->stop(), 0);
    opening = server({});
    ASSERT_TRUE(opening);
    args.push_back("--accounts=" + accounts);
  }
  args.push_back("--base=" + opening->base_url());
  auto [lines, code] = peer(std::move(args));
  std::string all;
  std::vector<std::string> verdicts;
  for (const std::string& line : lines) {
    all += line + "\n";
    if (line.starts_with("LIVETEST")) verdicts.push_back(line);
  }
  // One verdict line, the check's last (the app's own log lines may follow it).
  EXPECT_EQ(verdicts, std::vector<std::string>{"LIVETEST PASS"}) << all;
  EXPECT_EQ(code, 0) << all;
}

INSTANTIATE_TEST_SUITE_P(Modes, LiveCheckTest, testing::ValuesIn(cases_here()),
                         [](const testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.mode);
                         });

}  // namespace
}  // namespace qavrin::peer
