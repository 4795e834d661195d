// The sign-in screen drawn offscreen in both orientations, page by page and message by message (PNGs named
// login-*.png in the build folder), with the rules that need no server: the word rule, the field caps in
// code points, the code lengths checked before any request, the keyboard, and the end of the wait.
#include "shell/login.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/os/window_state.h"
#include "engine/ui/edit_buffer.h"
#include "shell/test_screens.h"

namespace qavrin {
namespace {

using testing_screens::BOTH;
using testing_screens::Orientation;

constexpr const char* FIELDS = "Form/Column/Sides/Fields/";
constexpr const char* SAVED = "Form/Column/Sides/Head/SavedUsers";

// The ten letters repeat for as long as needed. Each takes two bytes in UTF-8, so 30 letters are
// 60 bytes and a limit counted in bytes shows up as a different length from one counted in
// characters.
std::string hebrew_letters(int n) {
  static const char* LETTERS[] = {"א", "ב", "ג", "ד", "ה", "ו", "ז", "ח", "ט", "י"};
  std::string text;
  for (int i = 0; i < n; ++i)
    text += LETTERS[i % 10];
  return text;
}

// No server runs here. SetUp adds no session either: each test calls add_session() itself, after
// writing the session file when it needs saved accounts or a guest of a given age.
class LoginScreen : public testing_screens::ScreensTest {
 protected:
  void SetUp() override {
    // Nothing listens there: every request fails at once with "net".
    testing_screens::set_base("http://127.0.0.1:" + std::to_string(server::testing::unused_port()));
  }

  // A fresh screen, the last one freed.
  Login* open() {
    // Freed at once and not at the end of a frame, so the old screen is gone before the new one
    // joins the tree. Tests that loop over orientations or ages rely on this.
    if (login) tree.root()->remove_child(login).reset();
    auto made = std::make_unique<Login>();
    made->set_services({.session = session});
    login = add(std::move(made));
    frames();
    return login;
  }
  std::string shot(const std::string& what, Orientation o) {
    return shoot("login-" + what + "-" + testing_screens::word(o) + ".png").string();
  }
  bool press(std::string_view path) { return ScreensTest::press(*login, path); }
  // Adds to what the field already holds, so it is meant for fields that are still empty; the
  // tests that replace a text call set_text().
  void type_into(std::string_view path, const std::string& text) {
    ASSERT_TRUE(press(path));
    ASSERT_TRUE(type(text));
  }

  Login* login = nullptr;
};

TEST_F(LoginScreen, EveryPageInBothOrientations) {
  testing_screens::write_session(
      {{"kn0000000001", "tok-1", "נועה", "unicorn"}, {"kw0000000004", "tok-4", "", ""}}, 4 * 86'400);
  add_session();
  for (Orientation o : BOTH) {
    SCOPED_TRACE(testing_screens::word(o));
    // Turned before the screen is opened, so the form is built in this orientation from the start.
    orient(o);
    open();
    expect_words(*login);
    ASSERT_TRUE(at(*login, SAVED)->is_visible());
    auto* first = at<qv::ui::Button>(*login, std::string(SAVED) + "/Row/Saved_kn0000000001");
    auto* second = at<qv::ui::Button>(*login, std::string(SAVED) + "/Row/Saved_kw0000000004");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->text(), "נועה");
    EXPECT_EQ(second->text(), "משתמש") << "an account without a name";
    // The whole form fits the screen in either orientation.
    const qv::render::Rect form = at(*login, "Form/Column")->global_rect();
    EXPECT_GE(form.top(), 0);
    EXPECT_LE(form.bottom(), ui.visible_size().y);
    shot("form-saved", o);

    ASSERT_TRUE(press(std::string(FIELDS) + "More/Forgot"));
    EXPECT_EQ(login->page(), Login::Page::Forgot);
    shot("forgot", o);
    ASSERT_TRUE(press("Forgot/Column/Buttons/Back"));

    ASSERT_TRUE(press(std::string(FIELDS) + "More/NewUser"));
    EXPECT_EQ(login->page(), Login::Page::NewUser);
    EXPECT_TRUE(at(*login, "NewUserPage/Column/OpenHere")->is_visible()) << "a guest of four days";
    shot("new-user-page", o);

    ASSERT_TRUE(press("NewUserPage/Column/HaveCode"));
    EXPECT_EQ(login->page(), Login::Page::SiteCode);
    // Three characters instead of twelve, so the press is answered by the length message alone.
    type_into("SiteCode/Column/CodeEdit", "abc");
    ASSERT_TRUE(press("SiteCode/Column/Buttons/RedeemCode"));
    EXPECT_EQ(login->site_message()->text(), Login::MSG_SITE_CODE_LENGTH);
    shot("site-code", o);
    ASSERT_TRUE(press("SiteCode/Column/Buttons/Back"));
    EXPECT_EQ(login->page(), Login::Page::Form);

    // Handing the result in directly opens the waiting page without a server to send it.
    login->handle_result({{"kind", "approve"}, {"rid", "r"}, {"ck", "c"}, {"ttl", 600}});
    EXPECT_EQ(login->page(), Login::Page::Waiting);
    EXPECT_EQ(login->waiting_message()->text(), Login::MSG_WAITING);
    EXPECT_TRUE(login->is_polling());
    frames();
    shot("waiting", o);
    ASSERT_TRUE(press("Waiting/Column/Buttons/Back"));
    EXPECT_EQ(login->page(), Login::Page::Form);
    EXPECT_FALSE(login->is_polling()) << "the waiting page's back stops the polling";
  }

  // Without saved accounts the form has no row of them.
  session->forget_user("kn0000000001");
  session->forget_user("kw0000000004");
  for (Orientation o : BOTH) {
    // Opened anew in each orientation, so the form is built from the now empty list of accounts.
    orient(o);
    open();
    EXPECT_FALSE(at(*login, SAVED)->is_visible());
    shot("form", o);
  }
}

TEST_F(LoginScreen, EachFailureShowsItsTextWhereItHappened) {
  add_session();
  struct Case {
    const char* kind;
    const char* text;
  };
  // "denied" and "expired" share one text, as both mean that the approval is over.
  const Case cases[] = {
      {"wrong", "השם או הסיסמה לא נכונים"},
      {"locked", "ננעל לכמה דקות. אפשר לנסות שוב אחר כך"},
      {"rate", "יותר מדי ניסיונות. מנסים שוב עוד רגע"},
      {"bad", "צריך לכתוב שם וסיסמה"},
      {"adult", "מבוגרים נכנסים מהדפדפן"},
      {"net", "אין חיבור לאינטרנט"},
      {"off", "הכניסה סגורה כרגע"},
      {"denied", "הבקשה נסגרה. אפשר לנסות שוב"},
      {"expired", "הבקשה נסגרה. אפשר לנסות שוב"},
      {"server", "משהו לא עבד. מנסים שוב"},
  };
  for (Orientation o : BOTH) {
    orient(o);
    open();
    // One screen takes all the kinds in turn, so each text must replace the one before it.
    for (const Case& c : cases) {
      login->handle_result({{"kind", c.kind}});
      EXPECT_EQ(login->form_message()->text(), c.text) << c.kind;
      EXPECT_EQ(login->page(), Login::Page::Form);
      shot(std::string("message-") + c.kind, o);
    }
    // On the waiting page a failure shows in both places, and a "pending" changes nothing.
    login->handle_result({{"kind", "approve"}, {"rid", "r"}, {"ck", "c"}});
    // Sent between the approval and the failure to show that it leaves the waiting text alone.
    login->handle_result({{"kind", "pending"}});
    EXPECT_EQ(login->waiting_message()->text(), Login::MSG_WAITING);
    // A failure that doesn't end the approval: the text appears on both pages, and polling must
    // stay on.
    login->handle_result({{"kind", "rate"}});
    EXPECT_EQ(login->waiting_message()->text(), "יותר מדי ניסיונות. מנסים שוב עוד רגע");
    EXPECT_EQ(login->form_message()->text(), "יותר מדי ניסיונות. מנסים שוב עוד רגע");
    EXPECT_TRUE(login->is_polling()) << "the wait goes on";
    shot("waiting-message", o);
  }
}

TEST_F(LoginScreen, FieldsCapCodePointsNotBytes) {
  add_session();
  open();
  struct Case {
    std::string field;
    int cap;
  };
  const Case cases[] = {
      {std::string(FIELDS) + "NameEdit", Login::MAX_NAME},
      {std::string(FIELDS) + "PasswordEdit", Login::MAX_PASSWORD},
  };
  for (const Case& c : cases) {
    // Thirty letters are more than either cap, so the field has to cut the text.
    type_into(c.field, hebrew_letters(30));
    const std::string& text = at<qv::ui::LineEdit>(*login, c.field)->text();
    EXPECT_EQ(qv::ui::count_code_points(text), c.cap) << c.field;
    // A name of 14 letters is 28 bytes and a password of 20 is 40. A cap counted in bytes would
    // stop the name at 7 letters.
    EXPECT_EQ(text.size(), 2u * c.cap) << "whole Hebrew letters of two bytes";
  }
  ASSERT_TRUE(press(std::string(FIELDS) + "HaveSiteCode"));
  type_into("SiteCode/Column/CodeEdit", hebrew_letters(30));
  // The field takes 14 characters although a code has 12, which leaves room for a space and a
  // dash.
  EXPECT_EQ(qv::ui::count_code_points(login->site_code_edit()->text()), Login::MAX_SITE_CODE);
  // Opens the waiting page, whose code field could not be pressed otherwise.
  login->handle_result({{"kind", "approve"}, {"rid", "r"}, {"ck", "c"}});
  type_into("Waiting/Column/ParentsCode", hebrew_letters(30));
  EXPECT_EQ(qv::ui::count_code_points(login->parents_code_edit()->text()), Login::PARENTS_CODE_LENGTH);
}

TEST_F(LoginScreen, CodeLengthsAreCheckedBeforeAnyRequest) {
  add_session();
  open();
  login->handle_result({{"kind", "approve"}, {"rid", "r"}, {"ck", "c"}});
  type_into("Waiting/Column/ParentsCode", "12345");
  ASSERT_TRUE(press("Waiting/Column/Buttons/SubmitCode"));
  // The busy flag right after a press tells whether a request went out. A refused length leaves it
  // false, and a sent one turns it true even though nothing listens at the address.
  EXPECT_FALSE(login->is_busy()) << "five digits send nothing";
  EXPECT_EQ(login->waiting_message()->text(), Login::MSG_WAITING);
  // Six Hebrew letters are six characters, though twelve bytes.
  login->parents_code_edit()->set_text(hebrew_letters(6));
  ASSERT_TRUE(press("Waiting/Column/Buttons/SubmitCode"));
  EXPECT_TRUE(login->is_busy());
  // The request has to fail before the next step, because one still in flight would block the site
  // code's requests below.
  ASSERT_TRUE(wait([&] { return !login->is_busy(); }, 10));
  ASSERT_TRUE(press("Waiting/Column/Buttons/Back"));

  ASSERT_TRUE(press(std::string(FIELDS) + "HaveSiteCode"));
  struct Case {
    const char* typed;
    bool sent;
  };
  // Twelve characters are needed once spaces and dashes are gone: "abcd efgh-ijk" has 13 as typed
  // but 11 cleaned and is refused, while "dgkm prtw-4826" goes from 14 to 12 and is sent.
  const Case cases[] = {
      {"abcdefghijk", false},    // 11
      {"abcdefghijklm", false},  // 13
      {"abcd efgh-ijk", false},  // 13 typed, 11 once cleaned
      {"dgkm prtw-4826", true},  // 14 typed, 12 once cleaned
      {"אבגדהוזחטיכל", true},    // 12 letters of 2 bytes
  };
  for (const Case& c : cases) {
    login->site_code_edit()->set_text(c.typed);
    // Cleared so that the length message of the case before can't satisfy this one.
    login->site_message()->set_text("");
    ASSERT_TRUE(press("SiteCode/Column/Buttons/RedeemCode"));
    // Read before any waiting, while a request that was sent is still out.
    EXPECT_EQ(login->is_busy(), c.sent) << c.typed;
    if (!c.sent) {
      EXPECT_EQ(login->site_message()->text(), Login::MSG_SITE_CODE_LENGTH) << c.typed;
      // Nothing was sent, so there is no answer to wait for.
      continue;
    }
    ASSERT_TRUE(wait([&] { return !login->is_busy(); }, 10));
    EXPECT_EQ(login->site_message()->text(), Login::MSG_NO_INTERNET) << "sent, and the server is down";
  }
}

TEST_F(LoginScreen, TheWaitEndsAtTheApprovalsTtlOrTenMinutes) {
  add_session();
  open();
  struct Case {
    int ttl_s;  // 0: the approval names none
    double wait_s;
  };
  // The second case still puts a "ttl" of 0 into the result, so zero must count as none and give
  // the 600-second default.
  for (const Case c : {Case{9, 9}, Case{0, Login::DEFAULT_WAIT_S}}) {
    SCOPED_TRACE(c.ttl_s);
    login->handle_result({{"kind", "approve"}, {"rid", "r"}, {"ck", "c"}, {"ttl", c.ttl_s}});
    double waited = 0;
    // Thirty steps make up the whole wait: 0.3 seconds each for 9 seconds, 20 each for 600.
    const double step_s = c.wait_s / 30;
    // Stops one step short of the end, after 29 steps, at 8.7 or 580 seconds. The 0.01 keeps
    // rounding in the running sum from letting a thirtieth step through.
    while (waited + step_s < c.wait_s - 0.01) {
      tree.step(step_s);
      waited += step_s;
      // A poll still in flight would make the next due one do nothing, so each is finished before
      // time moves on.
      ASSERT_TRUE(wait([&] { return !login->is_busy(); }, 10));
      ASSERT_TRUE(login->is_polling()) << "after " << waited << " s";
    }
    EXPECT_EQ(login->waiting_message()->text(), Login::MSG_NO_INTERNET)
        << "each failed poll shows, the wait goes on";
    // Two steps carry the total past the end, to 9.3 or 620 seconds, so rounding can't leave the
    // wait just short of it.
    tree.step(2 * step_s);
    ASSERT_TRUE(wait([&] { return !login->is_busy(); }, 10));
    EXPECT_FALSE(login->is_polling());
    EXPECT_EQ(login->waiting_message()->text(), Login::MSG_CLOSED);
    // The end of the wait doesn't change the page: the child reads why it closed and goes back by
    // the button.
    EXPECT_EQ(login->page(), Login::Page::Waiting);
  }
}

TEST_F(LoginScreen, KeyboardLiftsThePagesAndHidesTheExtras) {
  // One saved account, so the row of accounts would be visible without the keyboard and its hiding
  // below means something.
  testing_screens::write_session({{"kn0000000001", "tok-1", "נועה", ""}});
  add_session();
  orient(Orientation::Portrait);
  open();
  // Stands in for a real keyboard; the frames after it let the screen notice the new height.
  qv::os::window_state().set_virtual_keyboard_height_override(500);
  frames();
  for (const char* page : {"Form", "Waiting", "SiteCode", "Forgot", "NewUserPage"}) {
    // Every page is lifted, not only the one shown, so a page opened while the keyboard is up
    // already fits.
    EXPECT_FLOAT_EQ(at(*login, page)->offset(qv::ui::Side::Bottom), -500) << page;
  }
  for (const std::string& path :
       {std::string(SAVED), std::string(FIELDS) + "Remember", std::string(FIELDS) + "HaveSiteCode",
        std::string(FIELDS) + "More", std::string("Form/Column/Sides/Head/Title"),
        std::string("SiteCode/Column/Hint"), std::string("Waiting/Column/Title"),
        std::string("SiteCode/Column/Title"), std::string("Forgot/Column/Title"),
        std::string("NewUserPage/Column/Title")}) {
    EXPECT_FALSE(at(*login, path)->is_visible()) << path;
  }
  const qv::render::Rect fields = at(*login, std::string(FIELDS) + "PasswordEdit")->global_rect();
  EXPECT_LE(fields.bottom(), ui.visible_size().y - 500) << "the fields stay above the keyboard";
  shot("keyboard", Orientation::Portrait);

  // Back to zero to check that the hidden parts return, and so that later tests in the process
  // don't inherit the height.
  qv::os::window_state().set_virtual_keyboard_height_override(0);
  frames();
  EXPECT_FLOAT_EQ(at(*login, "Form")->offset(qv::ui::Side::Bottom), 0);
  EXPECT_TRUE(at(*login, SAVED)->is_visible());
  EXPECT_TRUE(at(*login, std::string(FIELDS) + "Remember")->is_visible());
}

TEST_F(LoginScreen, OpenHereFollowsTheGuestsAge) {
  struct Case {
    long long age_s;
    bool shown;
  };
  // The ages are one minute and three days plus one minute, 259,260 seconds: one well below the
  // age for an account and one that has reached it.
  for (const Case c : {Case{60, false}, Case{3 * 86'400 + 60, true}}) {
    testing_screens::write_session({}, c.age_s);
    // The first round has nothing to remove. Later ones free the session and the network node, so
    // that add_session() starts from the file just written and not from the last guest.
    if (session) tree.root()->remove_child(session).reset();
    if (net) tree.root()->remove_child(net).reset();
    add_session();
    open();
    // The button sits on the new-user page, so that page is opened before its visibility is read.
    ASSERT_TRUE(press(std::string(FIELDS) + "More/NewUser"));
    EXPECT_EQ(at(*login, "NewUserPage/Column/OpenHere")->is_visible(), c.shown) << c.age_s;
  }
}

}  // namespace
}  // namespace qavrin
