// Two copies of the app play one party room on the app's own server: each copy has a user-data folder of its
// own, opens its account from its guest identity through the app's routes, and the two befriend each other
// over the hub. A's test game opens a room inviting B; B's invitation card takes the yes, its ticket opens
// the game in that room; both lobbies seat both children; A presses Start; both start with the room's one
// seed; A's position and quick phrase reach B. And two finders land in one room. And the same two copies
// play the lava game's first level in one room, each seeing the other move, to both wins.
//
// Each copy runs the test build of the app (party_probe_app.cpp): its driver prints "[probe] ..." lines as
// the run gets on, and the test waits for each line in turn within one wall-clock limit for the whole run.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/io/random.h"
#include "server/testing/child_process.h"
#include "server/testing/server_process.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qavrin::server::testing::ChildProcess;
using qavrin::server::testing::ServerProcess;
using Clock = std::chrono::steady_clock;

// The whole run, from the server's start to the last exit; a run that gets stuck fails here, saying where.
constexpr auto RUN_LIMIT = 180s;
// A level of the lava game on the software rasteriser, two copies at once; the copies' own limit is shorter.
constexpr auto LAVA_RUN_LIMIT = 400s;

class PartyProbe : public testing::Test {
 protected:
  void SetUp() override {
    _dir = fs::temp_directory_path() / ("qavrin_probe_" + qv::io::random_id(8));
    fs::create_directories(_dir / "server");
    // Guests may open accounts at once: the copies are seconds old.
    auto server = ServerProcess::start(QAVRIN_PROBE_PACKS,
                                       {"--data=" + (_dir / "server").string(), "--guest-min-age=0"},
                                       ServerProcess::Mode::App);
    ASSERT_TRUE(server) << server.error().message;
    _server = std::move(*server);
  }
  void TearDown() override {
    for (auto& [name, app] : _apps)
      app->stop();
    _apps.clear();
    _server.reset();
    std::error_code ec;
    fs::remove_all(_dir, ec);
  }

  // A copy of the app named `name`, with its own user-data folder.
  ChildProcess* start(const std::string& name, std::vector<std::string> args) {
    fs::create_directories(_dir / name);
    std::vector<std::string> argv = {QAVRIN_PROBE_PATH, "--base=" + _server->base_url()};
    argv.insert(argv.end(), args.begin(), args.end());
    auto app = ChildProcess::start(argv, {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy",
                                          "XDG_DATA_HOME=" + (_dir / name).string()});
    if (!app) {
      ADD_FAILURE() << app.error().message;
      return nullptr;
    }
    _apps.emplace_back(name, std::move(*app));
    return _apps.back().second.get();
  }

  std::chrono::milliseconds left() const {
    const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(_deadline - Clock::now());
    return rest.count() > 0 ? rest : 0ms;
  }
  // The first line of `app` that holds "[probe] " + `marker`, waited for within what is left of the run.
  std::optional<std::string> line(ChildProcess* app, std::string_view marker) const {
    const std::string text = "[probe] " + std::string(marker);
    if (!app || !app->wait_for_line(text, left())) return std::nullopt;
    for (const std::string& l : app->output_lines()) {
      if (l.find(text) != std::string::npos) return l;
    }
    return std::nullopt;
  }
  // Whether the line came; a missing one fails the test with the copy's output so far.
  bool saw(ChildProcess* app, std::string_view marker) const {
    if (line(app, marker)) return true;
    std::string said;
    for (const auto& [name, a] : _apps) {
      if (a.get() != app) continue;
      said = name + ":\n";
      for (const std::string& l : a->output_lines())
        said += "  " + l + "\n";
    }
    ADD_FAILURE() << "no \"[probe] " << marker << "\" within the run's limit\n" << said;
    return false;
  }
  // The copy's verdict line ("LAVAPARTY PASS ..." or "LAVAPARTY FAIL: ..."), or empty when none came.
  std::string verdict(ChildProcess* app) const {
    if (!app || !app->wait_for_line("LAVAPARTY ", left())) return "";
    for (const std::string& l : app->output_lines()) {
      if (l.starts_with("LAVAPARTY ")) return l;
    }
    return "";
  }
  // What follows `key` on the marker line, up to the next space.
  static std::string field(const std::string& line, std::string_view key) {
    const auto at = line.find(key);
    if (at == std::string::npos) return "";
    const auto from = at + key.size();
    return line.substr(from, line.find(' ', from) - from);
  }

  fs::path _dir;
  std::unique_ptr<ServerProcess> _server;
  std::vector<std::pair<std::string, std::unique_ptr<ChildProcess>>> _apps;
  Clock::time_point _deadline = Clock::now() + RUN_LIMIT;
};

TEST_F(PartyProbe, AHostInvitesAFriendTheyStartTogetherAndTheHostIsHeard) {
  // B is signed in before A looks for it by name.
  ChildProcess* b = start("b", {"--probe=guest", "--probe-name=בר", "--probe-friend=עדי"});
  ASSERT_TRUE(saw(b, "account"));
  ChildProcess* a = start("a", {"--probe=host", "--probe-name=עדי", "--probe-friend=בר"});
  ASSERT_TRUE(saw(a, "account"));
  ASSERT_TRUE(saw(a, "friends"));
  ASSERT_TRUE(saw(b, "friends"));

  ASSERT_TRUE(saw(a, "opens a room for 1 invitees"));
  ASSERT_TRUE(saw(b, "invitation card"));
  ASSERT_TRUE(saw(b, "joins by ticket"))
      << "the yes brought a ticket that opened the game in the host's room";
  ASSERT_TRUE(saw(a, "lobby 2"));
  ASSERT_TRUE(saw(b, "lobby 2"));

  ASSERT_TRUE(saw(a, "presses start"));
  const auto go_a = line(a, "go seed=");
  const auto go_b = line(b, "go seed=");
  ASSERT_TRUE(go_a && go_b);
  const std::string seed = field(*go_a, "seed=");
  EXPECT_NE(seed, "null");
  EXPECT_EQ(field(*go_b, "seed="), seed) << "both copies start from the room's one seed";
  // A hosts its room, whichever copy reached the room first.
  const std::string seat_a = field(*go_a, "me=");
  EXPECT_EQ(field(*go_a, "host="), seat_a);
  EXPECT_EQ(field(*go_b, "host="), seat_a);
  EXPECT_NE(field(*go_b, "me="), seat_a);

  const auto pos = line(b, "pos from ");
  ASSERT_TRUE(pos) << "A's position never reached B";
  EXPECT_EQ(field(*pos, "pos from "), seat_a);
  EXPECT_EQ(field(*pos, "x="), "1.5");
  EXPECT_EQ(field(*pos, "z="), "-2.25");
  EXPECT_TRUE(saw(b, "say from " + seat_a + " k=2"));
  EXPECT_TRUE(saw(b, "done"));
  EXPECT_EQ(b->wait_exit(left()), 0);
  EXPECT_EQ(a->stop(), 0) << "the host quits cleanly when asked";
}

TEST_F(PartyProbe, TwoAppsPlayTheLavaGameInOneRoomSeeEachOtherMoveAndBothWin) {
  _deadline = Clock::now() + LAVA_RUN_LIMIT;
  // The bot steering plays for each child ("--drive"); the lobby's defaults give the first level, no bots.
  ChildProcess* b =
      start("b", {"--probe=guest", "--probe-game=lava", "--drive", "--probe-name=בר", "--probe-friend=עדי"});
  ASSERT_TRUE(saw(b, "account"));
  ChildProcess* a =
      start("a", {"--probe=host", "--probe-game=lava", "--drive", "--probe-name=עדי", "--probe-friend=בר"});
  ASSERT_TRUE(saw(a, "friends"));
  ASSERT_TRUE(saw(b, "friends"));

  ASSERT_TRUE(saw(a, "lava entry"));
  ASSERT_TRUE(saw(a, "lava room, invites its friends"));
  ASSERT_TRUE(saw(b, "invitation card"));
  ASSERT_TRUE(saw(b, "lava room as guest")) << "the yes opened the lava game in the host's room";
  ASSERT_TRUE(saw(a, "presses start"));

  const auto level_a = line(a, "lava level=");
  const auto level_b = line(b, "lava level=");
  ASSERT_TRUE(level_a && level_b) << "both build the room's level";
  EXPECT_EQ(field(*level_a, "level="), "0");
  EXPECT_EQ(field(*level_b, "level="), "0");
  // Each plays with the other as its one remote player: A hosts, B is the other seat.
  const std::string seat_a = field(*level_a, "me="), seat_b = field(*level_b, "me=");
  EXPECT_NE(seat_a, seat_b);
  EXPECT_EQ(field(*level_a, "host="), seat_a);
  EXPECT_EQ(field(*level_b, "host="), seat_a);
  EXPECT_EQ(field(*level_a, "other="), seat_b);
  EXPECT_EQ(field(*level_b, "other="), seat_a);

  EXPECT_TRUE(saw(a, "sees the other move"));
  EXPECT_TRUE(saw(b, "sees the other move"));
  const std::string verdict_a = verdict(a), verdict_b = verdict(b);
  EXPECT_TRUE(verdict_a.starts_with("LAVAPARTY PASS level=0 time=")) << "A: " << verdict_a;
  EXPECT_TRUE(verdict_b.starts_with("LAVAPARTY PASS level=0 time=")) << "B: " << verdict_b;
  EXPECT_EQ(a->wait_exit(left()), 0);
  EXPECT_EQ(b->wait_exit(left()), 0);
  std::printf("A said: %s\nB said: %s\n", verdict_a.c_str(), verdict_b.c_str());
}

TEST_F(PartyProbe, TwoFindersMeetInOneRoom) {
  ChildProcess* first = start("first", {"--probe=find"});
  ASSERT_TRUE(saw(first, "finds a room"));
  ChildProcess* second = start("second", {"--probe=find"});
  const auto met_first = line(first, "finder me=");
  const auto met_second = line(second, "finder me=");
  ASSERT_TRUE(met_first && met_second) << "the finders never shared a lobby";
  EXPECT_EQ(field(*met_first, "players="), "2");
  EXPECT_EQ(field(*met_second, "players="), "2");
  EXPECT_NE(field(*met_first, "me="), field(*met_second, "me=")) << "two seats of one room";
  EXPECT_EQ(first->wait_exit(left()), 0);
  EXPECT_EQ(second->wait_exit(left()), 0);
}

TEST_F(PartyProbe, TheDriverBelongsToTheTestBuildAlone) {
  // The app's own build does not know the driver's option: it stops before it starts.
  auto own = ChildProcess::start({QAVRIN_APP_PATH, "--probe=host"}, {"SDL_VIDEODRIVER=offscreen"});
  ASSERT_TRUE(own) << own.error().message;
  EXPECT_EQ((*own)->wait_exit(left()), 2);
  // The test build ends a role it does not know with 1 instead of waiting for nothing.
  ChildProcess* app = start("bad", {"--probe=referee"});
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(app->wait_exit(left()), 1);
  // The lava game is played by a host and its guest only; a finder of it fails at once with its verdict.
  ChildProcess* finder = start("lava-finder", {"--probe=find", "--probe-game=lava"});
  ASSERT_NE(finder, nullptr);
  EXPECT_EQ(finder->wait_exit(left()), 1);
  EXPECT_TRUE(verdict(finder).starts_with("LAVAPARTY FAIL: ")) << verdict(finder);
}

}  // namespace
