// The friend dialogs against the test server's fixture world (the website-code account online), answers that
// the tests feed to the hub where the order of events matters, and a hub that never connected for the
// offline paths. friend-dialogs-portrait.png and friend-dialogs-landscape.png in the build folder show every
// dialog, half size, in the order the picture test opens them.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/net/url.h"
#include "engine/os/clipboard.h"
#include "engine/os/open_url.h"
#include "engine/render/image.h"
#include "engine/ui/edit_buffer.h"
#include "engine/ui/line_edit.h"
#include "server/fixtures.h"
#include "shell/friends/friends.h"
#include "shell/friends/test_friends.h"
#include "shell/social_words.h"

namespace qavrin {
namespace {

namespace fx = server::fixtures;
using qv::ui::Button;
using qv::ui::Control;
using qv::ui::Label;
using qv::ui::LineEdit;
using testing_screens::Orientation;

// Owned strings, because the tests join THIRD_NAME with literals (the padded search text) and put
// both into JSON messages that are compared with what the hub sent.
const std::string SEARCH_REF(fx::FRIEND_SEARCH_REF);
const std::string THIRD_NAME(fx::THIRD_KID.name);

// Written out here, so a change of wording in a dialog fails the tests that compare its message
// line with these texts.
constexpr std::string_view NOT_FOUND = "לא נמצא";
constexpr std::string_view TOO_SHORT = "צריך לכתוב שם או קוד";
constexpr std::string_view CLAN_SENT = "ההזמנה נשלחה";

// Unreserved characters (letters, digits, - . _ ~) stay as they are; every other byte of the UTF-8
// text becomes % and two uppercase hex digits. The letter כ is the two bytes D7 9B, so it turns
// into %D7%9B, and a space is %20, not a plus sign.
TEST(ShareUrl, PercentEncodesTheTextIntoTheQuery) {
  struct Case {
    std::string_view text;
    std::string_view query;
  };
  const Case cases[] = {
      {"", ""},
      {"AZaz09-._~", "AZaz09-._~"},
      {"a b", "a%20b"},
      {"&=?/+#%", "%26%3D%3F%2F%2B%23%25"},
      {"כ", "%D7%9B"},
      {"הקוד שלי בקוורין: כוכב 314159",
       "%D7%94%D7%A7%D7%95%D7%93%20%D7%A9%D7%9C%D7%99%20%D7%91%D7%A7%D7%95%D7%95%D7%A8%D7%99%D7%9F%3A%20%D7%"
       "9B%D7%"
       "95%D7%9B%D7%91%20314159"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string url = Friends::share_url(c.text);
    // The URL is parsed instead of compared whole, so the test fixes the scheme, path and query
    // but not the host. A raw # in the text would start a fragment and a raw & a second parameter,
    // and the receiver would get only part of the message.
    auto parts = qv::net::parse_url(url);
    ASSERT_TRUE(parts.has_value()) << url;
    EXPECT_EQ(parts->scheme, "https");
    EXPECT_EQ(parts->target, "/?text=" + std::string(c.query));
  }
}

// Helpers on top of FriendsTest, whose hub, screen, feed() and sent() the tests share. feed()
// gives the hub a message as if the server had sent it, which lets a test fix the order of events;
// wait() is for the test server's own answers, which arrive in their own time.
class FriendDialogsTest : public testing_friends::FriendsTest {
 protected:
  // The last message of `type` that left on the hub's socket; null when none did.
  qv::Json last_sent(std::string_view type) const {
    // An empty list gives a null value, which fails the comparison with the expected message;
    // back() on an empty list would be undefined behaviour.
    auto all = sent(type);
    return all.empty() ? qv::Json() : all.back();
  }

  // Types `typed` into the open add-a-friend dialog and taps its search button.
  void search(std::string_view typed) {
    // A failed ASSERT leaves only this helper and not the test that called it, so the field is
    // checked before it is used and the test itself then goes on, marked as failed.
    auto* field = in_dialog<LineEdit>("SearchInput");
    ASSERT_NE(field, nullptr);
    field->set_text(typed);
    tap_on("SearchGo");
  }

  // The hub's roster record of the member `id`.
  qv::Json member(const std::string& id) const {
    // Entries that are not objects are skipped before their id is read. The record is returned as
    // a copy, so a test can keep it while later rosters change the hub's own list.
    for (const qv::Json& m : hub->members())
      if (m.is_object() && m.value("id", "") == id) return m;
    // ASSERT needs a function that returns nothing, so a missing member is a non-fatal failure,
    // and the empty object lets the caller run on.
    ADD_FAILURE() << "no member " << id;
    return qv::Json::object();
  }
};

// ---- my code ------------------------------------------------------------------------------------------

TEST_F(FriendDialogsTest, CodeDialogTakesTheNextCodeAndSharesWhatIsKnownAtThePress) {
  open_online();
  // A fatal failure inside open_online() ends only that call. Without this check the test would go
  // on with a screen or a connection that may not be there.
  ASSERT_FALSE(HasFatalFailure());
  qv::os::ScopedClipboard clipboard;
  qv::os::UrlOpenRecorder urls;
  // The hub must not know a code yet: the dots in the label and the share text without a code
  // below depend on it.
  ASSERT_TRUE(hub->friend_code().empty());
  screen->_open_code();
  EXPECT_EQ(line("CodeLabel"), "...");
  EXPECT_EQ(sent("fcg").size(), 1u);
  EXPECT_TRUE(shows("כוכב"));

  // Before the code came: the username and one space.
  tap_on("CopyCode");
  EXPECT_EQ(qv::os::clipboard_text(), "כוכב ");
  tap_on("ShareCode");
  ASSERT_EQ(urls.calls().size(), 1u);
  // The URL is the last argument of the recorded open call, hence back().
  EXPECT_EQ(urls.calls()[0].back(), Friends::share_url("הקוד שלי בקוורין: כוכב "));

  // The dialog's request went to the test server, and its answer fills the label through the
  // connection the dialog made at its opening. From here on both buttons must use the code,
  // although they were built before it came.
  ASSERT_TRUE(wait([&] { return line("CodeLabel") == fx::FRIEND_CODE; }));
  tap_on("CopyCode");
  EXPECT_EQ(qv::os::clipboard_text(), "כוכב 314159");
  tap_on("ShareCode");
  ASSERT_EQ(urls.calls().size(), 2u);
  EXPECT_EQ(urls.calls()[1].back(), Friends::share_url("הקוד שלי בקוורין: כוכב 314159"));

  // The listener took its one code and is gone: a later code leaves the label alone.
  EXPECT_EQ(hub->friend_code_received.connection_count(), 0);
  feed({{"t", "fcode"}, {"code", "999999"}});
  EXPECT_EQ(line("CodeLabel"), fx::FRIEND_CODE);
  expect_words(*screen);
}

TEST_F(FriendDialogsTest, ACodeForALaterDialogNeverReachesAClosedOne) {
  open_online();
  ASSERT_FALSE(HasFatalFailure());
  screen->_open_code();
  // The weak pointer turns null once the label is freed, so the test can look at a dialog that is
  // already closed without holding a dangling pointer.
  qv::Weak<Label> first(in_dialog<Label>("CodeLabel"));
  screen->_close_overlay();
  screen->_open_code();
  feed({{"t", "fcode"}, {"code", "111111"}});
  // Closing need not free the dialog at once, so the old label may still exist here. If it does,
  // it must still show the dots: its connection has to end with the closing and not with the later
  // destruction. The two frames below then free it.
  if (Label* old = first.get()) {
    EXPECT_EQ(old->text(), "...");
  }
  EXPECT_EQ(line("CodeLabel"), "111111");
  frames(2);
  EXPECT_FALSE(first.is_alive());
}

TEST_F(FriendDialogsTest, TheCodeDialogShowsAndPassesOnTheServerTextsCut) {
  open_online();
  ASSERT_FALSE(HasFatalFailure());
  qv::os::ScopedClipboard clipboard;
  qv::os::UrlOpenRecorder urls;
  // The hub's current info is edited and fed back whole, so that only the username differs from
  // before.
  qv::Json info = hub->friends_info();
  // U+202E is an invisible control that reverses the direction of the text after it. With it the
  // name has 4 + 1 + 22 = 27 code points. It is removed before the cut to 20, which leaves the
  // first 4 letters and 16 of the alphabet; cutting first would leave only 19 visible letters.
  info["un"] = "כוכב\u202Eאבגדהוזחטיכלמנסעפצקרשת";
  feed(info);
  screen->_open_code();
  // Before the server's own answer: this dialog takes the first code that comes.
  feed({{"t", "fcode"}, {"code", "31415\n92653589793238462643383279"}});
  const std::string name = "כוכבאבגדהוזחטיכלמנסע";
  // The code is treated the same way: 31 digits with a line break after the fifth become one line
  // with the first 20 digits.
  const std::string code = "31415926535897932384";
  ASSERT_EQ(qv::ui::count_code_points(name), 20);
  ASSERT_EQ(code.size(), 20u);
  EXPECT_EQ(line("CodeLabel"), code);
  EXPECT_TRUE(shows(name));
  tap_on("CopyCode");
  EXPECT_EQ(qv::os::clipboard_text(), name + " " + code);
  tap_on("ShareCode");
  ASSERT_EQ(urls.calls().size(), 1u);
  EXPECT_EQ(urls.calls()[0].back(), Friends::share_url("הקוד שלי בקוורין: " + name + " " + code));
}

// ---- add a friend -------------------------------------------------------------------------------------

TEST_F(FriendDialogsTest, SearchTrimsRefusesShortTextsAndReplacesItsRows) {
  open_online();
  ASSERT_FALSE(HasFatalFailure());
  screen->_open_add();
  auto* field = in_dialog<LineEdit>("SearchInput");
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->max_length(), 20);

  struct Case {
    std::string_view typed;
    std::string_view sent;  // empty: nothing is sent
    std::string_view message;
    int rows;
  };
  const std::string padded = "  " + THIRD_NAME + " ";
  // The length is judged after trimming: the second text is six characters long but only one
  // letter remains, so it is refused, while two letters are enough to be sent. The same dialog
  // serves all the cases, so each one also starts from the rows and the message that the one
  // before left behind.
  const Case cases[] = {
      {"מ", "", TOO_SHORT, 0},
      {"  מ   ", "", TOO_SHORT, 0},
      {padded, THIRD_NAME, "", 1},
      // Again: the rows of the first search give way, so there is still one.
      {THIRD_NAME, THIRD_NAME, "", 1},
      {" מא ", "מא", NOT_FOUND, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // The list of sent messages grows over the whole test, so each case counts from its own start.
    const std::size_t before = sent("fnr").size();
    search(c.typed);
    if (c.sent.empty()) {
      EXPECT_EQ(sent("fnr").size(), before);
      EXPECT_EQ(line("SearchMsg"), c.message);
      EXPECT_TRUE(enabled("SearchGo"));
      continue;
    }
    ASSERT_EQ(sent("fnr").size(), before + 1);
    EXPECT_EQ(last_sent("fnr")["q"], c.sent);
    EXPECT_EQ(line("SearchMsg"), SEARCHING);
    EXPECT_FALSE(enabled("SearchGo"));
    // The button is off while a search is under way, so its return is the sign that the answer has
    // been handled; the message and the rows are final only from then on.
    ASSERT_TRUE(wait([&] { return enabled("SearchGo"); }));
    EXPECT_EQ(line("SearchMsg"), c.message);
    auto* results = in_dialog("Results");
    ASSERT_NE(results, nullptr);
    EXPECT_EQ(results->child_count(), c.rows);
    if (c.rows == 1) {
      EXPECT_EQ(results->child(0)->name(), "Result");
      EXPECT_NE(find_label(*results, THIRD_NAME), nullptr);
    }
  }
  expect_words(*screen);
}

TEST_F(FriendDialogsTest, OnlyTheAnswerToTheLastQueryCounts) {
  open_online();
  ASSERT_FALSE(HasFatalFailure());
  screen->_open_add();
  // No wait for the server follows, because its own answer would end the search before the fed
  // ones could be tried on it.
  search(THIRD_NAME);
  const qv::Json someone = {{"r", "xxxxxxxxxxxxxxxx"}, {"nm", "זר"}};
  // This answer carries a complete result, so a dialog that did not compare the query would show a
  // row for it and free the button.
  feed({{"t", "fnf"}, {"res", {someone}}, {"q", "אחר"}});
  EXPECT_EQ(in_dialog("Results")->child_count(), 0);
  EXPECT_EQ(line("SearchMsg"), SEARCHING);
  EXPECT_FALSE(enabled("SearchGo"));

  // The answer to this dialog's query; its long name with a line break shows as one line of 20 code points.
  const std::string long_name = "אבגדה\nוזחטיכלמנסעפצקרשת";
  feed({{"t", "fnf"}, {"res", {{{"r", SEARCH_REF}, {"nm", long_name}}}}, {"q", THIRD_NAME}});
  ASSERT_EQ(in_dialog("Results")->child_count(), 1);
  EXPECT_TRUE(enabled("SearchGo"));
  EXPECT_EQ(line("SearchMsg"), "");
  EXPECT_NE(find_label(*in_dialog("Results"), "אבגדהוזחטיכלמנסעפצקר"), nullptr);
  // This checks the expected text itself: 22 letters without the line break, less the last two,
  // make the 20 that a row may show.
  EXPECT_EQ(qv::ui::count_code_points("אבגדהוזחטיכלמנסעפצקר"), 20);
}

TEST_F(FriendDialogsTest, AnAnswerThatNamesNoQueryAnswersTheSearchUnderWay) {
  open_online();
  ASSERT_FALSE(HasFatalFailure());
  struct Case {
    const char* what;
    std::optional<std::string> q;  // none: the answer has no "q"
    bool answers;
  };
  const Case cases[] = {
      {"its own query", THIRD_NAME, true},
      {"an empty query", "", true},
      {"no query", std::nullopt, true},
      {"another query", "אחר", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    screen->_open_add();
    // Counts every answer the hub passes on, including the one the dialog ignores. That makes two
    // per case, the fed one and the server's, even for the last case, so the wait at the end of
    // the loop works for all of them.
    Count answers(hub->friend_found);
    search(THIRD_NAME);
    qv::Json fnf = {{"t", "fnf"}, {"res", {{{"r", SEARCH_REF}, {"nm", "נועה"}}}}};
    // An answer without the key and one with an empty query are different messages, and both count
    // as naming no query.
    if (c.q) fnf["q"] = *c.q;
    feed(fnf);
    EXPECT_EQ(in_dialog("Results")->child_count(), c.answers ? 1 : 0);
    EXPECT_EQ(line("SearchMsg"), c.answers ? "" : SEARCHING);
    EXPECT_EQ(enabled("SearchGo"), c.answers);
    // The server's own answer too, so that none is on its way during the next case.
    ASSERT_TRUE(wait([&] { return answers.n == 2; }));
  }
}

TEST_F(FriendDialogsTest, ASearchShowsAtMostTwentyRows) {
  open_online();
  ASSERT_FALSE(HasFatalFailure());
  screen->_open_add();
  search(THIRD_NAME);
  qv::Json many = qv::Json::array();
  // Thirty results with distinct references, an r and 15 zero-padded digits each, and names
  // numbered from 0. The first twenty in the order of the answer are kept, so נועה 19 is the last
  // row.
  for (int i = 0; i < 30; ++i)
    many.push_back({{"r", fmt::format("r{:015}", i)}, {"nm", fmt::format("נועה {}", i)}});
  feed({{"t", "fnf"}, {"res", many}, {"q", THIRD_NAME}});
  auto* results = in_dialog("Results");
  ASSERT_EQ(results->child_count(), 20);
  EXPECT_NE(find_label(*results, "נועה 19"), nullptr);
  EXPECT_EQ(find_label(*results, "נועה 20"), nullptr);
}

TEST_F(FriendDialogsTest, EveryErrorOfASearchShowsItsTextAndFreesTheButton) {
  open_online();
  ASSERT_FALSE(HasFatalFailure());
  screen->_open_add();
  // The same error twice in a row shows that the dialog still listens after the first one, and
  // that a new search puts its waiting text over the old error. A code without a text of its own
  // falls back to the general failure text.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"rate", SEARCH_RATE},
      {"rate", SEARCH_RATE},
      {"forbidden", "כדי להוסיף חברים צריך להיכנס"},
      {"no_such_code", social::SOMETHING_FAILED},
  };
  for (const auto& [code, text] : cases) {
    SCOPED_TRACE(code);
    search("מא");
    EXPECT_EQ(line("SearchMsg"), SEARCHING);
    feed({{"t", "err"}, {"c", code}});
    EXPECT_EQ(line("SearchMsg"), text);
    EXPECT_TRUE(enabled("SearchGo"));
  }
}

// ---- intro phrases and the sent screen ----------------------------------------------------------------

TEST_F(FriendDialogsTest, AResultOpensEightPhrasesAndTheFourthIsSentWithTheReference) {
  open_online();
  ASSERT_FALSE(HasFatalFailure());
  screen->_open_add();
  search(THIRD_NAME);
  ASSERT_TRUE(wait([&] { return in_dialog("Result") != nullptr; }));
  tap_on("Result");
  ASSERT_TRUE(shows("מה לכתוב לחבר?"));
  EXPECT_TRUE(shows(THIRD_NAME));
  // A button's number is the phrase's index in social::INTRO and also the number that is sent, so
  // reordering the phrases changes what an earlier number means. Phrase3, the fourth button, sends
  // s = 3.
  for (int i = 0; i < 8; ++i) {
    const auto* b = in_dialog<Button>(fmt::format("Phrase{}", i));
    ASSERT_NE(b, nullptr) << i;
    EXPECT_EQ(b->text(), social::INTRO[static_cast<std::size_t>(i)]);
  }
  EXPECT_EQ(in_dialog("Phrase8"), nullptr);
  EXPECT_EQ(in_dialog<LineEdit>("LineEdit"), nullptr) << "no free text";
  expect_words(*screen);

  tap_on("Phrase3");
  // The whole message is compared, so an additional field would fail here. The player is named by
  // the reference that came with the search result.
  EXPECT_EQ(last_sent("fnq"), (qv::Json{{"t", "fnq"}, {"r", SEARCH_REF}, {"s", 3}}));
  ASSERT_NE(in_dialog("SentOk"), nullptr);
  EXPECT_TRUE(shows("ההזמנה נשלחה"));
  expect_words(*screen);
  tap_on("SentOk");
  EXPECT_EQ(dialog(), nullptr);
}

TEST_F(FriendDialogsTest, AGroupPhraseAsksToJoin) {
  open_online();
  ASSERT_FALSE(HasFatalFailure());
  // With an empty name the picker shows the general word for the group instead. The kind decides
  // both the message type, gfq instead of fnq, and the words on the sent screen.
  screen->_pick_phrase(std::string(fx::GROUP_SEARCH_REF), "", RequestKind::GroupJoin);
  EXPECT_TRUE(shows("הקבוצה"));
  tap_on("Phrase1");
  EXPECT_EQ(last_sent("gfq"), (qv::Json{{"t", "gfq"}, {"r", fx::GROUP_SEARCH_REF}, {"s", 1}}));
  EXPECT_TRUE(sent("fnq").empty());
  EXPECT_TRUE(shows("הבקשה נשלחה"));
  EXPECT_TRUE(shows("כשהמנהל יאשר, אתם בקבוצה"));
}

// ---- a friend request, blocking and reporting ---------------------------------------------------------

TEST_F(FriendDialogsTest, ARequestIsApprovedWithAChimeOrDeclined) {
  open_online();
  ASSERT_FALSE(HasFatalFailure());
  // Both passes open the dialog from this one copy, so declining first cannot take the request
  // away from the approval that follows.
  const qv::Json asker = member(REQUESTER);
  struct Case {
    std::string_view button;
    std::string_view type;
    bool chime;
  };
  for (const Case& c : {Case{"Decline", "frd", false}, Case{"Approve", "fra", true}}) {
    SCOPED_TRACE(c.button);
    screen->_open_request(asker);
    EXPECT_TRUE(shows("רוני"));
    EXPECT_TRUE(shows(social::INTRO[fx::REQUESTER_PHRASE]));
    expect_words(*screen);
    // Sound events pile up over the test, so the chime is measured as a difference: 0 for a
    // decline, 1 for an approval.
    const auto chimes = std::ranges::count(sfx->events(), std::string("chime"));
    tap_on(c.button);
    EXPECT_EQ(last_sent(c.type), (qv::Json{{"t", c.type}, {"id", REQUESTER}}));
    EXPECT_EQ(std::ranges::count(sfx->events(), std::string("chime")) - chimes, c.chime ? 1 : 0);
    EXPECT_EQ(dialog(), nullptr);
  }
}

TEST_F(FriendDialogsTest, BlockIsSentOnlyAfterYes) {
  open_online();
  ASSERT_FALSE(HasFatalFailure());
  screen->_open_request(member(REQUESTER));
  tap_on("BlockBtn");
  EXPECT_TRUE(shows("לחסום?"));
  tap_on("ConfirmNo");
  // No closes everything and does not go back to the request, which is why the request is opened
  // anew for the second half.
  EXPECT_EQ(dialog(), nullptr);
  EXPECT_TRUE(sent("blk").empty());

  screen->_open_request(member(REQUESTER));
  tap_on("BlockBtn");
  expect_words(*screen);
  tap_on("ConfirmYes");
  EXPECT_EQ(last_sent("blk"), (qv::Json{{"t", "blk"}, {"id", REQUESTER}}));
  EXPECT_EQ(dialog(), nullptr);
}

TEST_F(FriendDialogsTest, AReportHasSixReasonsAndIsSentOnlyAfterYes) {
  open_online();
  ASSERT_FALSE(HasFatalFailure());
  screen->_open_friend(member(F1));
  tap_on("ReportBtn");
  // As with the phrases, the button's number is the index of the reason and the r of the report:
  // Reason4 sends r = 4.
  for (int i = 0; i < 6; ++i) {
    const auto* b = in_dialog<Button>(fmt::format("Reason{}", i));
    ASSERT_NE(b, nullptr) << i;
    EXPECT_EQ(b->text(), social::REPORT[static_cast<std::size_t>(i)]);
  }
  EXPECT_EQ(in_dialog("Reason6"), nullptr);
  expect_words(*screen);

  tap_on("Reason4");
  EXPECT_TRUE(shows("לדווח?"));
  // Choosing a reason only opens the question. The report leaves with yes, and after it the done
  // screen takes the place of the question until its own button closes it.
  EXPECT_TRUE(sent("rpt").empty());
  tap_on("ConfirmYes");
  EXPECT_EQ(last_sent("rpt"), (qv::Json{{"t", "rpt"}, {"id", F1}, {"r", 4}}));
  EXPECT_TRUE(shows("הדיווח נשלח"));
  expect_words(*screen);
  tap_on("ReportOk");
  EXPECT_EQ(dialog(), nullptr);
}

TEST_F(FriendDialogsTest, TheBlockedListUnblocksOneRow) {
  open_online();
  ASSERT_FALSE(HasFatalFailure());
  // A roster message carries members and groups together, so the hub's own groups are handed back
  // with the changed members. The blocked records have only an id and the blk mark, and the friend
  // is there to show that unblocked members get no row.
  feed({{"t", "roster"},
        {"members",
         {{{"id", "b1bbbbbbbbbb"}, {"blk", true}}, {{"id", "b2bbbbbbbbbb"}, {"blk", true}}, member(F1)}},
        {"groups", hub->groups()}});
  screen->_open_blocked();
  ASSERT_NE(in_dialog("Blocked_b1bbbbbbbbbb"), nullptr);
  ASSERT_NE(in_dialog("Blocked_b2bbbbbbbbbb"), nullptr);
  EXPECT_EQ(in_dialog("Blocked_" + F1), nullptr);
  EXPECT_FALSE(shows("דנה")) << "no names in the blocked list";
  expect_words(*screen);
  Control* second = in_dialog("Blocked_b2bbbbbbbbbb");
  // The button has the same name in every row, so it is looked up inside the second row; a search
  // through the whole dialog could press the one of another player.
  ASSERT_TRUE(press(dynamic_cast<Control*>(second->find_child("Unblock"))));
  EXPECT_EQ(last_sent("ublk"), (qv::Json{{"t", "ublk"}, {"id", "b2bbbbbbbbbb"}}));
  EXPECT_EQ(dialog(), nullptr);
}

// ---- a friend's page ----------------------------------------------------------------------------------

TEST_F(FriendDialogsTest, ClanInvitationNeedsAFriendWhoseOnIsTrue) {
  open_online();
  ASSERT_FALSE(HasFatalFailure());
  // Only the boolean true counts as online: false, a missing key and the number 1 all leave the
  // invitation off. Adding to a group does not depend on it, but on there being a group at all,
  // which the empty group list below shows.
  const std::pair<qv::Json, bool> cases[] = {
      {{{"id", F1}, {"friend", true}, {"on", true}}, true},
      {{{"id", F2}, {"friend", true}, {"on", false}}, false},
      {{{"id", F2}, {"friend", true}}, false},
      {{{"id", F2}, {"friend", true}, {"on", 1}}, false},
  };
  for (const auto& [record, on] : cases) {
    SCOPED_TRACE(record.dump());
    screen->_open_friend(record);
    EXPECT_EQ(enabled("ClanInvite"), on);
    EXPECT_TRUE(enabled("AddToGroup"));
  }
  expect_words(*screen);

  feed({{"t", "roster"}, {"members", hub->members()}, {"groups", qv::Json::array()}});
  screen->_open_friend(member(F1));
  EXPECT_FALSE(enabled("AddToGroup"));
}

TEST_F(FriendDialogsTest, PinFlipsThePinAndKeepsTheName) {
  open_online();
  ASSERT_FALSE(HasFatalFailure());
  qv::Json info = hub->friends_info();
  // The private names are keyed by player id, while the pins are a plain list of ids.
  info["pn"]["f"] = {{F1, "דנוש"}};
  info["pins"]["f"] = {F1};
  feed(info);

  struct Case {
    std::string id;
    std::string_view pin_word;
    std::string_view field;
    std::string_view press;
    qv::Json want;
  };
  // One message carries both the name and the pin, so each button has to send the other value
  // along or it would be lost. PinBtn turns the pin and repeats the name; SaveName repeats the
  // pin. The third case finds F1 still pinned although the first sent pin = false, so sending
  // alone does not change what the page shows.
  const Case cases[] = {
      {F1,
       "לא נעוץ",
       "דנוש",
       "PinBtn",
       {{"t", "fnp"}, {"k", "f"}, {"id", F1}, {"name", "דנוש"}, {"pin", false}}},
      {F2, "לנעוץ", "", "PinBtn", {{"t", "fnp"}, {"k", "f"}, {"id", F2}, {"name", ""}, {"pin", true}}},
      {F1,
       "לא נעוץ",
       "דנוש",
       "SaveName",
       {{"t", "fnp"}, {"k", "f"}, {"id", F1}, {"name", "דנוש"}, {"pin", true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} {}", c.id, c.press));
    screen->_open_friend(member(c.id));
    ASSERT_NE(in_dialog<Button>("PinBtn"), nullptr);
    EXPECT_EQ(in_dialog<Button>("PinBtn")->text(), c.pin_word);
    EXPECT_EQ(in_dialog<LineEdit>("PrivateName")->text(), c.field);
    tap_on(c.press);
    EXPECT_EQ(last_sent("fnp"), c.want);
    EXPECT_EQ(dialog(), nullptr);
  }

  // What is typed is sent trimmed, and the field takes 14 code points at most.
  screen->_open_friend(member(F2));
  auto* field = in_dialog<LineEdit>("PrivateName");
  field->set_text("  חבר טוב מאוד מכל החברים ");
  EXPECT_EQ(qv::ui::count_code_points(field->text()), 14);
  // Blanks within the 14 code points are kept by the field and removed only when the name is sent.
  field->set_text("  יואבי  ");
  tap_on("SaveName");
  EXPECT_EQ(last_sent("fnp")["name"], "יואבי");
  EXPECT_EQ(last_sent("fnp")["pin"], false);
}

TEST_F(FriendDialogsTest, RemoveIsSentWithoutAConfirmation) {
  open_online();
  ASSERT_FALSE(HasFatalFailure());
  screen->_open_friend(member(F2));
  EXPECT_TRUE(shows("יואב"));
  tap_on("RemoveFriend");
  EXPECT_EQ(last_sent("frm"), (qv::Json{{"t", "frm"}, {"id", F2}}));
  EXPECT_EQ(dialog(), nullptr);
}

TEST_F(FriendDialogsTest, AClanInvitationTakesItsFirstErrorOrSaysSentAfterAWhile) {
  open_online();
  ASSERT_FALSE(HasFatalFailure());
  screen->_open_friend(member(F1));
  tap_on("ClanInvite");
  EXPECT_EQ(last_sent("cnv"), (qv::Json{{"t", "cnv"}, {"id", F1}}));
  // The button stays off while the invitation waits, so a second one cannot be sent meanwhile. An
  // error frees it; the sent text does not.
  EXPECT_FALSE(enabled("ClanInvite"));
  EXPECT_EQ(line("ClanMsg"), "");
  feed({{"t", "err"}, {"c", "rate"}});
  EXPECT_EQ(line("ClanMsg"), social::error_text(social::CLAN_ERR, "rate"));
  EXPECT_TRUE(enabled("ClanInvite"));
  // The one error was taken; the next one is nobody's.
  feed({{"t", "err"}, {"c", "offline"}});
  EXPECT_EQ(line("ClanMsg"), social::error_text(social::CLAN_ERR, "rate"));

  // A second press: the timer of the first (stopped by its error) never speaks for it.
  tap_on("ClanInvite");
  EXPECT_EQ(line("ClanMsg"), "");
  // At 60 frames a second 45 frames are 0.75 s, still too early for the sent text, and 10 more
  // make about 0.92 s, by which time it must stand. No answer is fed in between: time without an
  // error is what brings the text.
  frames(45);
  EXPECT_EQ(line("ClanMsg"), "");
  frames(10);
  EXPECT_EQ(line("ClanMsg"), CLAN_SENT);
  EXPECT_FALSE(enabled("ClanInvite"));
  // A later error still replaces the sent text.
  feed({{"t", "err"}, {"c", "party_full"}});
  EXPECT_EQ(line("ClanMsg"), "הקלאן מלא");
  EXPECT_TRUE(enabled("ClanInvite"));
  feed({{"t", "err"}, {"c", "who_knows"}});
  EXPECT_EQ(line("ClanMsg"), "הקלאן מלא");
}

TEST_F(FriendDialogsTest, AnEarlierPressNeverSpeaksForALaterOne) {
  open_online();
  ASSERT_FALSE(HasFatalFailure());
  screen->_open_friend(member(F1));
  tap_on("ClanInvite");
  feed({{"t", "err"}, {"c", "blocked"}});
  frames(30);
  tap_on("ClanInvite");
  // 0.9 s after the first press, 0.4 s after the second.
  frames(24);
  EXPECT_EQ(line("ClanMsg"), "");
  // 24 + 30 = 54 frames, or 0.9 s, after the second press, so its own wait has run out. The error
  // ended the wait of the first press, and that one must not have spoken at the check above.
  frames(30);
  EXPECT_EQ(line("ClanMsg"), CLAN_SENT);
}

TEST_F(FriendDialogsTest, TheClanWaitDiesWithItsPage) {
  open_online();
  ASSERT_FALSE(HasFatalFailure());
  // The count before the page opens is the base. The press adds one listener, and the end of the
  // test must be back at the base, or a wait has outlived its page.
  const int listeners = hub->social_error.connection_count();
  screen->_open_friend(member(F1));
  tap_on("ClanInvite");
  EXPECT_EQ(hub->social_error.connection_count(), listeners + 1);
  // A new page for the same friend, before the first one's answer or time is up.
  screen->_open_friend(member(F1));
  // 70 frames are more than a second, longer than the wait of the first page's press, so a
  // surviving wait would have written its text by now.
  frames(70);
  EXPECT_EQ(line("ClanMsg"), "");
  EXPECT_TRUE(enabled("ClanInvite"));
  feed({{"t", "err"}, {"c", "rate"}});
  EXPECT_EQ(line("ClanMsg"), "");
  EXPECT_EQ(hub->social_error.connection_count(), listeners);
}

// ---- no connection ------------------------------------------------------------------------------------

TEST_F(FriendDialogsTest, OfflineSendersSayNoConnectionAndKeepTheDialog) {
  open_offline();
  // The hub takes a fed message without any connection, which gives the blocked list its one row.
  // The other records are written by hand, because no server ever sent a roster.
  feed({{"t", "roster"},
        {"members", {{{"id", "b1bbbbbbbbbb"}, {"blk", true}}}},
        {"groups", qv::Json::array()}});
  const qv::Json online_friend = {{"id", F1}, {"friend", true}, {"on", true}};
  const qv::Json asker = {{"id", REQUESTER}, {"fr", 2}, {"fi", 3}};
  struct Case {
    std::string_view what;
    std::function<void()> open;
    std::vector<std::string_view> presses;
    std::string_view line;
    std::string_view button;  // the button that must be usable again
  };
  // The code dialog sends its request while it opens, so it needs no press and has no button to
  // check. The questions need two presses, and there it is yes that must stay usable.
  const Case cases[] = {
      {"my code", [&] { screen->_open_code(); }, {}, "CodeMsg", ""},
      {"search",
       [&] {
         screen->_open_add();
         in_dialog<LineEdit>("SearchInput")->set_text(THIRD_NAME);
       },
       {"SearchGo"},
       "SearchMsg",
       "SearchGo"},
      {"phrase", [&] { screen->_pick_phrase(SEARCH_REF, "נועה"); }, {"Phrase3"}, "PhraseMsg", "Phrase3"},
      {"group phrase",
       [&] { screen->_pick_phrase("r", "", RequestKind::GroupJoin); },
       {"Phrase0"},
       "PhraseMsg",
       "Phrase0"},
      {"approve", [&] { screen->_open_request(asker); }, {"Approve"}, "RequestMsg", "Approve"},
      {"decline", [&] { screen->_open_request(asker); }, {"Decline"}, "RequestMsg", "Decline"},
      {"block",
       [&] { screen->_open_request(asker); },
       {"BlockBtn", "ConfirmYes"},
       "ConfirmMsg",
       "ConfirmYes"},
      {"report", [&] { screen->_open_report(F1); }, {"Reason2", "ConfirmYes"}, "ConfirmMsg", "ConfirmYes"},
      {"unblock", [&] { screen->_open_blocked(); }, {"Unblock"}, "BlockedMsg", "Unblock"},
      {"save", [&] { screen->_open_friend(online_friend); }, {"SaveName"}, "ClanMsg", "SaveName"},
      {"pin", [&] { screen->_open_friend(online_friend); }, {"PinBtn"}, "ClanMsg", "PinBtn"},
      {"remove", [&] { screen->_open_friend(online_friend); }, {"RemoveFriend"}, "ClanMsg", "RemoveFriend"},
      {"clan", [&] { screen->_open_friend(online_friend); }, {"ClanInvite"}, "ClanMsg", "ClanInvite"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.open();
    for (std::string_view p : c.presses)
      tap_on(p);
    ASSERT_NE(dialog(), nullptr) << "the dialog closed";
    EXPECT_EQ(line(c.line), social::NO_CONNECTION);
    if (!c.button.empty()) {
      EXPECT_TRUE(enabled(c.button));
    }
    EXPECT_EQ(in_dialog("SentOk"), nullptr);
    EXPECT_EQ(in_dialog("ReportOk"), nullptr);
    // Nothing waits: no sent text later, no searching.
    frames(60);
    EXPECT_EQ(line(c.line), social::NO_CONNECTION);
    // The search dialog listens for errors as long as it is open, so one connection remains there.
    // In every other dialog a request that never left must leave no listener behind, neither for
    // an error nor for a code.
    EXPECT_EQ(hub->social_error.connection_count() + hub->friend_code_received.connection_count(),
              c.what == "search" ? 1 : 0);
    screen->_close_overlay();
    // One frame lets the closed dialog go before the next case opens its own and counts the
    // connections again.
    frames(1);
  }
  EXPECT_TRUE(hub->sent().empty());
}

// ---- pictures -----------------------------------------------------------------------------------------

class FriendDialogPictures : public FriendDialogsTest, public ::testing::WithParamInterface<Orientation> {
 protected:
  // Every visible control of the open dialog lies inside the window.
  void snap(const char* what) {
    // On failure this leaves only snap(), so the sheet has one picture fewer and those after it
    // move up.
    ASSERT_NE(dialog(), nullptr) << what;
    frames(2);
    expect_words(*screen);
    expect_inside(*dialog(), what);
    shots.push_back(capture());
  }

  std::vector<qv::render::Image> shots;
};

TEST_P(FriendDialogPictures, EveryDialog) {
  const Orientation o = GetParam();
  open_online(o);
  ASSERT_FALSE(HasFatalFailure());

  screen->_open_code();
  ASSERT_TRUE(wait([&] { return line("CodeLabel") == fx::FRIEND_CODE; }));
  snap("code");
  screen->_open_add();
  search(THIRD_NAME);
  ASSERT_TRUE(wait([&] { return in_dialog("Result") != nullptr; }));
  snap("add");
  tap_on("Result");
  snap("phrases");
  // Opened directly and not through a phrase, so the picture does not depend on a request being
  // sent.
  screen->_sent_screen();
  snap("sent");
  screen->_open_request(member(REQUESTER));
  snap("request");
  screen->_open_friend(member(F1));
  tap_on("ClanInvite");
  // The error gives the page a filled message line, so the picture and the check of the bounds
  // include it.
  feed({{"t", "err"}, {"c", "party_busy"}});
  snap("friend");
  tap_on("BlockBtn");
  snap("block");
  screen->_open_report(F2);
  snap("report");
  tap_on("Reason1");
  tap_on("ConfirmYes");
  snap("report done");
  // The blocked picture needs at least one row. The question about blocking above was left without
  // an answer, so the row does not come from there, and the hub has to learn of it before the list
  // is opened.
  ASSERT_TRUE(wait([&] { return !hub->blocked().empty(); }));
  screen->_open_blocked();
  snap("blocked");

  const bool portrait = o == Orientation::Portrait;
  // The ten pictures fill the sheet evenly in both cases, since 5 and 2 divide ten without a rest.
  testing_screens::write_sheet(shots, fmt::format("friend-dialogs-{}.png", testing_screens::word(o)),
                               portrait ? 5 : 2);
}

// The same word names the test and its sheet, so a failing run points to the picture that belongs
// to it. Test name suffixes must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(BothWays, FriendDialogPictures,
                         ::testing::Values(Orientation::Portrait, Orientation::Landscape),
                         [](const auto& info) { return std::string(testing_screens::word(info.param)); });

}  // namespace
}  // namespace qavrin
