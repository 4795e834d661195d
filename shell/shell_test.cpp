// The Shell's home and game host without a server: games are defined in memory and played by the little
// classes of test_shell.h; the server base is a port nothing listens on.
#include "shell/shell.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/os/open_url.h"
#include "kit/ui.h"
#include "shell/config.h"
#include "shell/exit_btn.h"
#include "shell/test_shell.h"
#include "shell/word_rule.h"

namespace qavrin {
namespace {

using testing_shell::ShellTest;
using testing_shell::TestGame;
using testing_shell::TestWorld;

// ---- the home

TEST_F(ShellTest, TheTilesBoxHoldsTheThreeTilesInOrder) {
  start();
  const struct {
    const char* name;
    const char* word;
  } expected[] = {{"Web_school", "בית הספר"}, {"Tile_island", "אי החיות"}, {"Tile_lava", "הרצפה היא לבה"}};
  // A wrong count has to end the test here, because the loop below asks for children 0 to 2 by
  // index.
  ASSERT_EQ(home()->tiles()->child_count(), 3);
  for (int i = 0; i < 3; ++i) {
    auto* b = dynamic_cast<qv::ui::Button*>(home()->tiles()->child(i));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->name(), expected[i].name);
    EXPECT_EQ(b->text(), expected[i].word);
    EXPECT_FALSE(b->is_disabled());
  }
  EXPECT_EQ(home()->version_label()->text(), packs->version_text());
}

TEST_F(ShellTest, EveryButtonOnTheHomeLayerShowsAHebrewWord) {
  start();
  // Everything the home layer can hold at once: the banner, the busy overlay, the update screen.
  peer()._on_notice("יש גרסה חדשה", Config::app_url() + "qavrin.apk");
  home()->show_busy("מכינים את המשחק...");
  peer()._show_update_screen(Config::app_url() + "qavrin.apk");
  ASSERT_NE(home()->find_child("UpdateScreen"), nullptr);
  int buttons = 0;
  // A walk with its own stack over the whole subtree. It does not ask whether a node is visible,
  // so buttons under a hidden parent are counted as well.
  std::vector<const qv::Node*> todo{shell->home_layer()};
  while (!todo.empty()) {
    const qv::Node* n = todo.back();
    todo.pop_back();
    if (dynamic_cast<const qv::ui::Button*>(n)) buttons++;
    for (const auto& c : n->children())
      todo.push_back(c.get());
  }
  // A lower bound rather than an exact number: without it, the loop below would also pass on a
  // layer that holds no buttons at all.
  EXPECT_GE(buttons, 10) << "the walk found the home's buttons";
  for (const qv::ui::Button* b : WordRule::unworded(*shell->home_layer()))
    ADD_FAILURE() << b->path() << " shows no Hebrew word: \"" << b->text() << "\"";

  // The button is never added to a tree, so this also shows that unworded examines the node it is
  // given and not just that node's children. Its empty text is reported once until mark_titled
  // exempts it.
  auto unmarked = Ui::button("");
  EXPECT_EQ(WordRule::unworded(*unmarked).size(), 1u);
  WordRule::mark_titled(*unmarked);
  EXPECT_TRUE(WordRule::unworded(*unmarked).empty()) << "a titled button keeps the rule";
}

TEST_F(ShellTest, ATilePressThatRebuildsTheTilesFreesThePressedTileOnlyAfterThePress) {
  start();
  qv::ui::Button* pressed = tile("Tile_lava");
  // The raw pointer may dangle once the frame ends, so liveness is asked through this weak handle,
  // and `pressed` serves later as an address to compare with.
  qv::Weak<qv::ui::Button> old(pressed);
  bool alive_in_press = false;
  // As a session change does: the press leads to a rebuild of the very tiles.
  home()->tile_pressed.connect(*shell, [&](const std::string&) {
    // Runs while the press is still on the call stack. The tile is looked at three times in all:
    // here, after tap() has returned, and after the frame has ended.
    peer()._refresh_who();
    alive_in_press = old.is_alive();
  });
  ASSERT_TRUE(tap(pressed));
  EXPECT_TRUE(alive_in_press);
  EXPECT_TRUE(old.is_alive()) << "freed under its own press";
  EXPECT_EQ(home()->tiles()->child_count(), 3) << "the old tiles left the box at once";
  // Comparing addresses proves something only before the step below: while the old tile is alive,
  // a new one cannot have been given the same address.
  EXPECT_NE(tile("Tile_lava"), pressed);
  EXPECT_NE(tile("Tile_lava"), nullptr) << "the new tile keeps the name";
  step();
  EXPECT_FALSE(old.is_alive()) << "freed at the end of the frame";
}

// Each address is checked by the static test and again by a real tap, so the two cannot drift
// apart. With "packs/kit.pck", is_installer_url is false, the banner shows all the same, and the
// tap leaves no recorded call.
TEST_F(ShellTest, TheUpdateBannerOpensOnlyAnInstallerUnderTheAppPath) {
  const std::string app = Config::app_url();
  const struct {
    std::string url;
    bool opens;
  } cases[] = {
      {app + "qavrin.apk", true},
      {app + "qavrin-0.10_b.apk", true},
      {app, false},
      {app + "../qavrin.apk", false},
      {app + "packs/kit.pck", false},
      {app + ".hidden", false},
      {app + "qavrin.apk?x=1", false},
      {app + "qavrin.apk#x", false},
      {"http://example.com/api/app/qavrin.apk", false},
      {"javascript:alert(1)", false},
  };
  start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(Shell::is_installer_url(c.url), c.opens);
    // A new recorder for each case, so its size counts this tap alone: 1 for "qavrin.apk", 0 for
    // "qavrin.apk?x=1".
    qv::os::UrlOpenRecorder recorder;
    peer()._on_notice("יש גרסה חדשה", c.url);
    // A refused address does not keep the banner away; the refusal comes when it is tapped.
    EXPECT_TRUE(home()->banner()->is_visible());
    ASSERT_TRUE(tap(home()->banner()));
    EXPECT_EQ(recorder.calls().size(), c.opens ? 1u : 0u);
    // The EXPECT above lets the test go on after a failure, so the list is checked again before
    // its first element is read.
    if (c.opens && !recorder.calls().empty()) {
      EXPECT_EQ(recorder.calls()[0].back(), c.url);
    }
  }
}

TEST_F(ShellTest, ParentsOpensTheParentsPageOutsideTheApp) {
  start();
  qv::os::UrlOpenRecorder recorder;
  ASSERT_TRUE(tap(home()->parents_button()));
  ASSERT_EQ(recorder.calls().size(), 1u);
  EXPECT_EQ(recorder.calls()[0].back(), Config::base() + "/parent");
}

// ---- opening and closing games

TEST_F(ShellTest, AGameOpensWithItsApiAndClosesThroughExit) {
  start();
  // No frame is stepped before the game is looked up, so this opening has to finish inside the
  // call. An opening that fails, or a world that still boots, goes on after _open_game has
  // returned.
  shell->_open_game("upright");
  TestGame* game = test_game();
  ASSERT_NE(game, nullptr);
  EXPECT_EQ(game->name(), "Game_upright");
  EXPECT_EQ(game->parent(), shell);
  EXPECT_EQ(game->process_mode(), qv::ProcessMode::Pausable);
  ASSERT_NE(game->api_at_enter, nullptr) << "the api is set before the node joins the tree";
  GameApi* api = shell->api();
  EXPECT_EQ(game->api_at_enter, api);
  EXPECT_EQ(api->name(), "GameApi");
  EXPECT_EQ(api->game_id, "upright");
  EXPECT_EQ(api->version, packs->version_text());
  EXPECT_TRUE(api->party_ticket.empty());
  EXPECT_FALSE(shell->home_layer()->is_visible());
  EXPECT_TRUE(shell->is_exit_shown());
  // opening_id names the opening under way and is empty again once it has ended, here with a
  // running game and elsewhere with a failure message.
  EXPECT_TRUE(shell->opening_id().empty());

  // Both handles are taken before the exit, since neither raw pointer may be followed once the
  // frames below have run.
  qv::Weak<qv::Node> node(game);
  qv::Weak<GameApi> weak_api(api);
  api->exit();
  // The Shell's own state changes within the call to exit(), before any frame; the freeing of the
  // two nodes is checked after the steps.
  EXPECT_FALSE(shell->has_game());
  EXPECT_TRUE(shell->home_layer()->is_visible());
  EXPECT_FALSE(shell->is_exit_shown());
  step(2);
  EXPECT_FALSE(node.is_alive());
  EXPECT_FALSE(weak_api.is_alive());
}

TEST_F(ShellTest, AGameThatLeavesFromItsOwnFrameIsFreedAfterIt) {
  start();
  shell->_open_game("upright");
  TestGame* game = test_game();
  ASSERT_NE(game, nullptr);
  qv::Weak<qv::Node> node(game);
  // The game asks to leave while its own frame code is running, so it must outlive that code and
  // still be gone when the single step returns.
  game->leave_in_process = true;
  step();
  EXPECT_FALSE(shell->has_game());
  EXPECT_FALSE(node.is_alive());
  // The next opening in the same frame as a close keeps the stable name.
  shell->_open_game("upright");
  // No frame passes between these calls, so the closed game must have given up its name by the
  // time the next one takes it.
  peer()._close_game();
  shell->_open_game("upright");
  ASSERT_NE(test_game(), nullptr);
  EXPECT_EQ(test_game()->name(), "Game_upright");
}

TEST_F(ShellTest, TheExitButtonClosesTheGameFromInsideItsOwnPress) {
  start();
  shell->_open_game("upright");
  auto* exit = dynamic_cast<ExitBtn*>(shell->find_child("ExitButton"));
  ASSERT_NE(exit, nullptr);
  EXPECT_EQ(exit->parent()->name(), "ExitLayer");
  qv::Weak<ExitBtn> button(exit);
  // The handler takes away the very button that is being pressed. The weak handle shows that it
  // outlives tap() and goes with the next step.
  ASSERT_TRUE(tap(exit));
  EXPECT_FALSE(shell->has_game());
  EXPECT_FALSE(shell->is_exit_shown());
  EXPECT_TRUE(button.is_alive()) << "freed under its own press";
  step();
  EXPECT_FALSE(button.is_alive());
}

TEST_F(ShellTest, ACloseRequestQuitsAtOnce) {
  start();
  shell->_open_game("upright");
  // One request is enough even with a game running, unlike the back key, whose first press closes
  // the game and whose second quits.
  qv::os::window_state().close_requested.emit();
  EXPECT_TRUE(tree.is_quitting());
}

TEST_F(ShellTest, TheBackKeyClosesTheGameAndThenQuits) {
  start();
  shell->_open_game("upright");
  ASSERT_TRUE(shell->has_game());
  // The signals are emitted directly and no frame is stepped, so each press must take effect
  // inside its own emit.
  qv::os::window_state().back_requested.emit();
  EXPECT_FALSE(shell->has_game());
  EXPECT_FALSE(tree.is_quitting());
  qv::os::window_state().back_requested.emit();
  EXPECT_TRUE(tree.is_quitting());
}

TEST_F(ShellTest, ALandscapeGameInAPortraitWindowWaitsPausedUnderTheRotateHint) {
  start();
  // The precondition of the whole test: the hint depends on the game's orientation differing from
  // the window's, so the window has to be portrait at the start.
  ASSERT_EQ(ui.design_size(), qv::render::DESIGN_PORTRAIT);
  shell->_open_game("lava");
  step();
  TestGame* game = test_game();
  ASSERT_NE(game, nullptr);
  EXPECT_TRUE(shell->is_rotate_shown());
  EXPECT_TRUE(tree.is_paused());
  EXPECT_NE(shell->find_child("RotateHint"), nullptr);
  // The count is taken after the pause has begun, so three more frames must leave it exactly as it
  // is.
  const int before = game->processed;
  step(3);
  EXPECT_EQ(game->processed, before) << "the game stands still";

  // The new size reaches the layout and the hint with the step that follows; asking before it
  // could still find the portrait state.
  window(1280, 720);
  step();
  EXPECT_EQ(ui.design_size(), qv::render::DESIGN_LANDSCAPE);
  EXPECT_FALSE(shell->is_rotate_shown());
  EXPECT_FALSE(tree.is_paused());
  step(2);
  EXPECT_GT(game->processed, before) << "the game runs on";

  // Turned back so that the game is closed while paused. A pause left behind would freeze the
  // home, with no game left to rotate for.
  window(720, 1280);
  step();
  EXPECT_TRUE(tree.is_paused());
  peer()._close_game();
  EXPECT_FALSE(shell->is_rotate_shown());
  EXPECT_FALSE(tree.is_paused()) << "closing the game lets the tree run again";
}

TEST_F(ShellTest, FailedOpeningsLeaveTheirMessageAndTheNextTapTriesAgain) {
  const struct {
    const char* id;
    std::string_view message;
  } cases[] = {
      {"broken", Shell::MSG_FAILED},        // its entry names no registered class
      {"ghost", Shell::MSG_NO_CONNECTION},  // no pack of that id can be fetched
  };
  start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    shell->_open_game(c.id);
    // Waits in real time, up to ten seconds, because the end of a fetch is not tied to a number of
    // frames.
    ASSERT_TRUE(tree.run_until_realtime([&] { return shell->opening_id().empty(); }, 10.0));
    EXPECT_FALSE(shell->has_game());
    EXPECT_TRUE(home()->is_busy_shown());
    EXPECT_EQ(home()->busy_message()->text(), c.message);
    EXPECT_TRUE(shell->home_layer()->is_visible());
    EXPECT_EQ(shell->api(), nullptr);
    // The overlay stays up with its message after a failure. Left there, it would let the next
    // case pass its is_busy_shown check on the old overlay.
    home()->hide_busy();
  }
  shell->_open_game("upright");
  EXPECT_TRUE(shell->has_game()) << "a failed opening leaves nothing in the way";
}

TEST_F(ShellTest, AWorldShowsTheExitButtonOnlyAfterItsBoot) {
  start();
  shell->_open_game("start");
  auto* world = dynamic_cast<TestWorld*>(shell->game());
  ASSERT_NE(world, nullptr);
  // A world counts as the running game from the moment it is created, but the exit button waits
  // for its boot, so has_game and is_exit_shown differ in between.
  EXPECT_FALSE(shell->is_exit_shown());
  shell->_open_game("upright");
  EXPECT_EQ(shell->game(), world) << "a second opening while one runs does nothing";
  ASSERT_TRUE(tree.run_until([&] { return world->booted; }, 3.0));
  // The Shell gets one more frame to notice that the boot has ended.
  step();
  EXPECT_TRUE(shell->is_exit_shown());
  EXPECT_FALSE(home()->is_busy_shown());
}

TEST_F(ShellTest, AWorldClosedDuringItsBootNeverShowsTheExitButton) {
  start();
  shell->_open_game("start");
  qv::Weak<qv::Node> first(shell->game());
  ASSERT_TRUE(first.is_alive());
  // Thirty frames leave the first boot unfinished, so the back key closes the world in the middle
  // of its opening.
  step(30);
  qv::os::window_state().back_requested.emit();
  EXPECT_FALSE(shell->has_game());
  EXPECT_TRUE(shell->opening_id().empty());
  step();
  EXPECT_FALSE(first.is_alive());

  // A new opening of the same world: the old boot ends first and must leave it alone.
  shell->_open_game("start");
  auto* second = dynamic_cast<TestWorld*>(shell->game());
  ASSERT_NE(second, nullptr);
  // By now the first boot would be at frame 30 + 1 + 40 = 71 and the second is at 40. A boot whose
  // length lies between the two has ended for the closed world alone, so whatever it still does
  // would show here.
  step(40);  // past the old boot, before the new one
  EXPECT_FALSE(second->booted);
  EXPECT_FALSE(shell->is_exit_shown()) << "the closed opening showed the exit button";
  EXPECT_EQ(shell->opening_id(), "start") << "the closed opening ended the new one";
  ASSERT_TRUE(tree.run_until([&] { return second->booted; }, 2.0));
  step();
  EXPECT_TRUE(shell->is_exit_shown());
  EXPECT_TRUE(shell->opening_id().empty());
}

TEST_F(ShellTest, AnInvitationTicketGoesOnlyToItsOwnGameWithinAMinute) {
  start();
  // The "g" field holds the id of the game the ticket is for; it is matched against the id being
  // opened.
  const qv::Json ticket = {{"k", "tk1"}, {"s", "room7"}, {"g", "upright"}};
  shell->_open_game("lava");
  shell->_on_invite_ticket(ticket);
  ASSERT_NE(shell->api(), nullptr);
  EXPECT_EQ(shell->api()->game_id, "upright")
      << "accepting closes the running game and opens the invited one";
  EXPECT_EQ(shell->api()->party_ticket, ticket);
  EXPECT_TRUE(shell->pending_ticket().empty());
  peer()._close_game();

  // Accepted while another opening is under way: that one goes on, and the ticket waits for its own game.
  const qv::Json lava = {{"k", "tk2"}, {"s", "room8"}, {"g", "lava"}};
  // "ghost" serves as an opening that stays under way until its fetch fails, long enough to accept
  // a ticket meanwhile. An ASSERT that fails in here leaves the lambda, not the test.
  auto accept_during_an_opening = [&] {
    shell->_open_game("ghost");
    shell->_on_invite_ticket(lava);
    EXPECT_EQ(shell->opening_id(), "ghost");
    EXPECT_FALSE(shell->has_game());
    EXPECT_EQ(shell->pending_ticket(), lava);
    ASSERT_TRUE(tree.run_until_realtime([&] { return shell->opening_id().empty(); }, 10.0));
  };
  accept_during_an_opening();
  // Opening another game neither receives the ticket nor uses it up: the "lava" opening below
  // still gets it.
  shell->_open_game("upright");
  EXPECT_TRUE(shell->api()->party_ticket.empty()) << "not its game";
  peer()._close_game();
  shell->_open_game("lava");
  EXPECT_EQ(shell->api()->party_ticket, lava);
  peer()._close_game();

  // The first ticket was used up by the opening above, so a second one is accepted for the expiry
  // check.
  accept_during_an_opening();
  // The condition never holds, so the run lasts for its full limit, one second past the ticket's
  // lifetime.
  tree.run_until([] { return false; }, Shell::TICKET_TTL_S + 1, 0.25);
  shell->_open_game("lava");
  EXPECT_TRUE(shell->api()->party_ticket.empty()) << "expired";
  // An expired ticket is dropped as well as withheld, so no later opening can pick it up.
  EXPECT_TRUE(shell->pending_ticket().empty());
}

TEST_F(ShellTest, ThePlaceStringFollowsWhatIsOnScreen) {
  start();
  auto place = [&] {
    Shell::Place p = shell->_refresh_place();
    return p.overlay.empty() ? p.base : p.base + " · " + p.overlay;
  };
  EXPECT_EQ(place(), "האפליקציה · מסך הבית");
  // Landscape first, because "lava" in a portrait window would wait under the rotate hint.
  window(1280, 720);
  shell->_open_game("lava");
  TestGame* game = test_game();
  ASSERT_NE(game, nullptr);
  EXPECT_EQ(place(), "האפליקציה · הרצפה היא לבה");
  game->show_lobby();
  EXPECT_EQ(place(), "האפליקציה · הרצפה היא לבה · לובי");
  game->show_entry();
  EXPECT_EQ(place(), "האפליקציה · הרצפה היא לבה · כניסה");
  // The entry screen is still showing, so this also fixes the precedence: the detail given by the
  // game replaces the overlay's word.
  shell->api()->place_detail = "שלב 2";
  EXPECT_EQ(place(), "האפליקציה · הרצפה היא לבה · שלב 2");
  peer()._close_game();
  EXPECT_EQ(place(), "האפליקציה · מסך הבית");
}

TEST_F(ShellTest, ThePlaceIsLoggedOnceEachTimeItChanges) {
  std::vector<std::string> logged;
  // Installed before start(), so a place logged during the start is caught too. Other tags are
  // dropped.
  qv::LogCapture capture([&](qv::LogLevel, std::string_view tag, std::string_view text) {
    if (tag == "place") logged.emplace_back(text);
  });
  start();
  shell->_refresh_place();
  shell->_open_game("upright");
  TestGame* game = test_game();
  ASSERT_NE(game, nullptr);
  shell->_refresh_place();
  game->show_lobby();
  shell->_refresh_place();
  // No refresh follows the close, yet the home is expected as the last entry, so closing must log
  // the new place itself.
  peer()._close_game();
  // Four entries, one for each change: home, game, lobby, home. A refresh that finds the place
  // unchanged adds nothing. "upright" appears under the general word for a game, while "lava" has
  // a title of its own.
  const std::vector<std::string> want = {"האפליקציה · מסך הבית", "האפליקציה · משחק",
                                         "האפליקציה · משחק · לובי", "האפליקציה · מסך הבית"};
  EXPECT_EQ(logged, want);
}

TEST_F(ShellTest, AnUpdateNoticeReachesTheRunningGame) {
  start();
  shell->_open_game("upright");
  std::vector<std::string> seen;
  shell->api()->notice.connect(*shell, [&](const std::string& text, const std::string& url) {
    seen = {text, url};
  });
  // An empty address still goes to the game, together with the text; it just leaves the banner
  // hidden, as there would be nothing to open.
  peer()._on_notice("יש גרסה חדשה", "");
  EXPECT_EQ(seen, (std::vector<std::string>{"יש גרסה חדשה", ""}));
  EXPECT_FALSE(home()->banner()->is_visible()) << "no url, no banner";
}

}  // namespace
}  // namespace qavrin
