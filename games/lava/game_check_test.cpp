// The lava game in the app against the local server: the home's lava tile opens the game of the pack the
// server sent; the autotest plays the shipped first level with bots to the win (a fall into the lava on the
// way, and the respawn on the checkpoint); and the app binary's own autotest ends with its verdict line.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/audio/audio_server.h"
#include "engine/core/scene_tree.h"
#include "engine/io/app_files.h"
#include "engine/io/file_source.h"
#include "engine/os/args.h"
#include "engine/os/window_state.h"
#include "engine/ui/viewport.h"
#include "games/lava/course_view.h"
#include "games/lava/game.h"
#include "kit/party/lobby.h"
#include "kit/party/party_entry.h"
#include "kit/party/party_session.h"
#include "server/testing/child_process.h"
#include "server/testing/server_process.h"
#include "shell/boot.h"
#include "shell/game_api.h"
#include "shell/home.h"
#include "shell/packs.h"
#include "shell/shell.h"
#include "shell/test_booted_app.h"

namespace qavrin::lava {
namespace {

using namespace std::chrono_literals;
using server::testing::ChildProcess;
using server::testing::ServerProcess;

class LavaCheck : public testing_shell::BootedAppTest {
 protected:
  void start(std::vector<std::string> args) {
    auto started = ServerProcess::start();
    ASSERT_TRUE(started) << started.error().message;
    server = std::move(*started);
    register_lava_game();
    args.insert(args.begin(), "--base=" + server->base_url());
    boot(std::move(args), 1280, 720);
  }
  Game* open_lava() {
    qv::ui::Button* lava = tile("Tile_lava");
    EXPECT_NE(lava, nullptr);
    if (!tap(lava)) return nullptr;
    tree.run_until_realtime([&] { return shell->has_game(); }, 20.0);
    return dynamic_cast<Game*>(shell->game());
  }
  // Steps the tree at 60 frames a second of game time (the game clamps its own steps) until `done`.
  template <class F>
  bool frames_until(F done, int max_frames) {
    for (int i = 0; i < max_frames; ++i) {
      if (done()) return true;
      tree.step(1.0 / 60);
    }
    return done();
  }
};

TEST_F(LavaCheck, TheLavaTileOpensTheGameWithItsPartyEntry) {
  start({});
  ASSERT_TRUE(shell->packs()->is_loaded("lava"));
  Game* game = open_lava();
  ASSERT_NE(game, nullptr) << shell->home()->busy_message()->text();
  EXPECT_EQ(game->name(), "Game_lava");
  EXPECT_EQ(game->api(), shell->api());
  EXPECT_EQ(game->state(), "menu");
  EXPECT_TRUE(game->load_error().empty()) << game->load_error();
  EXPECT_EQ(game->data().levels.size(), 3u) << "the course the lava pack ships";
  EXPECT_NE(game->entry(), nullptr) << "the party entry is the first screen";
  EXPECT_EQ(game->lobby(), game->entry());
  EXPECT_TRUE(game->meter().has_value());
  EXPECT_NE(game->find_child("VersionLabel", qv::Recursive::Yes), nullptr);
  EXPECT_FALSE(shell->home_layer()->is_visible());

  // A local start from the lobby: the player and the bots on the first level, counting down.
  game->_on_start({{"level", 0}, {"bots", 3}});
  EXPECT_EQ(game->entry(), nullptr);
  ASSERT_TRUE(tree.run_until_realtime([&] { return game->state() == "ready"; }, 30.0));
  EXPECT_EQ(game->bots.size(), 3u);
  ASSERT_NE(game->hero(), nullptr);
  EXPECT_TRUE(game->hud()->pad()->controls_on());
  ASSERT_TRUE(frames_until([&] { return game->state() == "play"; }, 60 * 5));
}

TEST_F(LavaCheck, TheAutotestWinsTheFirstLevelWithBotsAfterAFallAndARespawn) {
  start({"--autotest", "--level=0", "--bots=3"});
  Game* game = open_lava();
  ASSERT_NE(game, nullptr) << shell->home()->busy_message()->text();
  EXPECT_EQ(game->entry(), nullptr) << "a run mode shows no party entry";
  ASSERT_TRUE(tree.run_until_realtime([&] { return game->state() == "ready"; }, 30.0));
  ASSERT_TRUE(frames_until([&] { return game->state() == "play"; }, 60 * 5));

  // Some way in, the player lands in the lava once: it comes back on its last checkpoint and plays on.
  ASSERT_TRUE(frames_until([&] { return game->last_stone >= 4 || game->falls > 0; }, 60 * 60));
  CourseView* view = game->view();
  const int back_to = view->respawn_stone(game->last_stone);
  const glm::vec3 p = game->hero()->position();
  const int falls = game->falls;
  game->hero()->teleport({p.x + 30, view->lava_y - 1, p.z}, 0.0f);
  tree.step(1.0 / 60);
  EXPECT_EQ(game->falls, falls + 1);
  const glm::vec3 q = game->hero()->position();
  const auto s = static_cast<std::size_t>(back_to);
  EXPECT_NEAR(q.x, view->sx[s], view->sr[s]);
  EXPECT_NEAR(q.z, view->sz[s], view->sr[s]);

  ASSERT_TRUE(frames_until([&] { return !game->verdict().empty(); }, 60 * 150)) << game->state();
  EXPECT_TRUE(game->verdict().starts_with("AUTOTEST PASS level=0 time=")) << game->verdict();
  EXPECT_NE(game->verdict().find(" falls=" + std::to_string(game->falls)), std::string::npos);
  EXPECT_GE(game->falls, 1);
  EXPECT_EQ(game->state(), "won");
  for (const BotRecord& b : game->bots) {
    EXPECT_TRUE(b.done);
  }
  EXPECT_TRUE(tree.is_quitting());
}

// Two players, each with a game of its own, meet in one of the app server's party rooms as finders, start
// together and play the first level to the win, each driven by the bot steering: each sees the other move
// by the room's position records, and each game's win waits for the other's arrival.
TEST(LavaParty, TwoPlayersMeetInARoomSeeEachOtherMoveAndBothFinish) {
  auto started = ServerProcess::start({}, {}, ServerProcess::Mode::App);
  ASSERT_TRUE(started) << started.error().message;
  std::unique_ptr<ServerProcess> server = std::move(*started);
  qv::os::set_user_args(
      qv::os::Args::parse(std::vector<std::string>{"--base=" + server->base_url(), "--bots=0"}));
  qv::os::window_state().set_window_size({1280, 720});
  qv::SceneTree tree;
  qv::ui::Viewport ui{tree};
  qv::io::mount(std::make_shared<qv::io::FolderSource>(std::filesystem::path(QV_BUILD_DIR) / "studio/pack"),
                "studio_pack");
  struct Player {
    GameApi* api = nullptr;
    Game* game = nullptr;
  };
  std::array<Player, 2> players;
  for (Player& p : players) {
    p.api = tree.root()->add_child(std::make_unique<GameApi>());
    p.api->game_id = "lava";
    auto game = std::make_unique<Game>();
    game->set_api(p.api);
    p.game = tree.root()->add_child(std::move(game));
    ASSERT_NE(p.game->entry(), nullptr);
  }
  // Both ask to join an open game: the second finder is seated in the first one's room.
  for (Player& p : players)
    static_cast<PartyEntry*>(p.game->entry())->join_requested.emit();
  ASSERT_TRUE(tree.run_until_realtime(
      [&] {
        for (const Player& p : players)
          if (!p.game->party() || !dynamic_cast<Lobby*>(p.game->lobby()) || p.game->party()->me_i < 0)
            return false;
        return players[0].game->party()->last_lob.value("who", qv::Json::array()).size() == 2 &&
               players[1].game->party()->last_lob.value("who", qv::Json::array()).size() == 2;
      },
      20.0));
  PartySession* host = players[0].game->party()->host_i == players[0].game->party()->me_i
                           ? players[0].game->party()
                           : players[1].game->party();
  host->request_go();
  ASSERT_TRUE(tree.run_until_realtime(
      [&] { return players[0].game->state() == "ready" && players[1].game->state() == "ready"; }, 30.0));
  for (const Player& p : players) {
    EXPECT_EQ(p.game->remotes.size(), 1u);
    EXPECT_TRUE(p.game->bots.empty());
    EXPECT_NE(p.game->say_layer(), nullptr);
    p.game->auto_drive = true;
  }
  // Each sees the other move: the remote actor follows the other's player.
  bool both_moved = false;
  bool both_won = false;
  ASSERT_TRUE(tree.run_until_realtime(
      [&] {
        bool moved = true, won = true;
        for (std::size_t k = 0; k < 2; ++k) {
          const Game* me = players[k].game;
          const Game* other = players[1 - k].game;
          if (me->remotes.empty() || !other->hero()) return false;
          const Actor* seen = me->remotes.begin()->second.actor.get();
          if (!seen) return false;
          const glm::vec3 a = seen->position(), b = other->hero()->position();
          moved = moved && seen->_rhas && b.z > 6 && std::hypot(a.x - b.x, a.z - b.z) < 4.5f;
          won = won && me->state() == "won";
        }
        both_moved = both_moved || moved;
        both_won = won;
        return both_won;
      },
      240.0));
  EXPECT_TRUE(both_moved);
  EXPECT_TRUE(both_won);
  for (const Player& p : players) {
    EXPECT_TRUE(p.game->remotes.begin()->second.done) << "the other arrived";
    EXPECT_TRUE(p.game->me_on);
  }
  for (Player& p : players)
    p.game->queue_free();
  tree.step(0);
  qv::io::unmount("studio_pack");
  qv::os::set_user_args({});
}

TEST(LavaApp, TheAppsAutotestEndsWithItsVerdictLine) {
  auto server = ServerProcess::start();
  ASSERT_TRUE(server) << server.error().message;
  auto app = ChildProcess::start({QAVRIN_APP_PATH, "--base=" + (*server)->base_url(), "--game=lava",
                                  "--autotest", "--level=0", "--bots=2"},
                                 {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy"});
  ASSERT_TRUE(app) << app.error().message;
  EXPECT_EQ((*app)->wait_exit(400s), 0);
  std::string verdict;
  for (const auto& line : (*app)->output_lines())
    if (line.starts_with("AUTOTEST")) verdict = line;
  EXPECT_TRUE(verdict.starts_with("AUTOTEST PASS level=0 time=")) << verdict;
  std::printf("the app said: %s\n", verdict.c_str());
}

}  // namespace
}  // namespace qavrin::lava
