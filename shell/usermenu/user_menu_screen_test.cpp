// The user menu on its own, pressed by node name: the saved accounts (switching, a refused account, edit
// mode), signing out, the lumi count, the code for another device (groups, copy, countdown, expiry) and what
// a session change does to it; pictures of the main, profile and code pages in both orientations.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/log.h"
#include "engine/io/config_file.h"
#include "engine/io/user_data.h"
#include "engine/os/clipboard.h"
#include "engine/ui/button.h"
#include "engine/ui/grid_container.h"
#include "engine/ui/label.h"
#include "server/fixtures.h"
#include "shell/test_screens.h"
#include "shell/test_social.h"
#include "shell/usermenu/user_menu.h"

namespace qavrin {
namespace {

namespace fixtures = server::fixtures;
using testing_screens::BOTH;
using testing_screens::Orientation;
using testing_screens::write_session;

// All four fields are given as strings, so two of them swapped here would still compile. The order
// pid, tok, name, ch has to match the one SavedAccount declares.
SavedAccount saved(const fixtures::Kid& kid) {
  return {std::string(kid.pid), std::string(kid.tok), std::string(kid.name), std::string(kid.ch)};
}

// The node name of a saved account's button is "User_" with the pid after it. The account signed
// in at the moment is not found this way: its button is "User_me".
std::string user(const fixtures::Kid& kid) {
  return "User_" + std::string(kid.pid);
}

// The tests share one order: write the session file if one is needed, make the session and the
// hub, then open(). The part helpers go through `menu`, so they may not be called before open()
// has set it.
class UserMenuTest : public testing_social::SocialTest {
 protected:
  void SetUp() override { orient(Orientation::Portrait); }

  // A session signed in as `who` (unless null) and a hub that never goes online, with no server behind them.
  void offline(const fixtures::Kid* who) {
    // Nothing listens on this port, so a request made by mistake fails instead of reaching a
    // server.
    testing_screens::set_base("http://127.0.0.1:" + std::to_string(server::testing::unused_port()));
    kid = add_session<testing::TestSession>();
    // Signing in by pid and token gives the session no name, and the menu then shows "מחובר" in
    // its place. With a null `who` the session stays as the session file describes it, possibly
    // signed in already.
    if (who) kid->sign_in(who->pid, who->tok);
    add_hub();
  }
  // The hub is added but not started; a test that wants it connected calls start() itself. The
  // tree owns it and `hub` merely points to it.
  void add_hub() {
    auto made = std::make_unique<Hub>();
    made->set_services({.session = kid});
    hub = tree.root()->add_child(std::move(made));
  }

  // Builds a menu on the current session, and `with_hub` may be null. `menu` and both counters
  // then belong to the new menu, so a test that opens a second one frees the first beforehand.
  UserMenu* open(Hub* with_hub) {
    auto made = std::make_unique<UserMenu>();
    made->set_services({.session = kid, .hub = with_hub});
    menu = add(std::move(made));
    // The counters are attached before the first frames run, so a signal sent while the menu is
    // first drawn would be counted too.
    add_user = std::make_unique<Count>(menu->add_user);
    closed = std::make_unique<Count>(menu->closed);
    frames();
    return menu;
  }

  // The part is looked up again at each call, because parts come and go with the page, the edit
  // mode and the session. A pointer kept from before a repaint might no longer belong to the menu.
  // The result is null when the name is absent or is not a control.
  qv::ui::Control* part(std::string_view name) const {
    return dynamic_cast<qv::ui::Control*>(menu->find_child(name));
  }
  bool has(std::string_view name) const { return part(name) != nullptr; }
  // Reads a label or a button alike. A missing part is recorded as a failure before the empty
  // string is returned, so an expectation of "" cannot pass just because the node is gone.
  std::string text(std::string_view name) const {
    if (auto* label = dynamic_cast<qv::ui::Label*>(part(name))) return label->text();
    if (auto* button = dynamic_cast<qv::ui::Button*>(part(name))) return button->text();
    ADD_FAILURE() << "no " << name;
    return "";
  }
  // A failed ASSERT leaves this helper but not the test that called it, so the test goes on and
  // later expectations may fail as a consequence.
  void tap_on(std::string_view name) {
    ASSERT_TRUE(press(part(name))) << name;
    frames();
  }
  // A press that starts a request, and no frame after it: the local server may answer within the next one.
  void tap_now(std::string_view name) { ASSERT_TRUE(press(part(name))) << name; }
  std::string title() const { return text("Title"); }
  // Returns at once when nothing is pending, so it proves nothing about a request by itself. Tests
  // that care check is_busy() between the press and this call. The frames afterwards let the
  // answer reach the labels.
  void settle() {
    ASSERT_TRUE(wait([&] { return !menu->is_busy(); }));
    frames();
  }
  // Hands the hub a balance frame directly, as if it had arrived from the server, so the count can
  // be tested without a connection.
  void wal(int balance) { hub->handle_frame(qv::Json{{"t", "wal"}, {"bal", balance}}.dump()); }

  UserMenu* menu = nullptr;
  std::unique_ptr<Count> add_user;
  std::unique_ptr<Count> closed;
};

// The last group may be shorter, and a full last group gets no blank after it: "ABCD" stays four
// characters long, while "ABCDE" becomes "ABCD E".
TEST(UserMenuCode, ShowsGroupsOfFour) {
  const struct {
    std::string_view code;
    std::string_view shown;
  } cases[] = {
      {"TPCD7K2M9Q4X", "TPCD 7K2M 9Q4X"},
      {"ABCDEFGHIJ", "ABCD EFGH IJ"},
      {"ABCD", "ABCD"},
      {"ABCDE", "ABCD E"},
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(UserMenu::grouped(c.code), c.shown) << c.code;
  // Twelve characters make three groups with two blanks between them, 14 in all.
  EXPECT_EQ(UserMenu::grouped(fixtures::TYPED_CODE).size(), 14u);
}

TEST(UserMenuCode, ShowsOnlyShortCodesOfPrintableAscii) {
  // The codes are owned strings, since views of the built ones would dangle once the table is
  // made. The explicit length 4 keeps the zero byte inside the last case; without it the string
  // would end at "AB". The limit is inclusive: 32 characters are shown, 33 are not.
  const struct {
    std::string code;
    bool shown;
  } cases[] = {
      {"TPCD7K2M9Q4X", true},        {"a-b_c.d~!", true}, {std::string(32, 'A'), true},
      {std::string(33, 'A'), false}, {"", false},         {"ABCDאב", false},
      {"ABC\nDEF", false},           {"ABC\x7f", false},  {std::string("AB\0C", 4), false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(UserMenu::showable_code(c.code), c.shown) << c.code;
}

TEST_F(UserMenuTest, TwoSavedAccountsSwitchWithoutAPassword) {
  // The website account as this device saved it, under the name it was given here.
  const SavedAccount website{std::string(fixtures::WEBSITE_KID.pid), std::string(fixtures::WEBSITE_KID.tok),
                             "שירה", "cat"};
  write_session({website, saved(fixtures::SECOND_KID)});
  start_server();
  kid = add_session<testing::TestSession>();
  // Switching, unlike sign_in() with a pid and token, leaves the session with the account's name,
  // which the menu is expected to show below.
  ASSERT_EQ(await(kid->switch_to(std::string(fixtures::SECOND_KID.pid))).value("kind", ""), "ok");
  add_hub();
  hub->start();
  // The count is negative until the first balance arrives. This account's balance is 0, so the
  // wait has to accept zero as an answer.
  ASSERT_TRUE(wait([&] { return hub->lumi() >= 0; }));
  open(hub);

  EXPECT_EQ(text("UserName"), "איתי");
  EXPECT_EQ(text("LumiCount"), "0");
  EXPECT_EQ(text("User_me"), "איתי (אני)");
  EXPECT_TRUE(dynamic_cast<qv::ui::Button*>(part("User_me"))->is_disabled());
  EXPECT_EQ(text("User_" + website.pid), "שירה");
  EXPECT_FALSE(has(user(fixtures::SECOND_KID))) << "the current account is User_me";
  EXPECT_EQ(text("User_add"), "הוספה");
  EXPECT_EQ(text("EditUsers"), "עריכה");
  expect_words(*menu);

  // No frame may run between this press and the checks of the busy state, or the switch could
  // already be over.
  tap_now("User_" + website.pid);
  EXPECT_TRUE(menu->is_busy());
  EXPECT_EQ(text("Message"), UserMenu::MSG_SWITCHING);
  tap_now("User_" + website.pid);  // a second press during the switch is ignored
  settle();
  EXPECT_EQ(kid->pid(), website.pid);
  EXPECT_EQ(text("UserName"), "שירה");
  EXPECT_EQ(text("User_me"), "שירה (אני)");
  EXPECT_TRUE(has(user(fixtures::SECOND_KID)));
  EXPECT_FALSE(has("Message"));
  // The shell restarts the hub for the new child; the count follows its balance.
  hub->start();
  ASSERT_TRUE(wait([&] { return text("LumiCount") == std::to_string(fixtures::WALLET_BALANCE); }));
}

TEST_F(UserMenuTest, PickIsTheAwaitableSwitchToASavedAccount) {
  write_session({saved(fixtures::FIRST_KID), saved(fixtures::SECOND_KID)});
  start_server();
  kid = add_session<testing::TestSession>();
  kid->sign_in(fixtures::SECOND_KID.pid, fixtures::SECOND_KID.tok);
  open(nullptr);

  // The task runs up to its first wait as soon as it is called, so the menu is busy before anybody
  // awaits it. That is what lets the second pick be turned away.
  qv::Task<> pick = menu->_pick(std::string(fixtures::FIRST_KID.pid));
  EXPECT_TRUE(menu->is_busy());
  qv::Task<> second = menu->_pick(std::string(fixtures::SECOND_KID.pid));
  EXPECT_TRUE(second.is_done()) << "a second pick during the switch ends at once";
  EXPECT_TRUE(menu->is_busy()) << "and the first one goes on";
  ASSERT_TRUE(wait([&] { return pick.is_done(); }));
  EXPECT_FALSE(menu->is_busy()) << "done means answered";
  EXPECT_EQ(kid->pid(), fixtures::FIRST_KID.pid);
  EXPECT_EQ(kid->player_name(), fixtures::FIRST_KID.name);
  EXPECT_EQ(kid->saved().size(), 2u);
  EXPECT_TRUE(menu->message().empty());
  EXPECT_EQ(text("UserName"), fixtures::FIRST_KID.name);

  tap_on("EditUsers");
  qv::Task<> ask = menu->_pick(std::string(fixtures::SECOND_KID.pid));
  EXPECT_TRUE(ask.is_done()) << "in edit mode a pick only asks";
  EXPECT_EQ(menu->page_name(), "ask_forget");
  EXPECT_EQ(kid->pid(), fixtures::FIRST_KID.pid);
  EXPECT_EQ(kid->saved().size(), 2u);
}

TEST_F(UserMenuTest, ARefusedAccountIsDroppedWithItsMessage) {
  // The server knows neither this pid nor its token, so the switch is refused. A refusal has to
  // remove this entry without touching the account that is signed in.
  const SavedAccount stale{"kq0000000009", "a-token-the-server-never-gave", "דנה", ""};
  write_session({saved(fixtures::SECOND_KID), stale});
  start_server();
  kid = add_session<testing::TestSession>();
  kid->sign_in(fixtures::SECOND_KID.pid, fixtures::SECOND_KID.tok);
  open(nullptr);
  tap_on("User_" + stale.pid);
  // The press above already ran frames, so the answer may have come by now. Waiting works either
  // way, because just the end state is checked.
  settle();
  EXPECT_EQ(text("Message"), UserMenu::MSG_GONE);
  EXPECT_FALSE(has("User_" + stale.pid));
  EXPECT_EQ(kid->pid(), fixtures::SECOND_KID.pid) << "the current account stays";
}

TEST_F(UserMenuTest, EditModeRemovesASavedAccount) {
  write_session({saved(fixtures::FIRST_KID), saved(fixtures::SECOND_KID)});
  // Removing a saved account is done on the device alone, so no server is needed here.
  offline(&fixtures::SECOND_KID);
  open(hub);
  tap_on("EditUsers");
  EXPECT_TRUE(menu->edit_mode());
  EXPECT_EQ(text("EditUsers"), "סיום");
  EXPECT_FALSE(has("User_add"));
  expect_words(*menu);

  tap_on(user(fixtures::FIRST_KID));
  EXPECT_EQ(menu->page_name(), "ask_forget");
  EXPECT_EQ(title(), "להסיר את המשתמש?");
  EXPECT_EQ(text("Question"), "להסיר את נועה מהמכשיר?");
  expect_words(*menu);
  tap_on("No");
  EXPECT_EQ(menu->page_name(), "main");
  EXPECT_EQ(kid->saved().size(), 2u);

  // Answering No keeps the edit mode, so the same press asks again instead of switching. Answering
  // Yes ends it.
  tap_on(user(fixtures::FIRST_KID));
  tap_on("Yes");
  EXPECT_EQ(menu->page_name(), "main");
  EXPECT_FALSE(menu->edit_mode());
  ASSERT_EQ(kid->saved().size(), 1u);
  EXPECT_EQ(kid->saved()[0].pid, fixtures::SECOND_KID.pid);
  EXPECT_FALSE(has(user(fixtures::FIRST_KID)));
  EXPECT_TRUE(has("User_add"));
  EXPECT_FALSE(has("EditUsers")) << "no other saved account";
  EXPECT_TRUE(kid->logged_in());
}

TEST_F(UserMenuTest, NamesShowAsOneLineOfTwentyCodePoints) {
  // Without the line break this name has 4 + 22 = 26 letters, of which the first 20 are shown. The
  // break is dropped before counting; otherwise it would use up a place and leave 19. Counting
  // bytes would be wrong too, as each of these letters takes two in UTF-8.
  const SavedAccount me{"kq0000000001", "tok-one", "שירה\nאבגדהוזחטיכלמנסעפצקרשת", ""};
  // The leading character is a right-to-left override, which would change the direction of the
  // text around it if it were shown.
  const SavedAccount other{"kq0000000002", "tok-two", "\u202Eנועהאבגדהוזחטיכלמנסעפצקרשת", ""};
  // Nothing visible is left of this name once the control characters are gone, so the button falls
  // back to a general word.
  const SavedAccount blank{"kq0000000003", "tok-three", "\u2066\r\n", ""};
  write_session({me, other, blank});
  qv::io::ConfigFile file;
  const auto path = qv::io::user_path(Session::FILE_NAME);
  // The file is loaded before it is changed, so that saving it keeps the accounts written above.
  // The current account is written by hand because signing in by pid and token could not give it
  // this name.
  ASSERT_TRUE(file.load(path).has_value());
  file.set_value("acct", "pid", me.pid);
  file.set_value("acct", "tok", me.tok);
  file.set_value("acct", "name", me.name);
  ASSERT_TRUE(file.save(path, 0600).has_value());
  offline(nullptr);
  ASSERT_TRUE(kid->logged_in());
  open(hub);

  const std::string my_name = "שירהאבגדהוזחטיכלמנסע";
  const std::string other_name = "נועהאבגדהוזחטיכלמנסע";
  EXPECT_EQ(text("UserName"), my_name);
  EXPECT_EQ(text("User_me"), my_name + " (אני)");
  EXPECT_EQ(text("User_" + other.pid), other_name);
  EXPECT_EQ(text("User_" + blank.pid), "משתמש");
  tap_on("EditUsers");
  tap_on("User_" + other.pid);
  EXPECT_EQ(text("Question"), "להסיר את " + other_name + " מהמכשיר?");
  tap_on("No");
  tap_on("Logout");
  EXPECT_EQ(text("Question"), "להתנתק מהחשבון של " + my_name + "?");
}

TEST_F(UserMenuTest, SigningOutAsksFirstAndKeepsTheOtherAccounts) {
  write_session({saved(fixtures::FIRST_KID), saved(fixtures::SECOND_KID)});
  offline(&fixtures::SECOND_KID);
  open(hub);
  tap_on("Logout");
  EXPECT_EQ(menu->page_name(), "ask_logout");
  EXPECT_EQ(text("Question"), "להתנתק מהחשבון של מחובר?");
  tap_on("No");
  EXPECT_EQ(menu->page_name(), "main");
  EXPECT_TRUE(kid->logged_in());

  tap_on("Logout");
  tap_on("Yes");
  EXPECT_FALSE(kid->logged_in());
  // Signing out also takes the account off the device's list, leaving just the other one.
  ASSERT_EQ(kid->saved().size(), 1u);
  EXPECT_EQ(kid->saved()[0].pid, fixtures::FIRST_KID.pid);
  EXPECT_EQ(menu->page_name(), "main") << "the menu stays open";
  EXPECT_EQ(text("UserName"), "בלי חשבון");
  EXPECT_FALSE(has("LumiChip"));
  // One account is still saved, yet the list is hidden while nobody is signed in.
  EXPECT_FALSE(has("Users"));
  EXPECT_FALSE(has("Logout"));
  EXPECT_EQ(text("Login"), "כניסה");
  expect_words(*menu);

  // Signed out, the profile tile and the sign-in button both ask for the sign-in screen.
  tap_on("Tile_profile");
  tap_on("Login");
  EXPECT_EQ(add_user->n, 2);
  EXPECT_EQ(menu->page_name(), "main");
}

TEST_F(UserMenuTest, TheCloseButtonLeadsBackToTheMainPage) {
  offline(nullptr);
  open(hub);
  EXPECT_EQ(text("Close"), "סגירה");
  // go() opens each page directly, so even the two question pages can be reached without an
  // account having been picked or signed in.
  for (std::string_view page : {"profile", "code", "ask_logout", "ask_forget"}) {
    ASSERT_TRUE(menu->go(page));
    frames();
    EXPECT_EQ(text("Close"), "חזרה") << page;
    tap_on("Close");
    EXPECT_EQ(menu->page_name(), "main") << page;
    EXPECT_EQ(text("Close"), "סגירה") << page;
  }
  EXPECT_EQ(closed->n, 0);
  // An unknown page is refused and the menu stays where it was, which is why the next press still
  // closes it.
  EXPECT_FALSE(menu->go("settings"));
  tap_on("Close");
  EXPECT_EQ(closed->n, 1) << "on the main page the close button closes the menu";
}

TEST_F(UserMenuTest, TheLumiCountWaitsForTheFirstBalanceThenFollowsTheWallet) {
  offline(&fixtures::WEBSITE_KID);
  open(hub);
  // An unknown balance is shown as "?" and not as 0, which is a real balance.
  EXPECT_EQ(text("LumiCount"), "?");
  wal(42);
  frames();
  EXPECT_EQ(text("LumiCount"), "42");
  tap_on("Tile_profile");
  wal(7);
  frames();
  EXPECT_EQ(text("LumiCount"), "7");
  EXPECT_EQ(text("UserName"), "מחובר") << "signed in without a name";

  // Without a hub the count stays unknown.
  menu->queue_free();
  // The queued free is carried out in these frames, before open() puts another menu in the tree
  // and moves the pointer to it.
  frames();
  open(nullptr);
  EXPECT_EQ(text("LumiCount"), "?");
}

TEST_F(UserMenuTest, TheCodeIsShownInGroupsCopiedWhileLiveAndCountedDown) {
  go_online();
  qv::os::ScopedClipboard clipboard;
  std::vector<std::string> lines;
  // Declared after `lines`, so it is destroyed first and never writes to a vector that is gone.
  qv::LogCapture capture([&](qv::LogLevel, std::string_view tag, std::string_view line) {
    lines.push_back(qv::format_log_line(tag, line));
  });
  open(hub);
  tap_on("Tile_profile");
  EXPECT_EQ(title(), "הפרופיל שלי");
  // Pressed without a frame, so the page can be seen while its request is still pending: a
  // placeholder for the code and no countdown.
  tap_now("OpenCode");
  EXPECT_EQ(title(), "קוד למכשיר אחר");
  EXPECT_TRUE(menu->is_busy());
  EXPECT_EQ(text("CodeText"), UserMenu::NO_CODE);
  EXPECT_EQ(text("CodeLeft"), "");
  settle();
  const std::string shown = UserMenu::grouped(fixtures::TYPED_CODE);
  EXPECT_EQ(text("CodeText"), shown);
  EXPECT_EQ(text("CodeLeft"), "תקף עוד 119 שניות") << "cut toward zero within the first second";
  tap_on("CopyCode");
  EXPECT_EQ(qv::os::clipboard_text(), fixtures::TYPED_CODE) << "without the blanks";
  // One step moves the tree's time by a full second without really waiting. From 119 and a
  // fraction left it goes to 118 and a fraction, shown as 118.
  tree.step(1.0);
  EXPECT_EQ(text("CodeLeft"), "תקף עוד 118 שניות");

  // Leaving and coming back within its lifetime shows the same code, with no new request.
  tap_on("Close");
  tap_on("Tile_profile");
  tap_on("OpenCode");
  EXPECT_FALSE(menu->is_busy());
  EXPECT_EQ(text("CodeText"), shown);

  // Stepping by the whole lifetime passes the deadline however much of it was already used.
  tree.step(fixtures::TYPED_CODE_TTL_S);
  frames();
  EXPECT_EQ(text("CodeText"), UserMenu::MSG_EXPIRED);
  EXPECT_EQ(text("CodeLeft"), "");
  EXPECT_FALSE(menu->is_busy()) << "an expired code asks for nothing by itself";
  // The clipboard still holds the code copied earlier. Unless it is emptied first, the check below
  // could not tell whether the expired code was copied.
  qv::os::set_clipboard_text("");
  tap_on("CopyCode");
  EXPECT_EQ(qv::os::clipboard_text(), "");

  tap_now("NewCode");
  // The server gives the same code again, so the text alone would not prove a new request; the
  // busy flag does.
  EXPECT_TRUE(menu->is_busy());
  settle();
  EXPECT_EQ(text("CodeText"), shown);
  // Both spellings are searched for, since the grouped one has blanks in it and does not contain
  // the plain one.
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find(fixtures::TYPED_CODE), std::string::npos) << line;
    EXPECT_EQ(line.find(shown), std::string::npos) << line;
  }
}

TEST_F(UserMenuTest, ASessionChangeClearsTheCodeAndDropsALateReply) {
  go_online();
  open(hub);
  menu->go("code");
  // Opening the code page starts the request by itself, with no press on a button.
  settle();
  ASSERT_EQ(menu->code(), fixtures::TYPED_CODE);

  // Repaints of the open code page ask for nothing.
  wal(5);
  frames();
  EXPECT_FALSE(menu->is_busy());
  EXPECT_EQ(menu->code(), fixtures::TYPED_CODE);

  // Another child: the previous child's code goes at once, and no new one is asked for.
  kid->sign_in(fixtures::FIRST_KID.pid, fixtures::FIRST_KID.tok);
  frames();
  // The code, its deadline and its message are cleared together; a deadline of 0 goes with having
  // no code.
  EXPECT_EQ(menu->code(), "");
  EXPECT_EQ(menu->code_deadline_s(), 0);
  EXPECT_EQ(menu->code_message(), "");
  EXPECT_FALSE(menu->is_busy());
  EXPECT_EQ(text("CodeText"), UserMenu::NO_CODE);
  EXPECT_EQ(text("CodeLeft"), "");

  // A reply asked for before a change is dropped when it comes.
  tap_now("NewCode");
  // The request has to be pending when the account changes, or there would be no late reply to
  // drop.
  ASSERT_TRUE(menu->is_busy());
  kid->sign_in(fixtures::WEBSITE_KID.pid, fixtures::WEBSITE_KID.tok);
  // The busy state ends although the reply is thrown away, so the menu does not stay locked after
  // a session change.
  settle();
  EXPECT_EQ(menu->code(), "");
  EXPECT_EQ(menu->code_message(), "");
  EXPECT_EQ(text("CodeText"), UserMenu::NO_CODE);

  // The same holds for a failure message: it belongs to the child who asked.
  kid->logout();
  frames();
  tap_on("NewCode");
  settle();
  EXPECT_EQ(text("CodeText"), UserMenu::MSG_SIGN_IN);
  kid->sign_in(fixtures::WEBSITE_KID.pid, fixtures::WEBSITE_KID.tok);
  frames();
  EXPECT_EQ(text("CodeText"), UserMenu::NO_CODE);
}

TEST_F(UserMenuTest, PicturesOfTheMainProfileAndCodePages) {
  write_session({saved(fixtures::FIRST_KID), saved(fixtures::SECOND_KID)});
  go_online();
  for (Orientation o : BOTH) {
    orient(o);
    open(hub);
    menu->go("code");
    // Waits for the code, so the pictures show it and not the placeholder of a pending request.
    settle();
    ASSERT_EQ(menu->code(), fixtures::TYPED_CODE);
    for (std::string_view page : {"main", "profile", "code"}) {
      ASSERT_TRUE(menu->go(page));
      frames();
      expect_words(*menu);
      shoot("user-menu-" + std::string(page) + "-" + testing_screens::word(o) + ".png");
    }
    // The tiles stand in four columns on a wide screen, two on an upright one.
    menu->go("main");
    frames();
    auto* tiles = dynamic_cast<qv::ui::GridContainer*>(part("Tiles"));
    ASSERT_NE(tiles, nullptr);
    EXPECT_EQ(tiles->columns(), o == Orientation::Landscape ? 4 : 2);
    // Each orientation gets its own menu, so this one has to leave the tree before the next is
    // opened.
    menu->queue_free();
    frames();
  }
}

}  // namespace
}  // namespace qavrin
