// Where the Shell puts the invitations overlay and the clan bar, what it does with an accepted ticket, and
// the back key over the clan bar's remove dialog.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/ui/canvas_layer.h"
#include "shell/clan_bar.h"
#include "shell/hub.h"
#include "shell/invites.h"
#include "shell/session.h"
#include "shell/test_shell.h"

namespace qavrin {
namespace {

using testing_shell::ShellTest;

// Drives a started Shell through hub frames, accepted tickets and the back signal, then checks the
// node tree, the Shell's state and its warnings. Frames are passed straight to handle_frame, so
// the tests decide what the hub hears. The checks right after an opening expect the game to exist
// without another step, so the fixture's packs must let _open_game get that far before it returns.
TEST_F(ShellTest, TheInvitationsOverlayLiesAboveEveryOtherLayer) {
  start();
  Invites* invites = shell->invites();
  ASSERT_NE(invites, nullptr);
  EXPECT_EQ(invites->hub(), shell->hub());
  auto* layer = dynamic_cast<qv::ui::CanvasLayer*>(invites->parent());
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(layer->layer(), Shell::INVITES_LAYER);
  for (const auto& child : shell->children())
    if (auto* other = dynamic_cast<qv::ui::CanvasLayer*>(child.get()); other && other != layer) {
      // Strictly less: another layer with the same number would fail too.
      EXPECT_LT(other->layer(), layer->layer()) << other->name();
    }

  // Over a running game too: the game hides the home layer, never the overlay.
  shell->_open_game("upright");
  ASSERT_TRUE(shell->has_game());
  shell->hub()->handle_frame(R"({"t":"gvi","s":"r1","g":"lava"})");
  EXPECT_EQ(invites->open_count(), 1);
  EXPECT_TRUE(invites->is_visible_in_tree());
}

TEST_F(ShellTest, InvitationCardsNameTheGameAsThePackListDoes) {
  start();
  EXPECT_EQ(peer()._game_name_of("lava"), "הרצפה היא לבה");
  EXPECT_EQ(peer()._game_name_of("nothing"), "nothing") << "not in the list: the id";
  // The frame carries only the id, so the title on the card must have come from the pack list.
  shell->hub()->handle_frame(R"({"t":"gvi","s":"r1","g":"lava"})");
  const qv::ui::Control* card = shell->invites()->_cards().at("r1").card.get();
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->get_node_as<qv::ui::Label>("Column/Game")->text(), "הרצפה היא לבה");
}

TEST_F(ShellTest, AnAcceptedTicketOpensOnlyAGameOfThePackList) {
  start();
  std::vector<std::string> warnings;
  qv::LogCapture capture([&](qv::LogLevel level, std::string_view tag, std::string_view text) {
    // Counting only warnings with the shell tag keeps other log lines out of the check below.
    if (level == qv::LogLevel::Warning && tag == "shell") warnings.emplace_back(text);
  });
  // Each refused id must leave no opening, no game and no parked ticket, and must log exactly one
  // warning.
  for (const char* g : {"start", "ghost", "../lava", ""}) {
    SCOPED_TRACE(g);
    warnings.clear();
    shell->invites()->accepted.emit({{"k", "tk"}, {"s", "r1"}, {"g", g}});
    EXPECT_TRUE(shell->opening_id().empty());
    EXPECT_FALSE(shell->has_game());
    EXPECT_TRUE(shell->pending_ticket().empty());
    EXPECT_EQ(warnings.size(), 1u);
  }
  const qv::Json ticket = {{"k", "tk"}, {"s", "r1"}, {"g", "upright"}};
  shell->invites()->accepted.emit(ticket);
  ASSERT_NE(shell->api(), nullptr);
  EXPECT_EQ(shell->api()->game_id, "upright");
  // The whole ticket is compared, so the fields k and s must reach the game unchanged as well.
  EXPECT_EQ(shell->api()->party_ticket, ticket);
}

TEST_F(ShellTest, TheClanBarSitsOnTheHomeScreenWithTheHomeAsItsDialogHost) {
  start();
  ClanBar* bar = shell->clan_bar();
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->parent(), home()->screen());
  EXPECT_EQ(bar->hub(), shell->hub());
  EXPECT_EQ(bar->session(), shell->session());
  shell->hub()->handle_frame(R"({"t":"cns","lead":"aaaa","ms":["aaaa","bbbb"]})");
  // Positions come from the layout pass, so it has to run before the rectangles are read.
  ui.layout();
  EXPECT_TRUE(bar->is_visible_in_tree());
  EXPECT_FLOAT_EQ(bar->global_rect().x, ClanBar::EDGE);
  EXPECT_FLOAT_EQ(bar->global_rect().y, ClanBar::TOP);
  shell->_open_game("upright");
  EXPECT_FALSE(bar->is_visible_in_tree()) << "hidden with the home while a game runs";
}

TEST_F(ShellTest, TheBackKeyClosesTheClanBarsRemoveDialogBeforeItQuits) {
  testing_shell::write_signed_in_session("נועה");
  start();
  ClanBar* bar = shell->clan_bar();
  const std::string me = shell->session()->pid();
  ASSERT_FALSE(me.empty());
  // The session's own pid is sent as the lead with bbbb as the other member, which gives the bar
  // the Kick_bbbb control tapped next.
  shell->hub()->handle_frame(qv::Json{{"t", "cns"}, {"lead", me}, {"ms", {me, "bbbb"}}}.dump());
  ASSERT_TRUE(tap(bar->get_node_as<qv::ui::Control>("Dots/Kick_bbbb")));
  ASSERT_NE(bar->_overlay(), nullptr);

  qv::os::window_state().back_requested.emit();
  EXPECT_EQ(bar->_overlay(), nullptr);
  EXPECT_FALSE(tree.is_quitting()) << "the back key closed the dialog, not the app";
  // The bar lets go of its dialog at once, but the node is looked for under the home only after a
  // step.
  step();
  EXPECT_EQ(home()->find_child("ClanDialog", qv::Recursive::No), nullptr);
  // With the dialog gone nothing is left to close, so the same key now reaches the quit.
  qv::os::window_state().back_requested.emit();
  EXPECT_TRUE(tree.is_quitting());
}

}  // namespace
}  // namespace qavrin
