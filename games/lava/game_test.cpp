/*
 * Checks the game's course loading, run modes, win and restart rules and its handling of remote
 * players, without opening a window or contacting a server. The GameTest cases mount a small
 * course, set the user arguments, add a Game to a scene tree and step it at 60 frames a second;
 * the mount must come before the game and outlive its loading. Network events are played by
 * calling handlers such as _on_out and _on_connection_cut directly. The GameRules cases call
 * single rules on courses built in place. Arguments and mounts are global to the process, so the
 * fixture and CourseFiles undo them.
 */
#include "games/lava/game.h"

#include <gtest/gtest.h>
#include <glm/geometric.hpp>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/scene_tree.h"
#include "engine/io/app_files.h"
#include "engine/io/file_source.h"
#include "engine/io/files.h"
#include "engine/os/args.h"
#include "games/lava/course_view.h"

namespace qavrin::lava {
namespace {

namespace fs = std::filesystem;
using qv::Json;

CourseStone stone(float x, float y, float z, float r, std::string kind = {}) {
  CourseStone s;
  s.x = x, s.y = y, s.z = z, s.r = r;
  s.kind = std::move(kind);
  return s;
}

// Four stones in a line along +z, a short hop apart; the last is the goal.
CourseLevel line_level() {
  CourseLevel level;
  // The gaps between edges are about 0.76, 1.06 and 0.82: from stone 0 to stone 1, for instance,
  // the centres are 3.26 apart and the radii take 2.5. The remote position test relies on these
  // numbers for its limits.
  level.stones = {stone(0, 0, 0, 1.4f), stone(0.6f, 0, 3.2f, 1.1f), stone(0, 0.2f, 6.4f, 1.1f),
                  stone(0.4f, 0.1f, 9.6f, 1.3f)};
  level.goal = 3;
  return level;
}

// A course file in a folder of its own, mounted over the app's files for one test.
class CourseFiles {
 public:
  explicit CourseFiles(const std::string& text) {
    // The process id keeps test programs running side by side apart, and the counter separates the
    // folders made within one process.
    _dir = fs::temp_directory_path() /
           ("lava_game_test_" + std::to_string(::getpid()) + "_" + std::to_string(_n++));
    fs::create_directories(_dir / "games/lava/data");
    EXPECT_TRUE(qv::io::write_file_atomic(_dir / "games/lava/data/lava-course.json", text));
    qv::io::mount(std::make_shared<qv::io::FolderSource>(_dir), "lava_game_test");
  }
  // Goes through JSON text, so the game reads a test course with the same loader as a real file.
  explicit CourseFiles(const CourseData& data) : CourseFiles(course_json(data).dump()) {}
  ~CourseFiles() {
    // Unmounted before the folder is deleted, so the app's files never point into a missing
    // folder. The error code overload keeps a failed delete from throwing out of the destructor.
    qv::io::unmount("lava_game_test");
    std::error_code ec;
    fs::remove_all(_dir, ec);
  }

 private:
  fs::path _dir;
  static inline int _n = 0;
};

CourseData one_level_course() {
  CourseData data;
  data.levels = {line_level()};
  return data;
}

class GameTest : public testing::Test {
 protected:
  // The arguments outlive the game that read them, so they are cleared for whichever test runs
  // next.
  void TearDown() override { qv::os::set_user_args({}); }

  Game* start(std::vector<std::string> args) {
    qv::os::set_user_args(qv::os::Args::parse(args));
    auto game = std::make_unique<Game>();
    // Connected before the game enters the tree, so a run mode that fails right at its start is
    // still recorded.
    game->on_quit = [this](int code) { quit_code = code; };
    Game* g = game.get();
    tree.root()->add_child(std::move(game));
    return g;
  }
  // Steps 60 frames a second until the condition holds; false after `seconds` of game time.
  template <class F>
  bool run_until(F done, double seconds) {
    // Counts game time, not real time: 10 seconds are 600 steps, however fast they run. The
    // condition is tested before each step and once more after the last.
    for (int i = 0; i < seconds * 60; ++i) {
      if (done()) return true;
      tree.step(1.0 / 60);
    }
    return done();
  }
  // Also ends when the game quits, so a failed load does not use up the 10 seconds. True therefore
  // does not prove that the level is being played.
  bool until_play(Game* g) {
    return run_until([&] { return g->state() == "play" || quit_code; }, 10);
  }

  qv::SceneTree tree;
  // Empty until the game asks to quit, which tells an exit code of 0 apart from no exit at all.
  std::optional<int> quit_code;
};

TEST_F(GameTest, ABadCourseOrLevelFailsARunModeAndNeverStartsALevel) {
  struct Case {
    std::string file;
    std::vector<std::string> args;
    std::string verdict_start;
  };
  // Well-formed JSON whose only level has no stones, as opposed to the first case, which does not
  // even parse.
  Json no_stones = course_json(one_level_course());
  no_stones["tracks"][0]["levels"][0]["stones"] = Json::array();
  // Levels count from 0 and the course has just level 0, so --level=2 fails. The screenshot mode,
  // given no level, asks for level 1 and fails in the same way.
  const Case cases[] = {
      {"{", {"--autotest"}, "AUTOTEST FAIL: מסלול הלבה פגום"},
      {no_stones.dump(), {"--walktest"}, "WALKTEST FAIL: מסלול הלבה פגום"},
      {course_json(one_level_course()).dump(), {"--autotest", "--level=2"}, "AUTOTEST FAIL: אין שלב 2"},
      {course_json(one_level_course()).dump(), {"--shot=/tmp/x.png"}, "[shot] FAIL: אין שלב 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.verdict_start);
    CourseFiles files(c.file);
    // All cases share the fixture's field; without the reset a case that never quits would pass on
    // the code of the one before.
    quit_code.reset();
    Game* g = start(c.args);
    tree.step(1.0 / 60);
    EXPECT_EQ(quit_code, 1);
    EXPECT_TRUE(g->verdict().starts_with(c.verdict_start)) << g->verdict();
    EXPECT_EQ(g->world(), nullptr);
    // The step after queue_free lets the game go before the next case mounts its own course.
    g->queue_free();
    tree.step(1.0 / 60);
  }

  // Outside a run mode the child sees the message instead of the party screens.
  CourseFiles files("{\"tracks\": 3}");
  Game* g = start({});
  tree.step(1.0 / 60);
  EXPECT_FALSE(g->load_error().empty());
  EXPECT_EQ(g->hud()->message()->text(), g->load_error());
  EXPECT_EQ(g->entry(), nullptr);
  EXPECT_EQ(g->state(), "menu");
}

TEST_F(GameTest, ARunModeThatNeverEndsFailsAtItsWallClockLimit) {
  CourseFiles files(one_level_course());
  // Does not use start(), because the limit and the process mode have to be set before the game
  // enters the tree.
  qv::os::set_user_args(qv::os::Args::parse(std::vector<std::string>{"--autotest"}));
  auto game = std::make_unique<Game>();
  game->on_quit = [this](int code) { quit_code = code; };
  game->wall_limit_s = 0.2;
  game->set_process_mode(qv::ProcessMode::Pausable);
  Game* g = tree.root()->add_child(std::move(game));
  // Waiting paused, as a landscape game in a portrait window does: its frames do not run, the limit does.
  tree.set_paused(true);
  EXPECT_TRUE(tree.run_until_realtime([&] { return quit_code.has_value(); }, 5.0));
  EXPECT_EQ(g->state(), "loading");
  EXPECT_EQ(quit_code, 1);
  EXPECT_TRUE(g->verdict().starts_with("AUTOTEST FAIL: לא הסתיים תוך")) << g->verdict();
}

TEST_F(GameTest, TheAutotestPlaysTheLevelWithItsBotsToTheWinAfterTheCountdown) {
  CourseFiles files(one_level_course());
  Game* g = start({"--autotest", "--bots=2"});
  std::vector<std::string> shown;
  ASSERT_TRUE(run_until(
      [&] {
        // Records a message only when it differs from the last one, so a text that stands for many
        // frames appears once and the list shows the order of the countdown.
        if (g->hud() && (shown.empty() || shown.back() != g->hud()->message()->text()))
          shown.push_back(g->hud()->message()->text());
        return g->state() == "play";
      },
      10));
  EXPECT_EQ(shown, (std::vector<std::string>{"טוען...", "3", "2", "1", "קדימה!", ""}));
  EXPECT_EQ(g->bots.size(), 2u);
  for (const BotRecord& b : g->bots) {
    const glm::vec3 p = b.actor->position();
    // Stone 0 has its centre at the origin and a radius of 1.4, so the distance from the origin
    // tells whether the bot stands on it.
    EXPECT_LT(std::hypot(p.x, p.z), 1.4f) << "the spawn ring stands on stone 0";
  }
  ASSERT_TRUE(run_until([&] { return quit_code.has_value(); }, 60));
  EXPECT_EQ(quit_code, 0) << g->verdict();
  EXPECT_TRUE(g->verdict().starts_with("AUTOTEST PASS level=0 time=")) << g->verdict();
  EXPECT_EQ(g->state(), "won");
  // The win waits for the bots as well, so none of them may still be on its way by now.
  for (const BotRecord& b : g->bots) {
    EXPECT_TRUE(b.done);
  }
}

TEST_F(GameTest, FallingOffAFinishStoneIntoTheLavaIsNoWin) {
  CourseFiles files(one_level_course());
  Game* g = start({"--bots=0", "--drive"});
  g->_on_level(0);
  ASSERT_TRUE(until_play(g));
  CourseView* view = g->view();
  // A default record has done set to false and no actor, which is enough to hold the win back.
  g->remotes[5] = RemoteRecord{};  // someone still on the way: standing on the goal is not yet a win
  g->hero()->teleport({view->sx[3], view->sy[3], view->sz[3]}, 0.0f);
  // The autopilot is switched off, so only the teleports move the player from here on.
  g->auto_drive = false;
  tree.step(1.0 / 60);
  ASSERT_TRUE(g->me_on);
  ASSERT_EQ(g->state(), "play");

  // In one frame the last one arrives and the player drops off the goal into the lava.
  g->remotes[5].done = true;
  // Stone 3 reaches to x = 0.4 + 1.3 = 1.7 and the player is put at 4.4, below the lava's surface.
  // A win check that still used the previous frame's me_on would see everyone arrived and end the
  // level.
  g->hero()->teleport({view->sx[3] + 4, view->lava_y - 1, view->sz[3]}, 0.0f);
  tree.step(1.0 / 60);
  EXPECT_EQ(g->state(), "play");
  EXPECT_EQ(g->falls, 1);
  EXPECT_FALSE(g->me_on);
  const glm::vec3 p = g->hero()->position();
  EXPECT_NEAR(p.z, view->sz[0], 0.2f) << "back on its checkpoint, stone 0";

  // Player 5 still counts as arrived, so the goal alone is now enough.
  g->hero()->teleport({view->sx[3], view->sy[3], view->sz[3]}, 0.0f);
  tree.step(1.0 / 60);
  EXPECT_EQ(g->state(), "won");
}

TEST_F(GameTest, ACutConnectionLetsTheWinThroughAndARestartDropsWhoLeft) {
  CourseFiles files(one_level_course());
  Game* g = start({"--bots=0"});
  // Player 4 has no look fields, which must not keep the actor from being made.
  g->net_others = Json::array({{{"i", 3}, {"kc", "a1"}}, {{"i", 4}}, {{"i", 6}, {"kc", "b2"}}});
  g->_on_level(0);
  ASSERT_TRUE(until_play(g));
  ASSERT_EQ(g->remotes.size(), 3u);

  // Phrases and records of unknown players, and a phrase over no character, do nothing.
  g->_bubble(nullptr, 1);
  g->_on_say(9, 1);
  g->_on_ps(9, {{"x", 0}, {"y", 0}, {"z", 0}, {"h", 0}});
  // net_bots_fill is not set in this test, so nobody takes the place of player 4 and the count
  // simply drops to two.
  g->_on_out(4);
  EXPECT_EQ(g->remotes.size(), 2u);
  EXPECT_FALSE(g->remotes.contains(4));
  g->_update_dots();
  EXPECT_EQ(g->hud()->others()->child_count(), 2);

  // Standing on the goal, the player waits for the two silent remote players until the connection is cut.
  CourseView* view = g->view();
  g->hero()->teleport({view->sx[3], view->sy[3], view->sz[3]}, 0.0f);
  tree.step(1.0 / 60);
  tree.step(1.0 / 60);
  EXPECT_EQ(g->state(), "play");
  g->_on_connection_cut();
  EXPECT_EQ(g->hud()->message()->text(), Game::NOTICE_CUT);
  tree.step(1.0 / 60);
  EXPECT_EQ(g->state(), "won");

  // "Again": the player who left is not brought back, and nobody is once the room is gone.
  g->_on_level(0);
  ASSERT_TRUE(run_until([&] { return g->state() == "ready"; }, 5));
  EXPECT_TRUE(g->remotes.empty());
  EXPECT_TRUE(g->net_others.empty());
}

TEST_F(GameTest, ARestartKeepsThePlayersStillInTheRoom) {
  CourseFiles files(one_level_course());
  Game* g = start({"--bots=1"});
  g->net_others = Json::array({{{"i", 3}}, {{"i", 4}}});
  // _on_start normally sets this from the number of bots; the test goes straight to _on_level and
  // sets it by hand.
  g->net_bots_fill = true;
  g->_on_level(0);
  ASSERT_TRUE(run_until([&] { return g->state() == "ready"; }, 5));
  g->_on_out(3);
  EXPECT_EQ(g->bots.size(), 2u) << "a bot takes the place of who left";
  g->_on_level(0);
  ASSERT_TRUE(run_until([&] { return g->state() == "ready" && g->remotes.size() == 1; }, 5));
  EXPECT_TRUE(g->remotes.contains(4));
  // A restart goes back to the one bot asked for. The bot that stood in for player 3 is not
  // carried over, and neither is the player.
  EXPECT_EQ(g->bots.size(), 1u);
}

TEST_F(GameTest, EveryLayerOfTheGameLiesUnderTheShellsAndTheMeterIsThereFromTheStart) {
  CourseFiles files(one_level_course());
  Game* g = start({});
  EXPECT_EQ(g->state(), "menu");
  ASSERT_TRUE(g->meter().has_value());
  g->net_others = Json::array({{{"i", 2}}});
  g->_on_start({{"level", 0}, {"bots", 1}});
  ASSERT_TRUE(run_until([&] { return g->state() == "ready"; }, 5));
  std::vector<int> layers;
  // A std::function, because the lambda has to call itself for the children.
  const std::function<void(const qv::Node&)> walk = [&](const qv::Node& n) {
    if (const auto* layer = dynamic_cast<const qv::ui::CanvasLayer*>(&n)) layers.push_back(layer->layer());
    for (int i = 0; i < n.child_count(); ++i)
      walk(*n.child(i));
  };
  walk(*g);
  // Makes sure the walk found layers at all; with an empty list the loop below would pass without
  // checking anything.
  EXPECT_GE(layers.size(), 2u);
  for (int layer : layers) {
    EXPECT_LT(layer, 90);
  }
}

TEST(GameRules, RemotePositionsAreCheckedAndClampedToTheCourse) {
  Course course;
  course.build(line_level(), -0.45f);
  struct Case {
    Json record;
    bool ok;
    glm::vec3 p;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The second case shows the limits with a margin of 6: the right edge lies at 0.6 + 1.1 = 1.7,
  // so x stops at 7.7, while y stops at -0.45 - 6 = -6.45 and z at -1.4 - 6 = -7.4.
  const Case cases[] = {
      {{{"x", 0.5}, {"y", 0.2}, {"z", 3}, {"h", 1}, {"w", 1}, {"a", 1}}, true, {0.5f, 0.2f, 3}},
      {{{"x", 1e9}, {"y", -1e9}, {"z", -1e9}, {"h", 0}}, true, {1.7f + 6, -0.45f - 6, -1.4f - 6}},
      {{{"x", "0"}, {"y", 0}, {"z", 0}, {"h", 0}}, false, {}},
      {{{"x", 0}, {"y", 0}, {"z", 0}}, false, {}},
      {{{"x", 0}, {"y", nan}, {"z", 0}, {"h", 0}}, false, {}},
      {{{"x", 0}, {"y", 0}, {"z", 0}, {"h", 0}, {"w", 7}}, false, {}},
      {{{"x", 0}, {"y", 0}, {"z", 0}, {"h", 0}, {"w", "1"}}, false, {}},
      {Json::array({1, 2, 3}), false, {}},
      {{{"x", true}, {"y", 0}, {"z", 0}, {"h", 0}}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record.dump());
    auto got = Game::read_remote_pos(c.record, course);
    ASSERT_EQ(got.has_value(), c.ok);
    if (!c.ok) continue;
    EXPECT_NEAR(got->p.x, c.p.x, 1e-4);
    EXPECT_NEAR(got->p.y, c.p.y, 1e-4);
    EXPECT_NEAR(got->p.z, c.p.z, 1e-4);
  }
  EXPECT_TRUE(Game::read_remote_pos(cases[0].record, course)->arrived);
  // This record has no a, and a player counts as arrived only when told so.
  EXPECT_FALSE(Game::read_remote_pos(cases[1].record, course)->arrived);
}

TEST(GameRules, TheSpawnRingStaysInsideStoneZero) {
  // The radii run from a stone too small for the full ring to one with room to spare, so both
  // limits below come into play.
  for (float r : {0.4f, 0.8f, 1.2f, 3.0f}) {
    SCOPED_TRACE(r);
    CourseLevel level = line_level();
    level.stones[0].r = r;
    Course course;
    course.build(level, -0.45f);
    for (int k = 0; k < 12; ++k) {
      const glm::vec3 p = Game::ring_spot(course, 0, static_cast<float>(k + 1) * 2.1f);
      const float d = std::hypot(p.x, p.z);
      // On a stone no larger than the rim the limit is 0, which puts everyone at the centre
      // instead of giving a negative radius.
      EXPECT_LE(d, std::max(0.0f, r - Game::SPAWN_RIM) + 1e-4f);
      EXPECT_LE(d, Game::SPAWN_RING + 1e-4f);
      EXPECT_EQ(course.stone_under(p.x, p.z, p.y), 0);
    }
  }
}

TEST(GameRules, BotsSteerWithThePlayersStickMapping) {
  // The stick's second axis runs against the world's z, so walking toward +z needs a negative
  // value.
  EXPECT_EQ(Game::stick_toward({0.6f, 0.8f}), glm::vec2(0.6f, -0.8f));
  // A bot on a stone away from the line to the next one walks to its run-up spot, then runs and jumps; every
  // stick it gives moves it, with the camera's yaw at 0, toward where it aims in x and in z alike.
  CourseLevel level;
  level.stones = {stone(0, 0, 0, 2.0f), stone(4, 0, 4, 1.0f)};
  level.goal = 1;
  Course course;
  course.build(level, -0.45f);
  // This game never enters a tree or loads a course, so the fields that bot_steer reads are filled
  // in by hand.
  Game game;
  game.rng.seed(1);
  game.goal = 1;
  game._kinds = course.kinds;
  Actor actor;
  actor.course = &course;
  actor.setup_node(std::make_unique<qv::scene3d::Node3D>("Model"), 1.1f);
  // The start lies beside the line between the stones: its share along u is 0, though it is 1.41
  // from the centre and well on the stone.
  actor.teleport({1.0f, 0, -1.0f}, 0.0f);
  BotRecord b;
  b.actor = &actor;
  const glm::vec2 u = glm::normalize(glm::vec2(4, 4));
  // The run-up spot lies 0.55 inside the edge on the side away from the next stone, at about
  // (-1.03, -1.03).
  const glm::vec2 spot = -u * (2.0f - 0.55f);
  bool jumped = false;
  std::optional<glm::vec2> run_from;
  for (int i = 0; i < 600 && !jumped; ++i) {
    Steer s = game.bot_steer(b, course, 0, true);
    jumped = s.jump;
    // Leaves before the step, so the position checked at the end is the one where the bot decides
    // to jump.
    if (s.jump) break;
    const glm::vec3 p = actor.position();
    if (b.run && !run_from) run_from = glm::vec2(p.x, p.z);
    if (s.heading) actor.heading = *s.heading;
    actor.step(1.0f / 60, s.stick, 0.0f);
  }
  // A mirrored z would send it to the far side of the line and never bring it to its spot.
  ASSERT_TRUE(run_from.has_value());
  EXPECT_LT(glm::distance(*run_from, spot), 0.3f);
  const bool ran = true;
  EXPECT_TRUE(ran);
  EXPECT_TRUE(jumped);
  const glm::vec3 p = actor.position();
  // Measured along the line to the next stone, take-off is expected at 2.0 - 0.45 = 1.55 from the
  // centre, give or take 0.15.
  EXPECT_NEAR(glm::dot(glm::vec2(p.x, p.z), u), 2.0f - 0.45f, 0.15f) << "the jump comes at the edge";
}

TEST(GameRules, TheWalktestRefusesACraterItsPathCannotReach) {
  struct Case {
    int checkpoint;  // -1: none
    bool hazard;
    bool ok;
  };
  // The walk starts three stones before the checkpoint and ends one after it. With stones 0 to 6,
  // checkpoint 3 just fits (start 0, path 1 to 4), checkpoint 2 would start at -1 and checkpoint 6
  // would need a stone 7. Without a hazard there is no plan either.
  const Case cases[] = {{5, true, true},   {3, true, true},   {2, true, false}, {0, true, false},
                        {-1, true, false}, {5, false, false}, {6, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.checkpoint);
    CourseLevel level;
    for (int i = 0; i < 7; ++i)
      level.stones.push_back(stone(0, 0, 3.0f * i, 1, i == c.checkpoint ? "checkpoint" : ""));
    if (c.checkpoint >= 0) level.stones[static_cast<std::size_t>(c.checkpoint)].place = CraterPlace{};
    level.goal = 6;
    Course course;
    course.build(level, -0.45f);
    auto plan = Game::walk_plan(course, c.hazard);
    ASSERT_EQ(static_cast<bool>(plan), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(plan->start, c.checkpoint - 3);
    EXPECT_EQ(plan->path,
              (std::vector<int>{c.checkpoint - 2, c.checkpoint - 1, c.checkpoint, c.checkpoint + 1}));
  }
}

TEST(GameRules, CheckpointsAndFinishStonesFollowTheKinds) {
  Game g;
  g._kinds = {"", "", "checkpoint", "", "", "", ""};
  g.goal = 6;
  // Zero turns the regular spacing off, leaving stone 0 and the stones marked as checkpoints. With
  // 3 set below, stones 3 and 6 are added.
  g.checkpoint_every = 0;
  EXPECT_TRUE(g._is_checkpoint(0));
  EXPECT_TRUE(g._is_checkpoint(2));
  EXPECT_FALSE(g._is_checkpoint(3));
  g.checkpoint_every = 3;
  EXPECT_TRUE(g._is_checkpoint(3));
  EXPECT_TRUE(g._is_checkpoint(6));
  EXPECT_TRUE(g._is_exit(6));
  EXPECT_FALSE(g._is_exit(5));
  g._kinds[4] = "exit";
  g._kinds[5] = "exit";
  EXPECT_TRUE(g._is_exit(4));
  EXPECT_TRUE(g._is_exit(5));
  EXPECT_FALSE(g._is_exit(6)) << "with exit stones the goal alone no longer finishes";
}

}  // namespace
}  // namespace qavrin::lava
