// The Shell's family hub against the real server: made at start-up, started with the session's identity,
// restarted for another child, and followed by the home's friends line, its badge and the coin chip.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "server/fixtures.h"
#include "shell/coin_chip.h"
#include "shell/hub.h"
#include "shell/session.h"
#include "shell/test_shell.h"

namespace qavrin {
namespace {

namespace fx = server::fixtures;

// Only the server starts in SetUp(): a test first writes the session file that the Shell is to
// find, then calls start() itself.
class ShellHubTest : public testing_shell::ShellTest {
 protected:
  void SetUp() override { start_server(); }

  // An empty result stands for a hidden badge as well as for a first child that is no Label, so a
  // check against "" does not tell the two apart.
  std::string badge_text() const {
    auto* count = dynamic_cast<qv::ui::Label*>(home()->friends_badge()->child(0));
    return count && home()->friends_badge()->is_visible() ? count->text() : "";
  }
  const std::string& friends_line() const { return home()->friends_line()->text(); }
};

TEST_F(ShellHubTest, TheHomeAndTheCoinChipFollowTheHubAcrossALogout) {
  qv::io::ConfigFile file;
  file.set_value("acct", "pid", std::string(fx::WEBSITE_KID.pid));
  file.set_value("acct", "tok", std::string(fx::WEBSITE_KID.tok));
  (void)qv::io::make_folders(qv::io::user_path(""));
  // Saved before start(), because the Shell takes its identity from this file as it starts. Mode
  // 0600 keeps the token readable by the file's owner alone.
  ASSERT_TRUE(file.save(qv::io::user_path("session.cfg"), 0600).has_value());
  start();
  Hub* hub = shell->hub();
  ASSERT_TRUE(hub);
  EXPECT_EQ(hub->name(), "Hub");
  EXPECT_EQ(hub->parent(), shell);
  EXPECT_EQ(friends_line(), "");

  // The line and the badge are fed by separate hub messages, so both are awaited in one condition.
  // The 3 is one friend request, one declined-request notice and one group join request.
  ASSERT_TRUE(wait([&] { return friends_line() == "חברים מחוברים: 1" && badge_text() == "3"; }));
  ASSERT_TRUE(wait([&] { return shell->coin_chip()->balance() == fx::WALLET_BALANCE; }));
  EXPECT_FALSE(shell->coin_chip()->locked());
  EXPECT_EQ(hub->joined_id(), fx::WEBSITE_KID.pid);

  shell->session()->logout();
  // No wait comes between logout() and these checks, so the link, chip, line and badge must be
  // reset within the call itself. -1 is the balance of a cleared state, not a real amount.
  EXPECT_EQ(hub->status(), HubStatus::Closed);
  EXPECT_EQ(shell->coin_chip()->balance(), -1) << "the next child never sees these coins";
  EXPECT_TRUE(shell->coin_chip()->locked());
  EXPECT_EQ(friends_line(), "");
  EXPECT_EQ(badge_text(), "");

  // Signed out, the device asks for a guest identity, and its guest_ready starts the hub again.
  ASSERT_TRUE(wait([&] { return hub->status() == HubStatus::Online && hub->lumi() == 0; }));
  EXPECT_EQ(hub->joined_id(), shell->session()->gpid());
  EXPECT_EQ(friends_line(), "אין חברים מחוברים עכשיו");
  EXPECT_EQ(badge_text(), "") << "no badge while signed out";
  // 0 in place of -1 shows that the guest's own wallet message arrived; the lock stays, since
  // take_wallet() locks whenever nobody is signed in.
  EXPECT_EQ(shell->coin_chip()->balance(), 0);
  EXPECT_TRUE(shell->coin_chip()->locked());
}

TEST_F(ShellHubTest, TheDebugStateReadsThePlayerAndTheHubsRecords) {
  qv::io::ConfigFile file;
  file.set_value("acct", "pid", std::string(fx::WEBSITE_KID.pid));
  file.set_value("acct", "tok", std::string(fx::WEBSITE_KID.tok));
  (void)qv::io::make_folders(qv::io::user_path(""));
  ASSERT_TRUE(file.save(qv::io::user_path("session.cfg"), 0600).has_value());
  start();
  // The wallet and the me record come in different messages, so both are awaited before the one
  // snapshot is taken.
  ASSERT_TRUE(wait([&] { return shell->hub()->lumi() == fx::WALLET_BALANCE && shell->hub()->me_ok(); }));
  const qv::Json state = shell->debug_state();
  EXPECT_EQ(state["pid"], fx::WEBSITE_KID.pid);
  EXPECT_EQ(state["me"], (qv::Json{{"kc", fx::WEBSITE_KID.ch}, {"hs", "bob"}, {"prof", true}}));
  EXPECT_EQ(state["lumi"], fx::WALLET_BALANCE);
  EXPECT_EQ(state["friends"], qv::Json::array({fx::FRIEND_ONE, fx::FRIEND_TWO}))
      << "sorted ids, friends only";
  EXPECT_EQ(state["clan"], 0);
  EXPECT_EQ(state["status"], "online");
  EXPECT_FALSE(state.contains("meter"));
  // Searching the whole dump catches the token under whatever key it might turn up.
  EXPECT_EQ(state.dump().find(fx::WEBSITE_KID.tok), std::string::npos);
}

}  // namespace
}  // namespace qavrin
