// The invitations overlay and the clan bar over the home, with the hub online on the real server: pictures of
// every card, of the bar as leader, as member and at its most, and of the remove dialog in both orientations
// (invites-*.png, clan-*.png in the build folder), what the answers send, and what a stopped hub takes away.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "server/fixtures.h"
#include "shell/test_invites.h"

namespace qavrin {
namespace {

using qv::Json;
using testing_screens::BOTH;
using testing_screens::Orientation;
namespace fx = server::fixtures;

const std::string ME(fx::WEBSITE_KID.pid);
const std::string F1(fx::FRIEND_ONE);
const std::string F2(fx::FRIEND_TWO);
const std::string LEADER(fx::CLAN_LEADER);
const std::string INVITER(fx::GROUP_INVITER);

// The hub is online, so answers really leave and can be read back, but the invitations are handed
// in as frames. That puts the moment of each message in the test's hands, which the six-second
// waits need.
class InvitesScreen : public testing_invites::InvitesTest {
 protected:
  // Only "lava" has a name of its own; any other game id is shown as it is.
  void SetUp() override {
    open([](const std::string& id) { return id == "lava" ? std::string("הרצפה היא לבה") : id; });
  }

  // Hands `msg` to the hub as if its socket had brought it, and lets a frame pass.
  void feed(const Json& msg) {
    hub->handle_frame(msg.dump());
    // The frame also finishes off cards closed by the message, which are freed only at the end of
    // a frame.
    frames();
  }
  // Counts 60 frames to the second and drops a part of a frame, so 5.5 s is 330 frames.
  void run_s(double seconds) { frames(static_cast<int>(seconds * 60)); }
};

TEST_F(InvitesScreen, EveryCardOverTheHome) {
  for (Orientation o : BOTH) {
    SCOPED_TRACE(testing_screens::word(o));
    orient(o);
    // Gives the child a clan first, so the clan bar is in the pictures together with the cards.
    feed({{"t", "cns"}, {"lead", LEADER}, {"ms", {LEADER, ME, F1}}, {"inv", Json::array()}});
    feed({{"t", "gvi"}, {"s", "big"}, {"g", "lava"}, {"ms", 20000}});
    feed({{"t", "gvi"}, {"s", "small"}, {"g", "lava"}, {"soft", 1}});
    // A quarter of the large card's 20 s life, so its bar is pictured about three quarters full.
    run_s(5);
    expect_words(*invites);
    shoot(std::string("invites-game-") + testing_screens::word(o) + ".png");
    // Both game cards are withdrawn before the group card comes, so each picture shows only the
    // cards it is named for.
    feed({{"t", "gvx"}, {"s", "big"}});
    feed({{"t", "gvx"}, {"s", "small"}});

    feed({{"t", "gii"}, {"code", std::string(fx::INVITED_GROUP)}, {"id", INVITER}, {"k", 1}});
    expect_words(*invites);
    shoot(std::string("invites-group-") + testing_screens::word(o) + ".png");
    feed({{"t", "gix"}, {"code", std::string(fx::INVITED_GROUP)}, {"id", INVITER}});

    feed({{"t", "cni"}, {"id", LEADER}});
    expect_words(*invites);
    shoot(std::string("invites-clan-") + testing_screens::word(o) + ".png");
    feed({{"t", "cnx"}, {"id", LEADER}});
    // The second orientation uses the same tags again, and an invitation for a tag still open
    // would be ignored, so nothing may be left over.
    ASSERT_EQ(invites->open_count(), 0);
  }
}

TEST_F(InvitesScreen, TheClanBarAsLeaderAndAsMemberAndTheRemoveDialog) {
  for (Orientation o : BOTH) {
    SCOPED_TRACE(testing_screens::word(o));
    orient(o);
    feed({{"t", "cns"}, {"lead", ME}, {"ms", {ME, F1, F2}}, {"inv", {std::string(fx::INVITEE)}}});
    expect_words(*home);
    shoot(std::string("clan-bar-leader-") + testing_screens::word(o) + ".png");
    ASSERT_TRUE(press(*bar, "Dots/Kick_" + F1));
    frames();
    ASSERT_NE(bar->_overlay(), nullptr);
    expect_words(*home);
    shoot(std::string("clan-dialog-") + testing_screens::word(o) + ".png");
    // The dialog is cancelled before the next picture, and cancelling leaves the members as they
    // were.
    ASSERT_TRUE(press(*bar->_overlay(), "Column/KickNo"));
    frames();
    // The same three players with another leader, so the bar is redrawn from the member's side.
    feed({{"t", "cns"}, {"lead", F1}, {"ms", {F1, ME, F2}}, {"inv", Json::array()}});
    expect_words(*home);
    shoot(std::string("clan-bar-member-") + testing_screens::word(o) + ".png");

    // The most the bar shows: its caps of members and invited players.
    Json ms = Json::array({ME});
    Json inv = Json::array();
    // Starts at 1 because the child already takes one place, which brings the list to exactly
    // MAX_MEMBERS. The number is padded to ten digits, as in km0000000001, so every id is
    // different and equally long.
    for (int i = 1; i < ClanBar::MAX_MEMBERS; ++i)
      ms.push_back(fmt::format("km{:010}", i));
    for (int i = 0; i < ClanBar::MAX_WAITING; ++i)
      inv.push_back(fmt::format("ki{:010}", i));
    feed({{"t", "cns"}, {"lead", ME}, {"ms", ms}, {"inv", inv}, {"max", ClanBar::MAX_MEMBERS}});
    shoot(std::string("clan-bar-full-") + testing_screens::word(o) + ".png");
  }
}

TEST_F(InvitesScreen, AYesFollowedByItsTicketWithinSixSecondsIsAcceptedOnce) {
  feed({{"t", "gvi"}, {"s", "r1"}, {"g", "lava"}});
  ASSERT_TRUE(press(*card("r1"), "Column/Buttons/Yes"));
  EXPECT_EQ(invites->open_count(), 0);
  ASSERT_EQ(sent("gvy").size(), 1u);
  EXPECT_EQ(sent("gvy")[0], (Json{{"t", "gvy"}, {"s", "r1"}, {"ok", true}}));
  // Half a second before the wait ends, so the ticket still counts.
  run_s(5.5);
  const Json ticket = {{"t", "gvt"}, {"s", "r1"}, {"g", "lava"}, {"k", "tk1"}};
  // No yes was given for this room, so its ticket is dropped and leaves the wait for r1 alone.
  feed({{"t", "gvt"}, {"s", "other"}, {"g", "lava"}, {"k", "tk0"}});
  feed(ticket);
  // The first copy used up the wait, so the second finds none and is not passed on.
  feed(ticket);
  ASSERT_EQ(tickets.size(), 1u) << "once, and only for the room accepted";
  EXPECT_EQ(tickets[0], ticket);

  // Late: the wait is over.
  feed({{"t", "gvi"}, {"s", "r2"}, {"g", "lava"}});
  invites->_answer("r2", Answer::Yes);
  // Just past WAIT_S: the entry's timer has dropped the wait before the ticket comes.
  run_s(6.1);
  feed({{"t", "gvt"}, {"s", "r2"}, {"g", "lava"}, {"k", "tk2"}});
  EXPECT_EQ(tickets.size(), 1u);
}

TEST_F(InvitesScreen, ASecondYesForTheSameRoomWaitsItsOwnSixSeconds) {
  // No card is open for r1 here: the wait hangs on the room and on the hub taking the yes, not on
  // a card.
  invites->_answer("r1", Answer::Yes);
  run_s(4);
  invites->_answer("r1", Answer::Yes);
  run_s(3);
  // Seven seconds after the first yes and three after the second: the first timer was due at 6 s,
  // while the second wait runs until 10 s.
  EXPECT_TRUE(invites->is_waiting("r1")) << "the first wait's timer dropped the second";
  feed({{"t", "gvt"}, {"s", "r1"}, {"g", "lava"}, {"k", "tk1"}});
  EXPECT_EQ(tickets.size(), 1u);
}

TEST_F(InvitesScreen, AWithdrawnCardGoesWithoutAnAnswerAndNotNowSaysNo) {
  feed({{"t", "gvi"}, {"s", "r1"}, {"g", "lava"}});
  feed({{"t", "gvx"}, {"s", "r1"}});
  EXPECT_EQ(invites->open_count(), 0);
  EXPECT_TRUE(sent("gvy").empty());

  feed({{"t", "gvi"}, {"s", "r2"}, {"g", "lava"}, {"soft", 1}});
  ASSERT_TRUE(press(*card("r2"), "Column/Buttons/No"));
  EXPECT_EQ(invites->open_count(), 0);
  // The whole list is compared, so this also shows that the withdrawn r1 never sent an answer.
  EXPECT_EQ(sent("gvy"), (std::vector<Json>{{{"t", "gvy"}, {"s", "r2"}, {"ok", false}}}));
  EXPECT_FALSE(invites->is_waiting("r2"));
}

TEST_F(InvitesScreen, AStoppedHubTakesEveryCardAndWaitWithItUnanswered) {
  // Leaves one thing of each sort for the stop to clear: an open card, and an accepted game that
  // waits for its ticket.
  feed({{"t", "gii"}, {"code", std::string(fx::INVITED_GROUP)}, {"id", INVITER}, {"k", 1}});
  feed({{"t", "gvi"}, {"s", "r1"}, {"g", "lava"}});
  ASSERT_TRUE(press(*card("r1"), "Column/Buttons/Yes"));
  ASSERT_TRUE(invites->is_waiting("r1"));
  ASSERT_EQ(invites->open_count(), 1);
  // Counts the holders among the overlay's children. open_count() drops as soon as the tags are
  // forgotten, while the controls live until the end of the frame, so the two are checked on
  // either side of frames().
  const auto holders = [&] {
    int n = 0;
    for (const auto& c : invites->children())
      n += c->name().starts_with("Card_") ? 1 : 0;
    return n;
  };

  hub->stop();
  EXPECT_EQ(invites->open_count(), 0);
  EXPECT_FALSE(invites->is_waiting("r1"));
  frames();
  EXPECT_EQ(holders(), 0) << "freed";
  EXPECT_TRUE(sent("gia").empty()) << "the hub was not answered";
  feed({{"t", "gvt"}, {"s", "r1"}, {"g", "lava"}, {"k", "tk1"}});
  EXPECT_TRUE(tickets.empty());
}

TEST_F(InvitesScreen, TheBarsRequestsReachTheHub) {
  feed({{"t", "cns"}, {"lead", ME}, {"ms", {ME, F1, F2}}, {"inv", Json::array()}});
  // One removal is cancelled and another confirmed, for different players, so the id that was
  // recorded tells which button sent it.
  ASSERT_TRUE(press(*bar, "Dots/Kick_" + F1));
  ASSERT_TRUE(press(*bar->_overlay(), "Column/KickNo"));
  EXPECT_EQ(bar->_overlay(), nullptr);
  ASSERT_TRUE(press(*bar, "Dots/Kick_" + F2));
  ASSERT_TRUE(press(*bar->_overlay(), "Column/KickYes"));
  EXPECT_EQ(bar->_overlay(), nullptr) << "closed once sent";
  ASSERT_TRUE(press(*bar, "ClanLeave"));
  // The leave is pressed last, so its arrival marks the point where the removal before it can be
  // counted.
  ASSERT_TRUE(wait([&] { return !recorded("cnl").empty(); }));
  const Json kicks = recorded("cnk");
  ASSERT_EQ(kicks.size(), 1u) << "cancel sends nothing";
  EXPECT_EQ(kicks[0].value("id", ""), F2);
}

}  // namespace
}  // namespace qavrin
