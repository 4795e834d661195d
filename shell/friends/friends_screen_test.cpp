// The friends screen's lists against the test server's fixture world (the website-code account online), and
// against a hub that never connected but is fed the hub's messages by the test, for the states the fixture
// world lacks: there "me" makes the hub online while every sender refuses. friends-screen-portrait.png and
// friends-screen-landscape.png in the build folder show, half size, the friends tab, the groups tab and a
// dialog frame.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/render/image.h"
#include "engine/ui/label.h"
#include "kit/palette.h"
#include "kit/ui.h"
#include "server/fixtures.h"
#include "shell/friends/friends.h"
#include "shell/friends/test_friends.h"
#include "shell/social_words.h"

namespace qavrin {
namespace {

namespace fx = server::fixtures;
using qv::Json;
using qv::ui::Button;
using qv::ui::ButtonState;
using qv::ui::Control;
using qv::ui::Label;
using testing_friends::Account;
using testing_screens::Orientation;
using Names = std::vector<std::string>;

// These are literal copies, so a change to the wording on the screen shows up as a failed test.
constexpr std::string_view NO_FRIENDS = "עוד אין חברים";
constexpr std::string_view NO_GROUPS = "עוד אין קבוצות";
constexpr std::string_view SIGN_IN_FIRST = "כדי להוסיף חברים צריך להיכנס";
constexpr std::string_view ADD_FRIEND = "להוסיף חבר";
constexpr std::string_view ADD_GROUP = "להוסיף קבוצה";

// Makes one roster record. The id is written last, so it wins over an "id" already in `fields`.
Json member(const std::string& id, Json fields = Json::object()) {
  fields["id"] = id;
  return fields;
}

// Lets the tests compare the list as row names in child order and as label texts within a row, and
// offers two ways to get a screen: the fixture world, or open_fed() with hand-written messages.
class FriendsScreenTest : public testing_friends::FriendsTest {
 protected:
  // The screen on a hub that never connected and was given this roster and friends info; online from its
  // "me", with every sender refusing.
  void open_fed(const Json& members, const Json& groups, Json info, Account who = Account::WebsiteKid) {
    // All three messages go in before add_screen(), so the screen's first build already finds an
    // online hub with its roster and friends info.
    make_offline_hub(who);
    feed({{"t", "me"}, {"id", ME}});
    feed({{"t", "roster"}, {"members", members}, {"groups", groups}});
    // `info` is taken by value, so stamping the message type on it does not change the caller's
    // object. It must be a JSON object, or empty, for the key to be added.
    info["t"] = "fni";
    feed(info);
    add_screen();
  }

  // Presses the real tab button, so it fails while a dialog covers the tabs. The ASSERT returns
  // from this helper only; the calling test goes on.
  void open_tab(int tab) {
    ASSERT_TRUE(press(screen->_tab_btns[tab])) << "Tab" << tab;
    frames(1);
  }

  // The names come in child order, which is the order of the rows on the page, so comparing them
  // checks order as well as content.
  Names rows() const {
    Names names;
    for (const auto& child : screen->_list->children())
      names.push_back(child->name());
    return names;
  }

  // Searches the list's direct children only, so a control deeper inside a row is never taken for
  // a row. Null when there is no such row.
  Control* row(std::string_view name) const {
    return dynamic_cast<Control*>(screen->_list->find_child(name, qv::Recursive::No));
  }

  // The text of the label `label` in the list's row `name`; "-" when the row has no such label.
  std::string text(std::string_view name, std::string_view label) const {
    // Failures come back as readable text, so a comparison shows what was missing instead of
    // crashing on a null row.
    Control* r = row(name);
    if (!r) return "<no row " + std::string(name) + ">";
    // Some rows are themselves the label, such as "Empty" and "Note"; text("Empty", "Empty") is
    // answered here, without searching below the row.
    if (r->name() == label) {
      const auto* l = dynamic_cast<const Label*>(r);
      return l ? l->text() : "<not a label>";
    }
    const auto* l = dynamic_cast<const Label*>(r->find_child(label));
    return l ? l->text() : "-";
  }

  // Sends one more message on the hub's socket and waits for its answer: everything sent before it has then
  // reached the server.
  void round_trip() {
    // The counter is connected before the request leaves, so the answer cannot arrive uncounted.
    Count infos(hub->friends_info_changed);
    ASSERT_TRUE(hub->friends_sync());
    ASSERT_TRUE(wait([&] { return infos.n > 0; }));
  }
};

TEST_F(FriendsScreenTest, FriendsTabListsTheFixtureWorldInItsOrder) {
  open_online();
  ASSERT_FALSE(HasFatalFailure());
  // The order is the secret code, the rejection notice, the request received, the request sent,
  // and then the friends.
  EXPECT_EQ(rows(), (Names{"CodeRow", "Reject7", "Request_" + REQUESTER, "Sent_" + INVITEE, "Friend_" + F1,
                           "Friend_" + F2}));
  struct Case {
    std::string row, title, sub;
  };
  // The "-" for F2 is what text() returns for a label that does not exist: that friend's row has
  // no subline, while F1's says it is connected.
  const Case cases[] = {
      {"CodeRow", "הקוד הסודי שלי", "השם שלי: כוכב"},
      {"Reject7", "נגה", "בקשת החברות נדחתה"},
      {"Request_" + REQUESTER, "רוני", std::string(social::INTRO[fx::REQUESTER_PHRASE])},
      {"Sent_" + INVITEE, "עמית", "ממתין לאישור"},
      {"Friend_" + F1, "דנה", "מחובר"},
      {"Friend_" + F2, "יואב", "-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    EXPECT_EQ(text(c.row, "Title"), c.title);
    EXPECT_EQ(text(c.row, "Sub"), c.sub);
  }
  EXPECT_EQ(screen->_float->text(), ADD_FRIEND);
  EXPECT_TRUE(screen->_float->is_visible());
  expect_words(*screen);

  // The notice's button dismisses it; the row goes with the friends info that no longer carries it.
  ASSERT_NE(row("Reject7"), nullptr);
  ASSERT_TRUE(press(dynamic_cast<Control*>(row("Reject7")->find_child("Dismiss"))));
  ASSERT_TRUE(wait([&] { return row("Reject7") == nullptr; }));
  // Read after the row has gone, when the server has already handled the dismissal, so the record
  // must hold exactly one message.
  const Json dismissed = recorded("fnd");
  ASSERT_EQ(dismissed.size(), 1u);
  // A message without an "id" reads as -1 here and fails as a plain mismatch.
  EXPECT_EQ(dismissed[0].value("id", -1), fx::REJECT_NOTICE_ID);
}

TEST_F(FriendsScreenTest, ACardWithAnActionOpensItsDialogSilently) {
  open_online();
  ASSERT_FALSE(HasFatalFailure());
  struct Case {
    std::string row;
    bool opens;
  };
  const Case cases[] = {
      {"CodeRow", true}, {"Request_" + REQUESTER, true}, {"Friend_" + F2, true}, {"Sent_" + INVITEE, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    // Closes the dialog of the previous case. Left open, it would take the next touch and also
    // make the overlay check pass for the wrong reason.
    screen->_close_overlay();
    // The number of sounds is taken just before the press, so growth can only come from that
    // press.
    const std::size_t sounds = sfx->events().size();
    EXPECT_TRUE(press(row(c.row)));
    EXPECT_EQ(screen->_overlay.get() != nullptr, c.opens);
    EXPECT_EQ(sfx->events().size(), sounds) << "a card is no kit button";
  }
  screen->_close_overlay();
  EXPECT_TRUE(press(screen->_float));
  EXPECT_NE(screen->_overlay.get(), nullptr);
}

TEST_F(FriendsScreenTest, FriendsSortPinnedFirstThenByShownName) {
  // Shown names decide the order after the pin: c is אורי, a is בתיה, b is גלעד and e is the
  // fallback חבר. By its server name, תמר, c would have come after the other named friends.
  const Json friendly = {{"friend", true}};
  open_fed({member("a", friendly), member("b", friendly), member("c", friendly), member("d", friendly),
            member("e", friendly)},
           Json::array(),
           {{"nm", {{"a", "בתיה"}, {"b", "גלעד"}, {"c", "תמר"}, {"d", "דוד"}}},
            {"pn", {{"f", {{"c", "אורי"}, {"b", ""}}}}},
            {"pins", {{"f", {"d"}}}}});
  // d is pinned whatever its name; c goes by its private name; e has no name at all.
  EXPECT_EQ(rows(), (Names{"CodeRow", "Friend_d", "Friend_c", "Friend_a", "Friend_b", "Friend_e"}));
  EXPECT_EQ(text("Friend_c", "Title"), "אורי");
  EXPECT_EQ(text("Friend_b", "Title"), "גלעד");  // an empty private name falls back to the server's
  EXPECT_EQ(text("Friend_e", "Title"), Friends::FRIEND);
  EXPECT_EQ(text("Friend_d", "Pinned"), "נעוץ");
  EXPECT_EQ(text("Friend_a", "Pinned"), "-");
  // Pins are kept separately for friends ("f") and groups ("g"), so the same id counts as pinned
  // in one and not in the other.
  EXPECT_TRUE(screen->_pinned("f", "d"));
  EXPECT_FALSE(screen->_pinned("g", "d"));
  EXPECT_EQ(text("CodeRow", "Sub"), "לחצו כדי לראות");  // no username known
}

TEST_F(FriendsScreenTest, EachMemberIsListedOnceOrNotAtAll) {
  // The request state and the block win over the "friend" flag: fr 2 gives a received request, fr
  // 1 a sent one, and blk true only adds to the blocked count. A member with fr 0 and no friend
  // flag is not listed. Records with an empty id, with no id, or that are not objects are skipped,
  // and so are the two malformed entries of "rj".
  open_fed({member("asks", {{"fr", 2}, {"friend", true}, {"fi", 12}}),
            member("blocked", {{"friend", true}, {"blk", true}}),
            member("waits", {{"fr", 1}, {"friend", true}}),
            member("pal", {{"friend", true}, {"blk", false}}),
            member("nobody", {{"fr", 0}, {"on", true}}),
            member("", {{"friend", true}}),
            {{"friend", true}},
            "not a record",
            7},
           Json::array(), {{"rj", {"not a record", {{"nm", "no id"}}}}});
  EXPECT_EQ(rows(), (Names{"CodeRow", "Request_asks", "Sent_waits", "Friend_pal", "BlockedRow"}));
  EXPECT_EQ(text("Request_asks", "Sub"), "בקשת חברות");  // a phrase index outside the table
  EXPECT_EQ(text("BlockedRow", "Title"), "החסומים שלי");
  // The subline is the number of blocked players; here one member has blk set to true.
  EXPECT_EQ(text("BlockedRow", "Sub"), "1");
}

TEST_F(FriendsScreenTest, OnlyBlockedPlayersLeaveTheListEmpty) {
  // The blocked row does not count as a friend, so the empty-list text and the add button still
  // appear below it.
  open_fed(Json::array({member("x", {{"blk", true}})}), Json::array(), {{"un", "כוכב"}});
  EXPECT_EQ(rows(), (Names{"CodeRow", "BlockedRow", "Empty", "AddEmpty"}));
  EXPECT_EQ(text("Empty", "Empty"), NO_FRIENDS);
  EXPECT_EQ(dynamic_cast<Button*>(row("AddEmpty"))->text(), ADD_FRIEND);
  expect_words(*screen);
}

TEST_F(FriendsScreenTest, RejectsSeenGoesOutOncePerScreen) {
  open_online();
  ASSERT_FALSE(HasFatalFailure());
  // The flag is set already by opening the screen, since the notice was shown while the hub was
  // online.
  EXPECT_TRUE(rj_seen());
  // The rebuild and the return to the first tab each list the notice again; each would be a chance
  // to report it a second time.
  screen->_rebuild();
  open_tab(1);
  open_tab(0);
  ASSERT_NE(row("Reject7"), nullptr);
  // Without this wait a second report could still be on its way when the record is read, and the
  // test would pass too early.
  round_trip();
  EXPECT_EQ(recorded("fnv").size(), 1u);
}

TEST_F(FriendsScreenTest, RejectsSeenThatFoundTheHubOfflineGoesOutLater) {
  go_online();
  ASSERT_FALSE(HasFatalFailure());
  // Stopped before the screen exists, so the first showing of the notice happens without a
  // connection.
  hub->stop();
  // The hub's state as it was, without a socket: the notice shows and the report cannot leave.
  feed({{"t", "me"}, {"id", ME}});
  feed({{"t", "fni"}, {"rj", {{{"id", 7}, {"nm", "נגה"}}}}});
  add_screen();
  ASSERT_NE(row("Reject7"), nullptr);
  // The flag follows the successful sending, not the showing. Were it set now, the report would be
  // lost for good.
  EXPECT_FALSE(rj_seen());

  // The screen is left alone from here: the hub's return by itself has to bring the report out.
  hub->start();
  ASSERT_TRUE(wait([&] { return rj_seen(); }));
  round_trip();
  EXPECT_EQ(recorded("fnv").size(), 1u);
}

TEST_F(FriendsScreenTest, GroupsTabShowsJoinRequestsAboveTheGroups) {
  open_online();
  ASSERT_FALSE(HasFatalFailure());
  open_tab(1);
  // The row's name joins the group's code and the asker's id, so requests by one player to two
  // groups stay distinct.
  const std::string ask = "GroupReq_" + OWN_GROUP + "_" + ASKER;
  EXPECT_EQ(rows(), (Names{ask, "Group_" + MEMBER_GROUP, "Group_" + OWN_GROUP}));
  EXPECT_EQ(text(ask, "Title"), Friends::PLAYER);
  EXPECT_EQ(text(ask, "Sub"), social::INTRO[fx::GROUP_ASKER_PHRASE]);
  EXPECT_EQ(text("Group_" + MEMBER_GROUP, "Title"), social::GROUP_KIND[fx::MEMBER_GROUP_KIND]);
  // No subline, because the title is already the word for the group's kind.
  EXPECT_EQ(text("Group_" + MEMBER_GROUP, "Sub"), "-");
  EXPECT_EQ(text("Group_" + OWN_GROUP, "Title"), social::GROUP_KIND[0]);
  EXPECT_EQ(screen->_float->text(), ADD_GROUP);
  // The open tab's button looks held; the other does not.
  EXPECT_EQ(screen->_tab_btns[1]->style(ButtonState::Normal).bg_color, palette::PRESSED_PINK);
  EXPECT_EQ(screen->_tab_btns[0]->style(ButtonState::Normal).bg_color, palette::BUTTON_PINK);
  expect_words(*screen);

  open_tab(0);
  EXPECT_EQ(rows().front(), "CodeRow");
  EXPECT_EQ(screen->_float->text(), ADD_FRIEND);
  EXPECT_EQ(screen->_tab_btns[0]->style(ButtonState::Normal).bg_color, palette::PRESSED_PINK);
}

TEST_F(FriendsScreenTest, GroupTitlesAndSublines) {
  // `kind` is a Json value rather than a number so that a test can also pass text or an
  // out-of-range number.
  const auto group = [](const std::string& code, Json kind, Json more = Json::object()) {
    more["code"] = code;
    more["kind"] = std::move(kind);
    return more;
  };
  // The record without a code and the one that is not an object get no row. "pi" holds each
  // asker's phrase index: p1's 8 lies outside the table and gets the general sentence, p2's 0 gets
  // the first phrase.
  open_fed(Json::array(),
           {group("plain", 1),
            group("same", 1),
            group("named", 4),
            group("high", 9),
            group("low", -3),
            group("text", "x"),
            group("pin", 2),
            {{"kind", 1}},
            "not a record",
            group("mine", 0, {{"admin", ME}, {"pending", {"p1", "p2"}}, {"pi", {{"p1", 8}, {"p2", 0}}}})},
           {{"pn", {{"g", {{"same", "כיתה"}, {"named", "הכדורגל"}, {"pin", "אאא"}}}}},
            {"pins", {{"g", {"pin"}}}}});
  open_tab(1);
  EXPECT_EQ(rows(), (Names{"GroupReq_mine_p1", "GroupReq_mine_p2", "Group_pin", "Group_named", "Group_high",
                           "Group_plain", "Group_same", "Group_low", "Group_text", "Group_mine"}))
      << "pinned first, then by title in code-point order; equal titles keep the roster order";
  struct Case {
    std::string row, title, sub;
  };
  // The subline names the kind only when a private name differs from it: "named" shows חוג below
  // הכדורגל, but "same" has the kind's own word as its private name and shows none. Kinds outside
  // the table go to its nearest end, 9 to the last and -3 to the first; text counts as 0.
  const Case cases[] = {
      {"GroupReq_mine_p1", "שחקן", "רוצה להצטרף לקבוצה"},
      {"GroupReq_mine_p2", "שחקן", std::string(social::INTRO[0])},
      {"Group_plain", "כיתה", "-"},
      {"Group_same", "כיתה", "-"},
      {"Group_named", "הכדורגל", "חוג"},
      {"Group_high", "חוג", "-"},
      {"Group_low", "משפחה", "-"},
      {"Group_text", "משפחה", "-"},
      {"Group_pin", "אאא", "חברים"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    EXPECT_EQ(text(c.row, "Title"), c.title);
    EXPECT_EQ(text(c.row, "Sub"), c.sub);
  }
  EXPECT_EQ(text("Group_pin", "Pinned"), "נעוץ");
}

TEST_F(FriendsScreenTest, NoGroupsShowsTheAddButton) {
  open_fed(Json::array(), Json::array(), Json::object());
  open_tab(1);
  // The secret code's row belongs to the friends tab only, so an empty groups tab starts with its
  // text.
  EXPECT_EQ(rows(), (Names{"Empty", "AddEmpty"}));
  EXPECT_EQ(text("Empty", "Empty"), NO_GROUPS);
  EXPECT_EQ(dynamic_cast<Button*>(row("AddEmpty"))->text(), ADD_GROUP);
}

TEST_F(FriendsScreenTest, OpenAfterWaitsForItsGroup) {
  open_fed(Json::array(), Json::array({{{"code", "abcde"}, {"kind", 1}}}), Json::object());
  open_tab(1);
  // This code belongs to no listed group, so the rebuild must keep it waiting rather than drop it.
  open_after() = "zzzzz";
  screen->_rebuild();
  EXPECT_EQ(open_after(), "zzzzz");
  // The new roster brings the awaited group; the code is cleared then, so later rebuilds do not
  // open the page again.
  feed({{"t", "roster"},
        {"members", Json::array()},
        {"groups", Json::array({{{"code", "zzzzz"}, {"kind", 1}}})}});
  EXPECT_EQ(open_after(), "");
}

TEST_F(FriendsScreenTest, GuestSeesTheSignInTextOnBothTabsAndNoAddButton) {
  // The roster holds a friend and the hub is online, so the guest account alone is what hides the
  // lists.
  open_fed(Json::array({member("pal", {{"friend", true}})}), Json::array(), Json::object(), Account::Guest);
  for (int tab : {0, 1}) {
    SCOPED_TRACE(tab);
    open_tab(tab);
    EXPECT_EQ(rows(), Names{"Note"});
    EXPECT_EQ(text("Note", "Note"), SIGN_IN_FIRST);
    EXPECT_FALSE(screen->_float->is_visible());
  }
}

TEST_F(FriendsScreenTest, StoppedHubShowsNoConnectionOnBothTabs) {
  open_online();
  ASSERT_FALSE(HasFatalFailure());
  // Unlike for a guest, the add button stays visible here; only the lists give way to the note.
  hub->stop();
  for (int tab : {0, 1}) {
    SCOPED_TRACE(tab);
    open_tab(tab);
    EXPECT_EQ(rows(), Names{"Note"});
    EXPECT_EQ(text("Note", "Note"), social::NO_CONNECTION);
    EXPECT_TRUE(screen->_float->is_visible());
  }
}

TEST_F(FriendsScreenTest, StatusChangeAloneShowsNoConnection) {
  open_fed(Json::array({member("pal", {{"friend", true}})}), Json::array(), Json::object());
  ASSERT_NE(row("Friend_pal"), nullptr);
  // "replaced" ends the link but keeps the roster: only the status changes.
  Count rosters(hub->roster_changed);
  // This changes the status without a roster signal, so the note can only appear if the screen
  // also listens to the status.
  feed({{"t", "err"}, {"c", "replaced"}});
  ASSERT_EQ(hub->status(), HubStatus::Replaced);
  EXPECT_EQ(rosters.n, 0);
  EXPECT_EQ(rows(), Names{"Note"});
  EXPECT_EQ(text("Note", "Note"), social::NO_CONNECTION);
  // No roster is sent again: the friend's row returns from the members that the hub still holds.
  feed({{"t", "me"}, {"id", ME}});
  EXPECT_NE(row("Friend_pal"), nullptr);
}

TEST_F(FriendsScreenTest, RebuiltRowsKeepTheirExactNames) {
  open_online();
  ASSERT_FALSE(HasFatalFailure());
  const Names first = rows();
  // A weak handle does not keep the row alive, so it turns empty once the row is freed. The check
  // on the next line proves it was set, which gives the later EXPECT_FALSE its meaning.
  const qv::Weak<qv::Node> oldest(screen->_list->child(0));
  ASSERT_TRUE(oldest);
  // Twice within one frame: the old rows are not freed yet.
  screen->_rebuild();
  screen->_rebuild();
  EXPECT_EQ(rows(), first);
  // The full path must find the new row at once, even though a row of the same name was replaced
  // within this frame.
  EXPECT_NE(screen->get_node("Page/Column/Scroll/List/Friend_" + F1), nullptr);
  frames(1);
  EXPECT_EQ(rows(), first);
  EXPECT_FALSE(oldest) << "the replaced rows are freed by the end of the frame";

  // The same holds for dialogs: the second replaces the first within one frame, must still be
  // named exactly "Dialog", and must be the one that a search by name finds.
  const auto d = screen->_dialog("אחד");
  ASSERT_NE(d.column, nullptr);
  screen->_dialog("שניים");
  EXPECT_EQ(screen->_overlay.get()->name(), "Dialog");
  EXPECT_EQ(screen->find_child("Dialog"), screen->_overlay.get());
}

TEST_F(FriendsScreenTest, NamesAreCutToTwentyCodePointsOfPlainText) {
  const std::string long_name = "אבגדהוזחטיכלמנסעפצקרשת";  // 22 letters
  const std::string twenty = "אבגדהוזחטיכלמנסעפצקר";
  struct Case {
    std::string id, server, own, shown;
  };
  // The limit counts code points, not bytes: twenty Hebrew letters take forty bytes in UTF-8.
  // Direction marks, the line break and the control character disappear before the cut, so "marks"
  // becomes דנהx. A private name with nothing left after that gives way to the server's name, and
  // an empty server name to the fallback.
  const Case cases[] = {
      {"long", long_name, "", twenty},
      {"own", "דנה", long_name, twenty},
      {"marks", "\u202Eדנה\n\u2066x\x01", "", "דנהx"},
      {"latin", "abcdefghijklmnopqrstuvwxyz", "", "abcdefghijklmnopqrst"},
      {"own_marks", "דנה", "\u202E", "דנה"},
      {"nothing", "\u202E", "", "חבר"},
  };
  Json members = Json::array(), nm = Json::object(), own = Json::object();
  for (const Case& c : cases) {
    members.push_back(member(c.id, {{"friend", true}}));
    nm[c.id] = c.server;
    // Cases without a private name get no entry at all, so they test a missing key, not an empty
    // one.
    if (!c.own.empty()) own[c.id] = c.own;
  }
  open_fed(members, Json::array({{{"code", "g1"}, {"kind", 0}}}),
           {{"nm", nm}, {"pn", {{"f", own}, {"g", {{"g1", long_name}}}}}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(screen->_name_of(c.id, Friends::FRIEND), c.shown);
    EXPECT_EQ(text("Friend_" + c.id, "Title"), c.shown);
  }
  // A group's private name goes through the same cut as a friend's.
  EXPECT_EQ(screen->_group_title(hub->groups()[0]), twenty);
}

TEST_F(FriendsScreenTest, DialogFrameTakesEveryTouchAndClosesItself) {
  open_fed(Json::array({member("pal", {{"friend", true}})}), Json::array(), Json::object());
  const auto d = screen->_dialog("כותרת");
  ASSERT_NE(d.overlay, nullptr);
  frames(1);
  // The returned overlay is the screen's open one, so the touches below are aimed at this dialog.
  EXPECT_EQ(screen->_overlay.get(), d.overlay);
  const auto* title = dynamic_cast<const Label*>(d.overlay->find_child("Title"));
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->text(), "כותרת");
  // A tap on the tab button under the dialog reaches the dialog, not the tab.
  EXPECT_TRUE(press(screen->_tab_btns[1]));
  // The press was taken, yet the tab did not change: the dialog's full-size layer received it.
  EXPECT_EQ(tab(), 0);
  expect_words(*screen);
  // Closing empties the overlay at once, but the node itself leaves the tree only by the end of
  // the frame, hence the frame before the last check.
  ASSERT_TRUE(press(*d.overlay, "Margin/Column/Head/DialogClose"));
  EXPECT_EQ(screen->_overlay.get(), nullptr);
  screen->_close_overlay();  // nothing open: nothing happens
  frames(1);
  EXPECT_EQ(screen->find_child("Dialog"), nullptr);
}

// ---- pictures -----------------------------------------------------------------------------------------

class FriendsScreenPictures : public FriendsScreenTest, public ::testing::WithParamInterface<Orientation> {
 protected:
  // Every visible control lies inside the window and no button is squeezed below what its word needs; the
  // list's rows, which may run on below the window, at least keep within its width.
  void snap(const char* what) {
    // Frames run first, so that the checks and the picture see the layout after the latest change.
    frames(2);
    expect_words(*screen);
    // "List" is exempt here because its rows may run below the window; the loop that follows
    // checks their width instead.
    expect_laid_out(*screen, what, {"List"});
    for (const auto& child : screen->_list->children()) {
      const auto* c = dynamic_cast<const Control*>(child.get());
      const auto r = c->global_rect();
      // One unit of slack on the right leaves room for rounding in the layout.
      EXPECT_TRUE(r.x >= 0 && r.x + r.width <= ui.design_size().x + 1) << what << ": " << c->path();
    }
    shots.push_back(capture());
  }

  // One picture for each snap() in call order; the test writes them out together as one sheet.
  std::vector<qv::render::Image> shots;
};

TEST_P(FriendsScreenPictures, BothTabsAndADialogFrame) {
  const Orientation o = GetParam();
  open_online(o);
  ASSERT_FALSE(HasFatalFailure());
  snap("friends tab");
  open_tab(1);
  snap("groups tab");
  const auto d = screen->_dialog("חלון לדוגמה");
  ASSERT_NE(d.column, nullptr);
  // Sample content stands in for what a real dialog adds, so the picture shows the frame around a
  // filled column.
  d.column->add_child(Ui::label("כאן החלון מוסיף את מה שהוא מראה", 34));
  d.column->add_child(Ui::button("אישור"))->set_h_size_flags(qv::ui::SizeFlags::ShrinkCenter);
  snap("dialog frame");
  const bool portrait = o == Orientation::Portrait;
  testing_screens::write_sheet(shots, fmt::format("friends-screen-{}.png", testing_screens::word(o)),
                               portrait ? 3 : 1);
}

// The suffix comes from the orientation's own word, so a failing case names its orientation
// instead of an index.
INSTANTIATE_TEST_SUITE_P(BothWays, FriendsScreenPictures,
                         ::testing::Values(Orientation::Portrait, Orientation::Landscape),
                         [](const auto& info) { return std::string(testing_screens::word(info.param)); });

}  // namespace
}  // namespace qavrin
