// The whole Shell against the real server, signed in with the website code: the home's account button opens
// the user menu, whose profile page leads to the code for another device, and whose friends tile opens the
// friends screen in its place. Everything is pressed by node name, as the self-check does.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "engine/ui/label.h"
#include "server/fixtures.h"
#include "shell/friends/friends.h"
#include "shell/session.h"
#include "shell/test_shell.h"
#include "shell/usermenu/user_menu.h"

namespace qavrin {
namespace {

namespace fixtures = server::fixtures;

class UserMenuCheck : public testing_shell::ShellTest {
 protected:
  void SetUp() override { start_server(); }

  // A part of the open menu by its node name.
  qv::ui::Control* part(std::string_view name) const {
    UserMenu* menu = shell->user_menu();
    return menu ? dynamic_cast<qv::ui::Control*>(menu->find_child(name)) : nullptr;
  }
  std::string label(std::string_view name) const {
    auto* found = dynamic_cast<qv::ui::Label*>(part(name));
    return found ? found->text() : "";
  }
  void press(std::string_view name) {
    qv::ui::Control* control = part(name);
    ASSERT_NE(control, nullptr) << name;
    ui.layout();
    // Nothing of the shell's upper layers (the coin chip's corner, the captions) stands over it.
    ASSERT_EQ(ui.control_at(control->global_rect().center()), control) << name;
    ASSERT_TRUE(tap(control)) << name;
    step();
  }
};

TEST_F(UserMenuCheck, TheAccountButtonLeadsToTheCodeAndToTheFriends) {
  start();
  qv::Task<qv::Json> signing_in = shell->session()->redeem_code(std::string(fixtures::WEBSITE_CODE_AS_TYPED));
  ASSERT_TRUE(wait([&] { return signing_in.is_done(); }));
  ASSERT_EQ(signing_in.result().value("kind", ""), "ok");
  step();
  ASSERT_EQ(home()->account_button()->text(), "התפריט שלי");

  ASSERT_TRUE(tap(home()->account_button()));
  step();
  ASSERT_NE(shell->user_menu(), nullptr);
  EXPECT_EQ(shell->_refresh_place().overlay, "התפריט שלי");
  ASSERT_TRUE(wait([&] { return label("LumiCount") == std::to_string(fixtures::WALLET_BALANCE); }))
      << "the shell's hub: " << label("LumiCount");

  press("Tile_profile");
  press("OpenCode");
  ASSERT_TRUE(wait([&] { return label("CodeText") == UserMenu::grouped(fixtures::TYPED_CODE); }))
      << label("CodeText");

  press("Close");
  press("Tile_friends");
  EXPECT_EQ(shell->user_menu(), nullptr);
  Friends* friends = shell->friends_screen();
  ASSERT_NE(friends, nullptr);
  EXPECT_EQ(friends->parent(), home());
  EXPECT_EQ(home()->find_child("UserMenu", qv::Recursive::No), nullptr);
  EXPECT_EQ(shell->_refresh_place().overlay, "חברים");
}

}  // namespace
}  // namespace qavrin
