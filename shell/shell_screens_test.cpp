// The Shell's screens over the home without a server: the sign-in screen and the settings page open once,
// name the place, and close on the back key; the captions sit on their layer; the speech preference is
// applied at start.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/io/config_file.h"
#include "kit/sfx.h"
#include "shell/captions.h"
#include "shell/login.h"
#include "shell/settings/prefs.h"
#include "shell/settings/settings.h"
#include "shell/shell.h"
#include "shell/test_shell.h"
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
  step();
  EXPECT_EQ(shell->_refresh_place().base, "האפליקציה · כניסה");

  qv::os::window_state().back_requested.emit();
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
      return std::count(shell->sfx()->events().begin(), shell->sfx()->events().end(), "chime");
    };
    const auto before = chimes();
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
  EXPECT_EQ(shell->settings_screen(), page);
  EXPECT_EQ(shell->_refresh_place().overlay, "הגדרות");

  qv::os::window_state().back_requested.emit();
  EXPECT_EQ(shell->settings_screen(), nullptr);
  step();
  EXPECT_FALSE(tree.is_quitting());
  // Its own close button closes it too.
  shell->open_settings();
  step();
  shell->settings_screen()->closed.emit();
  EXPECT_EQ(shell->settings_screen(), nullptr);
}

TEST_F(ShellTest, TheCaptionsSitOnLayer95) {
  start();
  Captions* captions = shell->captions();
  ASSERT_NE(captions, nullptr);
  EXPECT_EQ(captions->name(), "Captions");
  auto* layer = dynamic_cast<qv::ui::CanvasLayer*>(captions->parent());
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(layer->layer(), Shell::CHIP_LAYER);
  EXPECT_EQ(captions->current_place(), "האפליקציה · מסך הבית") << "the voice's place";
}

TEST_F(ShellTest, TheSpeechPreferenceIsAppliedAtStart) {
  qv::io::ConfigFile prefs;
  prefs.set_value("p", "speech", false);
  ASSERT_TRUE(prefs.save(qv::io::user_path(Prefs::FILE_NAME)));
  start();
  EXPECT_FALSE(shell->voice()->enabled());
}

}  // namespace
}  // namespace qavrin
