// The sign-in screen against the real server, driven only by pressing its own buttons and typing into its
// fields: the first sample's approval (approve, pending, granted), the parents' code, the website code,
// saved accounts, the server down, and the back key freeing the screen during each kind of request.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "server/fixtures.h"
#include "shell/login.h"
#include "shell/test_screens.h"

namespace qavrin {
namespace {

namespace fixtures = server::fixtures;

// Relative to the screen and ending in a slash, so a node's name is appended directly.
constexpr const char* FIELDS = "Form/Column/Sides/Fields/";

// Each test gets its own server and session. The tree owns the session and the screen, and `login`
// only points at the latter, while Done belongs to the fixture and so can still be read after the
// screen is gone.
class LoginCheck : public testing_screens::ScreensTest {
 protected:
  void SetUp() override {
    start_server();
    add_session();
  }

  // Done is connected before the first frames run, so a signal sent during them is recorded too.
  // Each call makes a new Done, which starts with no results.
  Login* open() {
    auto made = std::make_unique<Login>();
    made->set_services({.session = session});
    login = add(std::move(made));
    done = std::make_unique<Done>(*login);
    frames();
    return login;
  }
  // What the Shell does on the back key: the screen goes at the end of this frame.
  void back_key() {
    login->queue_free();
    // Cleared before the frames run, since they free the screen and the pointer would dangle.
    login = nullptr;
    frames();
  }
  // This name hides every press() of the base class, so the calls in this fixture spell out
  // ScreensTest::.
  bool press(const std::string& path) { return ScreensTest::press(*login, path); }
  // Pressing the field gives it the focus that the typing needs. An ASSERT that fails in here ends
  // only this helper, and the calling test goes on.
  void type_into(const std::string& path, const std::string& text) {
    auto* field = at<qv::ui::LineEdit>(*login, path);
    ASSERT_TRUE(field);
    // Emptied first, so a second call replaces the text: a right password typed after "0000" is
    // not appended to it.
    field->set_text("");
    ASSERT_TRUE(ScreensTest::press(field));
    ASSERT_TRUE(type(text));
  }
  void sign_in_with(const fixtures::Kid& kid) {
    type_into(std::string(FIELDS) + "NameEdit", std::string(kid.name));
    type_into(std::string(FIELDS) + "PasswordEdit", std::string(kid.password));
    ASSERT_TRUE(press(std::string(FIELDS) + "Buttons/SignIn"));
  }
  // Watches only the busy flag, so it returns at once when no request was started; a test that
  // must know that one went out checks is_busy() first.
  void settle() {
    ASSERT_TRUE(wait([&] { return !login->is_busy(); }, 15));
  }
  // One poll: the 3-second timer comes due, and its request is answered.
  void next_poll() {
    tree.step(Login::POLL_S);
    // Checked before settle(), which would pass at once if the step had sent nothing.
    ASSERT_TRUE(login->is_busy()) << "the tick sent a poll";
    settle();
  }

  // Keeps every value the screen reports, in order. Comparing the list with one true therefore
  // proves both the value and that the signal fired exactly once.
  struct Done : qv::Object {
    explicit Done(Login& login) {
      login.done.connect(*this, [this](bool ok) { results.push_back(ok); });
    }
    std::vector<bool> results;
  };
  Login* login = nullptr;
  std::unique_ptr<Done> done;
};

TEST_F(LoginCheck, FirstSampleWaitsForTheParentsThenSignsIn) {
  open();
  sign_in_with(fixtures::FIRST_KID);
  // The disabled button and the message last only while the request is out, so they are checked
  // before settle().
  EXPECT_TRUE(login->sign_in_button()->is_disabled());
  EXPECT_EQ(login->form_message()->text(), Login::MSG_SIGNING_IN);
  settle();
  EXPECT_FALSE(login->sign_in_button()->is_disabled());
  ASSERT_EQ(login->page(), Login::Page::Waiting);
  EXPECT_EQ(login->waiting_message()->text(), Login::MSG_WAITING);
  EXPECT_EQ(login->request_id().size(), fixtures::REQUEST_ID_LENGTH);
  EXPECT_TRUE(login->form_message()->text().empty());

  next_poll();
  EXPECT_TRUE(done->results.empty()) << "the first poll is pending";
  EXPECT_TRUE(login->is_polling());
  // The second poll brings the approval, and the screen finishes without another press.
  next_poll();
  ASSERT_EQ(done->results, std::vector<bool>{true});
  EXPECT_EQ(session->pid(), fixtures::FIRST_KID.pid);
  EXPECT_EQ(session->player_name(), fixtures::FIRST_KID.name);
  EXPECT_TRUE(session->gombi());
  // The remember button was not touched, and remembering is on by default.
  ASSERT_EQ(session->saved().size(), 1u) << "remembered on the device";
}

TEST_F(LoginCheck, WrongPasswordKeepsTheScreen) {
  open();
  // Only the password is typed again below, so the spaces stay around the name for both attempts.
  type_into(std::string(FIELDS) + "NameEdit", "  " + std::string(fixtures::SECOND_KID.name) + " ");
  type_into(std::string(FIELDS) + "PasswordEdit", "0000");
  ASSERT_TRUE(press(std::string(FIELDS) + "Buttons/SignIn"));
  settle();
  EXPECT_EQ(login->form_message()->text(), "השם או הסיסמה לא נכונים");
  EXPECT_EQ(login->page(), Login::Page::Form);
  EXPECT_TRUE(done->results.empty());
  // The name goes trimmed: the right password signs in with the same spaces around the name.
  type_into(std::string(FIELDS) + "PasswordEdit", std::string(fixtures::SECOND_KID.password));
  ASSERT_TRUE(press(std::string(FIELDS) + "Buttons/SignIn"));
  settle();
  EXPECT_EQ(done->results, std::vector<bool>{true});
}

TEST_F(LoginCheck, ParentsCodeWrongThenRightWithoutRemembering) {
  open();
  // One press turns remembering off. It is done before the sign-in, and the choice has to hold
  // through the waiting page until the parents' code completes the request.
  ASSERT_TRUE(press(std::string(FIELDS) + "Remember"));
  EXPECT_EQ(at<qv::ui::Button>(*login, std::string(FIELDS) + "Remember")->text(), "לא זוכרים אותי");
  sign_in_with(fixtures::THIRD_KID);
  settle();
  ASSERT_EQ(login->page(), Login::Page::Waiting);

  type_into("Waiting/Column/ParentsCode", "111111");
  ASSERT_TRUE(press("Waiting/Column/Buttons/SubmitCode"));
  settle();
  EXPECT_EQ(login->waiting_message()->text(), Login::MSG_WRONG_PARENTS_CODE);
  EXPECT_TRUE(done->results.empty());

  // The wrong code left the same approval open, so the right one is typed on the same page without
  // signing in again.
  type_into("Waiting/Column/ParentsCode", std::string(fixtures::PARENTS_CODE));
  ASSERT_TRUE(press("Waiting/Column/Buttons/SubmitCode"));
  settle();
  ASSERT_EQ(done->results, std::vector<bool>{true});
  EXPECT_EQ(session->pid(), fixtures::THIRD_KID.pid);
  EXPECT_TRUE(session->saved().empty()) << "not remembered";
}

TEST_F(LoginCheck, WebsiteCodeTypedInLowerCaseWithASpaceAndADash) {
  open();
  ASSERT_TRUE(press(std::string(FIELDS) + "HaveSiteCode"));
  type_into("SiteCode/Column/CodeEdit", std::string(fixtures::UNKNOWN_WEBSITE_CODE));
  ASSERT_TRUE(press("SiteCode/Column/Buttons/RedeemCode"));
  // Checked while the request is out; the answer replaces this text.
  EXPECT_EQ(login->site_message()->text(), Login::MSG_SIGNING_IN);
  settle();
  EXPECT_EQ(login->site_message()->text(), Login::MSG_WRONG_SITE_CODE);

  type_into("SiteCode/Column/CodeEdit", std::string(fixtures::WEBSITE_CODE_AS_TYPED));
  ASSERT_TRUE(press("SiteCode/Column/Buttons/RedeemCode"));
  settle();
  ASSERT_EQ(done->results, std::vector<bool>{true});
  EXPECT_EQ(session->pid(), fixtures::WEBSITE_KID.pid);
  const qv::Json redeem = stats()["redeem"];
  // Two presses, two entries: each code was sent once, in the order typed.
  ASSERT_EQ(redeem.size(), 2u);
  EXPECT_EQ(redeem[0], "QQQQQQQQQQQQ") << "sent in upper case";
  EXPECT_EQ(redeem[1], fixtures::WEBSITE_CODE) << "sent cleaned";
}

TEST_F(LoginCheck, SavedAccountsSignInWithoutAPasswordOrDisappear) {
  // Two remembered accounts, one with its real token and one with a token that gets refused, so
  // both outcomes come from the same row of buttons.
  testing_screens::write_session(
      {{std::string(fixtures::SECOND_KID.pid), std::string(fixtures::SECOND_KID.tok), "איתי", "fox"},
       {std::string(fixtures::FIRST_KID.pid), "a-token-the-server-refuses", "נועה", "unicorn"}});
  // The session from SetUp was made before the file above was written, so it is freed and a new
  // one takes its place.
  tree.root()->remove_child(session).reset();
  add_session();
  open();
  const std::string row = "Form/Column/Sides/Head/SavedUsers/Row/";
  ASSERT_TRUE(press(row + "Saved_" + std::string(fixtures::FIRST_KID.pid)));
  settle();
  EXPECT_EQ(login->form_message()->text(), Login::MSG_GONE);
  // Gives the form some frames to drop the refused account's button before it is looked up.
  frames();
  EXPECT_EQ(login->get_node(row + "Saved_" + std::string(fixtures::FIRST_KID.pid)), nullptr);
  EXPECT_TRUE(done->results.empty());

  ASSERT_TRUE(press(row + "Saved_" + std::string(fixtures::SECOND_KID.pid)));
  settle();
  ASSERT_EQ(done->results, std::vector<bool>{true});
  EXPECT_EQ(session->pid(), fixtures::SECOND_KID.pid);
}

TEST_F(LoginCheck, ServerDownDuringSignInShowsTheMessageAndChangesNothing) {
  // A missing file reads as empty text here and in the last check, so a failed sign-in that
  // creates the file is noticed as well as one that changes it.
  const std::string before = qv::io::read_file(qv::io::user_path(Session::FILE_NAME)).value_or("");
  server->stop();
  open();
  sign_in_with(fixtures::SECOND_KID);
  settle();
  EXPECT_EQ(login->form_message()->text(), Login::MSG_NO_INTERNET);
  EXPECT_FALSE(login->sign_in_button()->is_disabled());
  EXPECT_EQ(login->page(), Login::Page::Form);
  EXPECT_FALSE(session->logged_in());
  EXPECT_EQ(qv::io::read_file(qv::io::user_path(Session::FILE_NAME)).value_or(""), before);
}

// The back key frees the screen while its request is out: the screen is never touched again, and the
// session's side runs to its end (here: each request signs in).
TEST_F(LoginCheck, TheBackKeyDuringEachRequest) {
  // `start` runs on a freshly opened screen and must leave exactly one request unanswered. Its
  // lambdas reach `login` through the fixture, so they act on the screen of the current round.
  struct Case {
    const char* what;
    std::function<void()> start;
    bool saved = false;  // the device remembers the second sample
  };
  const Case cases[] = {
      {"a poll",
       [&] {
         sign_in_with(fixtures::FIRST_KID);
         settle();
         next_poll();  // pending
         // The first poll was pending and the second is granted. This one is left in flight, with
         // no settle(), so that the grant arrives after the screen is gone.
         tree.step(Login::POLL_S);
         ASSERT_TRUE(login->is_busy());
       }},
      {"a sign-in", [&] { sign_in_with(fixtures::SECOND_KID); }},
      {"a parents' code",
       [&] {
         sign_in_with(fixtures::THIRD_KID);
         // The waiting page opens only with the answer, so the code can't be typed before that.
         settle();
         type_into("Waiting/Column/ParentsCode", std::string(fixtures::PARENTS_CODE));
         ASSERT_TRUE(press("Waiting/Column/Buttons/SubmitCode"));
       }},
      {"a website code",
       [&] {
         ASSERT_TRUE(press(std::string(FIELDS) + "HaveSiteCode"));
         type_into("SiteCode/Column/CodeEdit", std::string(fixtures::WEBSITE_CODE_AS_TYPED));
         ASSERT_TRUE(press("SiteCode/Column/Buttons/RedeemCode"));
       }},
      {"a saved account",
       [&] {
         ASSERT_TRUE(
             press("Form/Column/Sides/Head/SavedUsers/Row/Saved_" + std::string(fixtures::SECOND_KID.pid)));
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Signed out before each case, so the logged_in() below can only come from this case's
    // request.
    session->logout();
    if (c.saved) {
      testing_screens::write_session(
          {{std::string(fixtures::SECOND_KID.pid), std::string(fixtures::SECOND_KID.tok), "איתי", "fox"}});
      tree.root()->remove_child(session).reset();
      add_session();
    }
    open();
    c.start();
    // An ASSERT that fails inside `start` leaves only the lambda, so this also stops a case whose
    // request never went out.
    ASSERT_TRUE(login->is_busy()) << "the request is out";
    back_key();
    // Waits on the session, because the screen and its busy flag no longer exist.
    ASSERT_TRUE(wait([&] { return session->logged_in(); }, 15));
    // Extra frames give anything still aimed at the freed screen a chance to run before the
    // results are read.
    frames(3);
    EXPECT_TRUE(done->results.empty()) << "nothing came back into the freed screen";
  }
}

}  // namespace
}  // namespace qavrin
