// The app against the real local server: Boot brings the build's packs up to date and mounts them, and the
// lava tile opens the lava pack's entry. The lava game itself is not part of this build yet, so a test game
// is registered under the pack's entry and plays the game's side.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/audio/audio_server.h"
#include "engine/core/scene_tree.h"
#include "engine/core/script_registry.h"
#include "engine/io/app_files.h"
#include "engine/io/config_file.h"
#include "engine/io/files.h"
#include "engine/io/user_data.h"
#include "engine/os/args.h"
#include "engine/os/open_url.h"
#include "engine/os/window_state.h"
#include "engine/ui/viewport.h"
#include "server/fixtures.h"
#include "server/testing/server_process.h"
#include "shell/boot.h"
#include "shell/exit_btn.h"
#include "shell/game_api.h"
#include "shell/home.h"
#include "shell/hub.h"
#include "shell/packs.h"
#include "shell/session.h"
#include "shell/shell.h"
#include "shell/test_booted_app.h"
#include "shell/test_shell.h"
#include "shell/voice.h"

namespace qavrin {
namespace {

using testing_shell::TestGame;

// Has to equal the entry named by the server's lava pack, since the Shell looks the game up in the
// registry under that name.
constexpr const char* LAVA_ENTRY = "games/lava/game";

// Starts a server for each test and boots the whole app against it. Tests then act as a player
// does, through taps and window signals, and read the result from the Shell's nodes.
class GameHostCheck : public testing_shell::BootedAppTest {
 protected:
  // The order matters: the server gives the base address, the game must be registered before a
  // tile can open it, and before_boot() must write its files before Boot reads them. The window
  // starts in portrait, 720 by 1280, which the rotate hint test builds on.
  void SetUp() override {
    auto started = server::testing::ServerProcess::start();
    ASSERT_TRUE(started) << started.error().message;
    server = std::move(*started);
    qv::scripts().add<TestGame>(LAVA_ENTRY);
    before_boot();
    boot({"--base=" + server->base_url()}, 720, 1280);
  }
  // The script registry is shared by the whole process, so the entry is taken out before the next
  // test adds it again.
  void TearDown() override {
    qv::scripts().remove(LAVA_ENTRY);
    BootedAppTest::TearDown();
  }

  // Runs before Boot starts: a session file written here is the device's account.
  virtual void before_boot() {}
  void window(int width, int height) { qv::os::window_state().set_window_size({width, height}); }
  // Steps a fixed 1/60 s each, independent of the real clock: frames(5) is about 0.083 s of tree
  // time.
  void frames(int n) {
    for (int i = 0; i < n; ++i)
      tree.step(1.0 / 60);
  }
  qv::ui::Button* lava_tile() const { return tile("Tile_lava"); }
  // Refreshes the place by hand first, so the answer reflects the screen of this moment and not
  // that of the last refresh.
  std::string place() const {
    shell->_refresh_place();
    return shell->voice()->place();
  }
};

TEST_F(GameHostCheck, TheLavaTileOpensTheGameOfItsPackAndTheExitButtonAndTheBackKeyCloseIt) {
  Packs* packs = shell->packs();
  ASSERT_TRUE(packs->is_loaded("lava")) << "Boot mounted the server's lava pack";
  EXPECT_EQ(place(), "האפליקציה · מסך הבית");

  ASSERT_TRUE(tap(lava_tile()));
  // The cast yields null both when no game opened and when another class did. The failure message
  // then prints the busy text, where the Shell says why.
  auto* game = dynamic_cast<TestGame*>(shell->game());
  ASSERT_NE(game, nullptr) << shell->home()->busy_message()->text();
  EXPECT_EQ(game->name(), "Game_lava");
  EXPECT_EQ(game->api_at_enter, shell->api());
  EXPECT_EQ(shell->api()->version, packs->version_text());
  // The version text carries the first 8 characters of the loaded pack's hash, which ties it to
  // the pack that was really mounted.
  EXPECT_NE(shell->api()->version.find(packs->loaded_sha("lava").substr(0, 8)), std::string::npos);
  EXPECT_EQ(place(), "האפליקציה · הרצפה היא לבה");

  // The lava pack asks for landscape: in a portrait window the game waits paused under the rotate hint.
  frames(1);
  EXPECT_TRUE(shell->is_rotate_shown());
  EXPECT_TRUE(tree.is_paused());
  // The count is taken while paused. Five more frames must leave it as it is, and after the turn
  // to landscape it must grow again.
  const int still = game->processed;
  frames(5);
  EXPECT_EQ(game->processed, still);
  window(1280, 720);
  frames(2);
  EXPECT_FALSE(shell->is_rotate_shown());
  EXPECT_FALSE(tree.is_paused());
  EXPECT_GT(game->processed, still);
  EXPECT_EQ(ui.design_size(), qv::render::DESIGN_LANDSCAPE);

  // Looked up by name among the Shell's children, since the button exists just while a game is
  // open; the last check of this test finds it gone.
  auto* exit = dynamic_cast<ExitBtn*>(shell->find_child("ExitButton"));
  ASSERT_NE(exit, nullptr);
  ASSERT_TRUE(tap(exit));
  // Closing is not complete inside the tap: the frames let queued nodes be freed before the test
  // looks for them.
  frames(2);
  EXPECT_FALSE(shell->has_game());
  EXPECT_EQ(shell->find_child("Game_lava"), nullptr);
  EXPECT_TRUE(shell->home_layer()->is_visible());
  EXPECT_FALSE(shell->home()->is_busy_shown());
  EXPECT_EQ(place(), "האפליקציה · מסך הבית");

  ASSERT_TRUE(tap(lava_tile()));
  ASSERT_TRUE(shell->has_game());
  // Second way out, on a freshly opened game: the platform's back signal in place of the exit
  // button.
  qv::os::window_state().back_requested.emit();
  frames(2);
  EXPECT_FALSE(shell->has_game());
  EXPECT_EQ(shell->find_child("ExitButton"), nullptr);
  EXPECT_FALSE(tree.is_quitting()) << "the back key closed the game, not the app";
}

TEST_F(GameHostCheck, AnEntryWithoutAGameAndAPackThatCannotBeFetchedSayWhatWentWrong) {
  // The pack stays mounted but its entry now names nothing, so opening fails after the pack step.
  // The message differs from the one for a missing connection below.
  qv::scripts().remove(LAVA_ENTRY);
  ASSERT_TRUE(tap(lava_tile()));
  // opening_id() empties when the attempt is over, whether it succeeded or failed, so the outcome
  // is checked separately.
  ASSERT_TRUE(tree.run_until_realtime([&] { return shell->opening_id().empty(); }, 10.0));
  EXPECT_FALSE(shell->has_game());
  EXPECT_TRUE(shell->home()->is_busy_shown());
  EXPECT_EQ(shell->home()->busy_message()->text(), "משהו לא עבד. נסו שוב");

  // With the server gone, a pack that is not on the device cannot be fetched. The attempt gets up
  // to 30 s of real time to give up.
  server->stop();
  shell->_open_game("ghost");
  ASSERT_TRUE(tree.run_until_realtime([&] { return shell->opening_id().empty(); }, 30.0));
  EXPECT_FALSE(shell->has_game());
  EXPECT_EQ(shell->home()->busy_message()->text(), "אין חיבור. נסו שוב");
  EXPECT_TRUE(shell->home_layer()->is_visible());
}

TEST_F(GameHostCheck, SigningInChangesTheHomeAndTheSchoolTileOpensTheSiteWithAOneTimeCode) {
  namespace fx = server::fixtures;
  Home* home = shell->home();
  EXPECT_EQ(home->who()->text(), "משחקים בלי חשבון");
  {
    // This recorder ends with its block, so the one made after sign-in starts with an empty list
    // and its first call belongs to the second tap.
    qv::os::UrlOpenRecorder recorder;
    ASSERT_TRUE(tap(tile("Web_school")));
    EXPECT_TRUE(recorder.calls().empty()) << "signed out: nothing opens";
    EXPECT_NE(shell->login(), nullptr) << "the sign-in screen instead";
    // Back closes the sign-in screen at once; the frame after it lets the tree finish the removal
    // before the real login starts.
    qv::os::window_state().back_requested.emit();
    EXPECT_EQ(shell->login(), nullptr);
    frames(1);
  }

  bool done = false;
  // The coroutine reaches its captures through this closure, so the closure is a named local that
  // stays alive during the wait and not a temporary.
  auto login = [&]() -> qv::Task<> {
    co_await shell->session()->login(std::string(fx::SECOND_KID.name), std::string(fx::SECOND_KID.password),
                                     Remember::Yes);
    done = true;
  };
  login();
  // The login goes over a real socket, so the wait is in real time and not in fast simulated
  // frames.
  ASSERT_TRUE(tree.run_until_realtime([&] { return done; }, 10.0));
  ASSERT_TRUE(shell->session()->logged_in());
  EXPECT_EQ(home->who()->text(), "שלום " + std::string(fx::SECOND_KID.name));
  EXPECT_EQ(home->account_button()->text(), "התפריט שלי");
  EXPECT_EQ(home->tiles()->child_count(), 3);

  qv::os::UrlOpenRecorder recorder;
  ASSERT_TRUE(tap(tile("Web_school")));
  EXPECT_TRUE(home->is_busy_shown());
  ASSERT_TRUE(tree.run_until_realtime([&] { return !recorder.calls().empty(); }, 10.0));
  // A recorded call is a list of arguments, and the address is its last one.
  const std::string url = recorder.calls()[0].back();
  EXPECT_EQ(url, server->base_url() + "/?appcode=" + std::string(fx::APP_CODE) + "&go=school");
  // The address carries the one-time code. The account's lasting token must not appear in it, as
  // addresses end up in browser histories and logs.
  EXPECT_EQ(url.find(fx::SECOND_KID.tok), std::string::npos);
  EXPECT_FALSE(home->is_busy_shown());
}

// The website kid of the fixture world: its hub connection brings a wallet and a me record.
class SignedInGameHostCheck : public GameHostCheck {
 protected:
  // Writes the session file in the form Session reads, so Boot comes up already signed in. The
  // folder has to exist before the save, and mode 0600 leaves the file to its owner alone.
  void before_boot() override {
    namespace fx = server::fixtures;
    qv::io::ConfigFile file;
    file.set_value("acct", "pid", std::string(fx::WEBSITE_KID.pid));
    file.set_value("acct", "tok", std::string(fx::WEBSITE_KID.tok));
    file.set_value("acct", "ch", std::string(fx::WEBSITE_KID.ch));
    (void)qv::io::make_folders(qv::io::user_path(""));
    ASSERT_TRUE(file.save(qv::io::user_path("session.cfg"), 0600).has_value());
  }
};

TEST_F(SignedInGameHostCheck, AGameReadsTheWalletAndTheMeRecordOfTheShellsHub) {
  namespace fx = server::fixtures;
  Hub* hub = shell->hub();
  // Waits for both the record and the balance, as the checks below read both and the tap should
  // come after they have arrived.
  ASSERT_TRUE(
      tree.run_until_realtime([&] { return hub->me_ok() && hub->lumi() == fx::WALLET_BALANCE; }, 15.0));
  const qv::Json& me = hub->me_data();
  ASSERT_TRUE(me.contains("prof") && me["prof"].contains("human")) << me.dump();
  ASSERT_TRUE(me.contains("of")) << "the fixture's me record carries an outfit";

  ASSERT_TRUE(tap(lava_tile()));
  ASSERT_NE(dynamic_cast<TestGame*>(shell->game()), nullptr) << shell->home()->busy_message()->text();
  GameApi* api = shell->api();
  ASSERT_NE(api, nullptr);
  EXPECT_EQ(api->hub(), hub);
  EXPECT_EQ(api->lumi(), fx::WALLET_BALANCE);
  const qv::Json look = api->party_look();
  // The two fallbacks differ on purpose: if "kc" were missing on both sides, "?" and "" would not
  // compare equal.
  EXPECT_EQ(look.value("kc", "?"), me.value("kc", "")) << look.dump();
  EXPECT_EQ(look.value("kc", ""), std::string(fx::WEBSITE_KID.ch));
  EXPECT_EQ(look.value("ch", ""), std::string(fx::WEBSITE_KID.ch));

  // The record and the wallet go with the connection: a stopped hub leaves the game none of them.
  hub->stop();
  // Same API object as before: the values are read from the hub at each call and not kept from the
  // time the game opened.
  EXPECT_EQ(api->lumi(), -1);
  // The fallback "?" makes the key itself required: it must be there and be empty.
  EXPECT_EQ(api->party_look().value("kc", "?"), "");
}

}  // namespace
}  // namespace qavrin
