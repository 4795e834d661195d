// The Shell's screens over the home without a server: the sign-in screen, the settings page, the user menu
// and the friends screen open once, name the place, and close on the back key; the menu's signals lead where
// they should; the captions sit on their layer; the speech preference is applied at start.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "engine/io/config_file.h"
#include "engine/io/files.h"
#include "engine/io/user_data.h"
#include "engine/os/open_url.h"
#include "kit/sfx.h"
#include "shell/avatar/avatar_screen.h"
#include "shell/captions.h"
#include "shell/friends/friends.h"
#include "shell/login.h"
#include "shell/settings/prefs.h"
#include "shell/settings/settings.h"
#include "shell/shell.h"
#include "shell/test_shell.h"
#include "shell/usermenu/user_menu.h"
#include "shell/voice.h"

namespace qavrin {
namespace {

using testing_shell::ShellTest;

TEST_F(ShellTest, TheSignInScreenOpensOnceNamesThePlaceAndTheBackKeyFreesIt) {
  start();
  shell->_show_login();
  Login* login = shell->login();
  ASSERT_NE(login, nullptr);
  EXPECT_EQ(login->parent(), home()) << "over the home, on the home layer";
  shell->_show_login();
  EXPECT_EQ(shell->login(), login) << "at most one";
  // The place is read after a step, once the new screen has been part of a frame.
  step();
  EXPECT_EQ(shell->_refresh_place().base, "האפליקציה · כניסה");

  qv::os::window_state().back_requested.emit();
  // The handle is empty right after the key, while the node leaves the home only with the next
  // step. The two are therefore checked separately, here and in the tests below.
  EXPECT_EQ(shell->login(), nullptr);
  step();
  EXPECT_EQ(home()->find_child("Login", qv::Recursive::No), nullptr);
  EXPECT_FALSE(tree.is_quitting()) << "the back key closed the screen, not the app";
  EXPECT_EQ(shell->_refresh_place().base, "האפליקציה · מסך הבית");
}

TEST_F(ShellTest, ASignedInDoneChimesAndFreesTheScreen) {
  start();
  for (bool ok : {false, true}) {
    shell->_show_login();
    const auto chimes = [&] {
      // The event list keeps growing over both rounds, so each round compares the count before and
      // after instead of expecting a total.
      return std::count(shell->sfx()->events().begin(), shell->sfx()->events().end(), "chime");
    };
    const auto before = chimes();
    // Emitted in the screen's place, so no real sign-in is needed. Both outcomes close the screen,
    // but only a success chimes.
    shell->login()->done.emit(ok);
    EXPECT_EQ(chimes() - before, ok ? 1 : 0);
    EXPECT_EQ(shell->login(), nullptr);
    step();
  }
}

TEST_F(ShellTest, TheSettingsPageOpensOnceAndTheBackKeyClosesIt) {
  start();
  shell->open_settings();
  Settings* page = shell->settings_screen();
  ASSERT_NE(page, nullptr);
  step();
  EXPECT_EQ(page->name(), "Settings");
  EXPECT_EQ(page->shell(), shell);
  shell->open_settings();
  // The same pointer shows that the second call kept the open page and did not replace it.
  EXPECT_EQ(shell->settings_screen(), page);
  EXPECT_EQ(shell->_refresh_place().overlay, "הגדרות");

  qv::os::window_state().back_requested.emit();
  EXPECT_EQ(shell->settings_screen(), nullptr);
  step();
  EXPECT_FALSE(tree.is_quitting());
  // Its own close button closes it too.
  shell->open_settings();
  step();
  // Stands for a press on the page's own button: the Shell listens only to the signal, so this is
  // the path such a press takes.
  shell->settings_screen()->closed.emit();
  EXPECT_EQ(shell->settings_screen(), nullptr);
}

TEST_F(ShellTest, TheUserMenuOpensOnceAndTheBackKeyClosesIt) {
  // Written before start(), so the Shell is signed in from the beginning and the account button
  // leads to the menu.
  testing_shell::write_signed_in_session("נועה");
  start();
  ASSERT_TRUE(tap(home()->account_button()));
  UserMenu* menu = shell->user_menu();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->parent(), home());
  EXPECT_EQ(menu->session(), shell->session());
  EXPECT_EQ(menu->hub(), shell->hub());
  shell->open_user_menu();
  EXPECT_EQ(shell->user_menu(), menu) << "at most one";
  step();
  EXPECT_EQ(menu->name(), "UserMenu");
  EXPECT_EQ(shell->_refresh_place().overlay, "התפריט שלי");

  qv::os::window_state().back_requested.emit();
  EXPECT_EQ(shell->user_menu(), nullptr);
  step();
  EXPECT_EQ(home()->find_child("UserMenu", qv::Recursive::No), nullptr);
  EXPECT_FALSE(tree.is_quitting());
}

TEST_F(ShellTest, TheUserMenuSignalsLeadWhereTheySay) {
  testing_shell::write_signed_in_session("נועה");
  start();
  // Has to exist before the signal is emitted, so that it records the opening of the address. The
  // address is the last argument of the recorded call.
  qv::os::UrlOpenRecorder urls;
  shell->open_user_menu();
  step();
  // Kept out of the table below, whose rows all expect the menu to be gone afterwards.
  shell->user_menu()->open_parent.emit();
  EXPECT_NE(shell->user_menu(), nullptr) << "the parents' page leaves the menu open";
  ASSERT_EQ(urls.calls().size(), 1u);
  EXPECT_TRUE(urls.calls()[0].back().ends_with("/parent"));

  const struct {
    const char* signal;
    // Returns a reference to the signal, which is why the lambdas below spell out their return
    // type; with a plain deduced one they would try to return a copy. They capture nothing and so
    // convert to a function pointer, while `opened` reads the fixture and needs std::function.
    qv::Signal<>& (*of)(UserMenu&);
    std::function<bool()> opened;  // what stands over the home afterwards
  } cases[] = {
      {"closed", [](UserMenu& m) -> qv::Signal<>& { return m.closed; }, [] { return true; }},
      {"open_friends", [](UserMenu& m) -> qv::Signal<>& { return m.open_friends; },
       [&] { return shell->friends_screen() != nullptr; }},
      {"open_settings", [](UserMenu& m) -> qv::Signal<>& { return m.open_settings; },
       [&] { return shell->settings_screen() != nullptr; }},
      {"add_user", [](UserMenu& m) -> qv::Signal<>& { return m.add_user; },
       [&] { return shell->login() != nullptr; }},
      {"open_avatar", [](UserMenu& m) -> qv::Signal<>& { return m.open_avatar; },
       [&] { return shell->avatar_screen() != nullptr; }},
  };
  for (const auto& c : cases) {
    // Each row opens a menu of its own, because the signal of the row before closed the last one.
    shell->open_user_menu();
    step();
    ASSERT_NE(shell->user_menu(), nullptr) << c.signal;
    c.of(*shell->user_menu()).emit();
    EXPECT_EQ(shell->user_menu(), nullptr) << c.signal;
    EXPECT_TRUE(c.opened()) << c.signal;
    step();
    EXPECT_EQ(home()->find_child("UserMenu", qv::Recursive::No), nullptr) << c.signal;
    // Whatever opened goes again, the way the back key takes it.
    while (shell->login() || shell->settings_screen() || shell->friends_screen() || shell->avatar_screen())
      qv::os::window_state().back_requested.emit();
    // Lets the queued screens leave the tree before the next row opens another menu.
    step();
  }
  EXPECT_FALSE(tree.is_quitting());
}

TEST_F(ShellTest, TheAvatarEditorOpensOnceWithTheServicesAndTheBackKeyClosesItBeforeTheMenu) {
  testing_shell::write_signed_in_session("נועה");
  start();
  shell->open_avatar();
  AvatarScreen* page = shell->avatar_screen();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->parent(), home());
  EXPECT_EQ(page->hub(), shell->hub());
  EXPECT_EQ(page->live(), shell->live());
  // Asking again must keep the open editor, together with whatever was changed in it.
  shell->open_avatar();
  EXPECT_EQ(shell->avatar_screen(), page);
  step();

  // Under the editor a user menu is open too: the back key takes the editor first, then the menu.
  shell->open_user_menu();
  step();
  // Makes a change, so that closing has something to save.
  ASSERT_TRUE(page->model().set_skin(6));
  int closed = 0;
  // A listener of the test's own, to show that the back key makes the editor emit `closed` exactly
  // once, and not that the Shell drops it silently.
  page->closed.connect(*page, [&] { ++closed; });
  qv::os::window_state().back_requested.emit();
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(shell->avatar_screen(), nullptr);
  // Offline here: closing wrote the device copy and left the change pending rather than dropping it.
  EXPECT_TRUE(page->model().has_pending());
  // A missing file reads as empty text and fails the check like a file without the new skin.
  EXPECT_NE(qv::io::read_file(qv::io::user_path(AvatarModel::FILE_NAME)).value_or("").find("\"skin\":6"),
            std::string::npos);
  // One press takes one screen. The menu needs the second press below.
  EXPECT_NE(shell->user_menu(), nullptr);
  step();
  EXPECT_EQ(home()->find_child("AvatarScreen", qv::Recursive::No), nullptr);
  qv::os::window_state().back_requested.emit();
  EXPECT_EQ(shell->user_menu(), nullptr);
  EXPECT_FALSE(tree.is_quitting());
}

// No session is written here, so start() leaves the Shell signed out.
TEST_F(ShellTest, TheFriendsScreenOpensOnlyWhileSignedIn) {
  start();
  shell->open_friends();
  EXPECT_EQ(shell->friends_screen(), nullptr);
  ASSERT_NE(shell->login(), nullptr) << "signed out: the sign-in screen instead";
  EXPECT_EQ(home()->find_child("Friends", qv::Recursive::No), nullptr);
}

TEST_F(ShellTest, TheFriendsScreenOpensOnceAndCloses) {
  testing_shell::write_signed_in_session("נועה");
  start();
  ASSERT_TRUE(tap(home()->friends_button()));
  Friends* screen = shell->friends_screen();
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->parent(), home());
  EXPECT_EQ(screen->hub(), shell->hub());
  EXPECT_EQ(screen->session(), shell->session());
  shell->open_friends();
  EXPECT_EQ(shell->friends_screen(), screen);
  EXPECT_EQ(shell->_refresh_place().overlay, "חברים");
  // Closes it the way the screen's own button would; the second half of the test opens it afresh
  // and uses the back key.
  screen->closed.emit();
  EXPECT_EQ(shell->friends_screen(), nullptr);
  step();

  shell->open_friends();
  ASSERT_NE(shell->friends_screen(), nullptr);
  qv::os::window_state().back_requested.emit();
  EXPECT_EQ(shell->friends_screen(), nullptr);
  step();
  EXPECT_FALSE(tree.is_quitting());
}

TEST_F(ShellTest, TheCaptionsSitOnLayer95) {
  start();
  Captions* captions = shell->captions();
  ASSERT_NE(captions, nullptr);
  EXPECT_EQ(captions->name(), "Captions");
  auto* layer = dynamic_cast<qv::ui::CanvasLayer*>(captions->parent());
  ASSERT_NE(layer, nullptr);
  // Compared with the Shell's constant, which _build_captions() also gives to the layer, so the
  // two cannot drift apart.
  EXPECT_EQ(layer->layer(), Shell::CHIP_LAYER);
  // The captions know the place right after start(), without a call to _refresh_place() from the
  // test.
  EXPECT_EQ(captions->current_place(), "האפליקציה · מסך הבית") << "the voice's place";
}

TEST_F(ShellTest, TheSpeechPreferenceIsAppliedAtStart) {
  qv::io::ConfigFile prefs;
  // Saved before start(), which has to read the file and pass the value on to the voice without
  // the settings page being opened.
  prefs.set_value("p", "speech", false);
  ASSERT_TRUE(prefs.save(qv::io::user_path(Prefs::FILE_NAME)));
  start();
  EXPECT_FALSE(shell->voice()->enabled());
}

}  // namespace
}  // namespace qavrin
