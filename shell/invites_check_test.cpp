// Invitations from the real server's hub through its control routes, answered by pressing the cards' buttons
// by name: a game invitation and its party ticket, a soft one declined, a clan invitation that puts the
// leader into the clan bar, and a group invitation.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/render/image.h"
#include "kit/palette.h"
#include "server/fixtures.h"
#include "shell/social_words.h"
#include "shell/test_invites.h"

namespace qavrin {
namespace {

using qv::Json;
namespace fx = server::fixtures;

const std::string ME(fx::WEBSITE_KID.pid);
const std::string LEADER(fx::CLAN_LEADER);
const std::string INVITER(fx::GROUP_INVITER);

// The fixture opens the overlay and the clan bar on a hub online with the real server. An
// invitation asked for through a control route arrives some frames later, so a test waits for its
// card before touching it, and the answers are read back from what the server recorded.
class InvitesCheck : public testing_invites::InvitesTest {
 protected:
  void SetUp() override { open(); }

  // The first message of `type` the server recorded, once it has one; the server keeps the answers to game
  // invitations apart from the other social messages.
  Json first_recorded(std::string_view type) {
    // Stays an empty object when the wait runs out, so the callers' value() lookups fall back to
    // their defaults and their expectations fail there.
    Json found = Json::object();
    wait([&] {
      Json list = recorded(type);
      // The answers to game invitations are found in the server's stats, so for "gvy" the list
      // from recorded() is replaced.
      if (type == "gvy") list = stats().value("gvy", Json::array());
      if (!list.empty() && list[0].is_object()) found = list[0];
      return !found.empty();
    });
    return found;
  }
  // The colour drawn just inside the top edge of `dot`: its ring.
  qv::render::Color ring_of(const qv::ui::Control& dot) {
    const qv::render::Image image = capture();
    // Without pixels there is no row to read, so a default colour goes back.
    if (image.width == 0) return {};
    const qv::render::Rect r = dot.global_rect();
    // The layout position is used as a pixel index without scaling, which holds only while the
    // picture has one pixel per layout unit. The row is rounded to the nearest (y 10.2 reads row
    // 10, 10.6 reads row 11), the column is the dot's centre, and a pixel takes four bytes.
    const uint8_t* px =
        image.row(static_cast<int>(std::floor(r.y + 0.5f))) + 4 * static_cast<int>(r.center().x);
    return {px[0] / 255.0f, px[1] / 255.0f, px[2] / 255.0f, 1};
  }
};

TEST_F(InvitesCheck, AnAcceptedGameInvitationBringsItsTicketWithinSixSeconds) {
  ASSERT_TRUE(hub_route("/__invite?s=room-big"));
  ASSERT_TRUE(wait([&] { return card("room-big") != nullptr; }));
  // A reference into the overlay's vector of cards: opening or closing any card can invalidate it,
  // so it is read only before the press.
  const Invites::Card& entry = invites->_cards().at("room-big");
  EXPECT_EQ(entry.kind, Invites::Kind::LargeGame);
  EXPECT_EQ(entry.game, fx::INVITE_GAME);
  EXPECT_DOUBLE_EQ(entry.life_s, 20);
  expect_words(*invites);

  ASSERT_TRUE(press(*card("room-big"), "Column/Buttons/Yes"));
  // The card closes as soon as the hub takes the yes; the ticket comes later and needs no open
  // card.
  EXPECT_EQ(invites->open_count(), 0);
  // Waiting longer would prove nothing, since a ticket that comes after WAIT_S is no longer passed
  // on.
  ASSERT_TRUE(wait([&] { return !tickets.empty(); }, Invites::WAIT_S));
  ASSERT_EQ(tickets.size(), 1u);
  EXPECT_EQ(tickets[0].value("k", ""), fx::PARTY_TICKET);
  EXPECT_EQ(tickets[0].value("s", ""), "room-big");
  EXPECT_EQ(tickets[0].value("g", ""), fx::INVITE_GAME);
  const Json gvy = first_recorded("gvy");
  EXPECT_EQ(gvy.value("s", ""), "room-big");
  // The default is the opposite of the expected answer, so a missing "ok" fails the test too; the
  // declined case below uses true for the same reason.
  EXPECT_EQ(gvy.value("ok", false), true);
}

TEST_F(InvitesCheck, ASoftGameInvitationIsASmallCardThatNotNowDeclines) {
  ASSERT_TRUE(hub_route("/__invite?s=room-soft&soft=1"));
  ASSERT_TRUE(wait([&] { return card("room-soft") != nullptr; }));
  EXPECT_EQ(invites->_cards().at("room-soft").kind, Invites::Kind::SmallGame);
  EXPECT_EQ(card("room-soft")->get_node("Column/Bar"), nullptr);
  // 20 s of answer time plus SMALL_GRACE_S of 3; the large card above gets its 20 s without a
  // grace.
  EXPECT_DOUBLE_EQ(invites->_cards().at("room-soft").life_s, 23);

  ASSERT_TRUE(press(*card("room-soft"), "Column/Buttons/No"));
  EXPECT_EQ(invites->open_count(), 0);
  const Json gvy = first_recorded("gvy");
  EXPECT_EQ(gvy.value("s", ""), "room-soft");
  EXPECT_EQ(gvy.value("ok", true), false);
  EXPECT_FALSE(invites->is_waiting("room-soft"));
  EXPECT_TRUE(tickets.empty());
}

TEST_F(InvitesCheck, AnAcceptedClanInvitationPutsTheLeaderIntoTheClanBar) {
  EXPECT_FALSE(bar->is_visible());
  ASSERT_TRUE(hub_route("/__clan_invite?from=" + LEADER));
  ASSERT_TRUE(wait([&] { return card("clan_" + LEADER) != nullptr; }));
  EXPECT_EQ(card("clan_" + LEADER)->name(), "ClanInvite");
  // Pressed from the overlay down instead of from the card: the first step is the holder, named
  // "Card_" and the tag, and the second is the panel inside it.
  ASSERT_TRUE(press(*invites, "Card_clan_" + LEADER + "/ClanInvite/Column/Buttons/ClanYes"));
  EXPECT_EQ(invites->open_count(), 0);
  const Json cna = first_recorded("cna");
  EXPECT_EQ(cna.value("id", ""), LEADER);
  EXPECT_EQ(cna.value("ok", false), true);

  // The yes closes the card at once, but the leader's dot appears only some frames later, so it is
  // waited for.
  ASSERT_TRUE(wait([&] { return bar->get_node("Dots/Dot_" + LEADER) != nullptr; }));
  EXPECT_TRUE(bar->is_visible());
  EXPECT_EQ(bar->get_node("Dots/Kick_" + LEADER), nullptr) << "a member removes nobody";
  const auto* leader = bar->get_node_as<qv::ui::Control>("Dots/Dot_" + LEADER);
  const auto* own = bar->get_node_as<qv::ui::Control>("Dots/Dot_" + ME);
  ASSERT_TRUE(leader && own);
  const qv::render::Color gold = ring_of(*leader);
  EXPECT_NEAR(gold.r, palette::TITLE_GOLD.r, 0.1);
  EXPECT_NEAR(gold.g, palette::TITLE_GOLD.g, 0.1);
  EXPECT_NEAR(gold.b, palette::TITLE_GOLD.b, 0.1);
  // Above 0.9 means a blue byte of at least 230 out of 255; only that channel of the member's ring
  // is checked.
  EXPECT_GT(ring_of(*own).b, 0.9) << "a member's ring is white";
}

TEST_F(InvitesCheck, AnAcceptedGroupInvitationIsAnswered) {
  // The tag runs the code and the inviter's id together without a separator, while the answer
  // below carries them as two fields.
  const std::string tag = "grp_" + std::string(fx::INVITED_GROUP) + INVITER;
  ASSERT_TRUE(hub_route("/__group_invite?from=" + INVITER));
  ASSERT_TRUE(wait([&] { return card(tag) != nullptr; }));
  EXPECT_EQ(card(tag)->name(), "GroupInvite");
  EXPECT_EQ(card(tag)->get_node_as<qv::ui::Label>("Column/Kind")->text(),
            social::group_kind_word(fx::INVITED_GROUP_KIND));
  ASSERT_TRUE(press(*card(tag), "Column/Buttons/GroupYes"));
  EXPECT_EQ(invites->open_count(), 0);
  const Json gia = first_recorded("gia");
  EXPECT_EQ(gia.value("code", ""), fx::INVITED_GROUP);
  EXPECT_EQ(gia.value("id", ""), INVITER);
  EXPECT_EQ(gia.value("ok", false), true);
}

}  // namespace
}  // namespace qavrin
