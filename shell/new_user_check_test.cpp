// Opening an account in the app against the real server, from the sign-in screen's "לפתוח משתמש כאן" to the
// card's "כבר שמרתי", pressing the screens' own buttons: a refused name, a taken one and its suggestion, a
// password too easy, the opening, and the back key while the name check and the opening are out.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "server/fixtures.h"
#include "shell/login.h"
#include "shell/new_user.h"
#include "shell/test_screens.h"

namespace qavrin {
namespace {

namespace fixtures = server::fixtures;

constexpr const char* BODY = "NewUser/Margin/Column/Scroll/Body/";

class NewUserCheck : public testing_screens::ScreensTest {
 protected:
  void SetUp() override {
    start_server();
    // A guest identity made on the server, then aged on the device: the app lets only one of three days
    // become an account (the server takes any age).
    add_guest_session();
    if (HasFatalFailure()) return;
    const std::string gpid = session->gpid();
    const std::string gtok = session->gtok();
    tree.root()->remove_child(session).reset();
    tree.root()->remove_child(net).reset();
    testing_screens::write_session({}, 4 * 86'400, gpid, gtok);
    add_session();
    ASSERT_TRUE(session->guest_old_enough());
  }

  // The sign-in screen with its new-user screen open.
  NewUser* open() {
    auto made = std::make_unique<Login>();
    made->set_services({.session = session});
    login = add(std::move(made));
    login->done.connect(*login, [this](bool ok) { login_done.push_back(ok); });
    frames();
    EXPECT_TRUE(ScreensTest::press(*login, "Form/Column/Sides/Fields/More/NewUser"));
    EXPECT_TRUE(ScreensTest::press(*login, "NewUserPage/Column/OpenHere"));
    frames();
    return login->new_user();
  }
  bool press(const std::string& name) { return ScreensTest::press(*login, BODY + name); }
  void type_into(const std::string& field, const std::string& text) {
    auto* edit = at<qv::ui::LineEdit>(*login, BODY + field);
    ASSERT_TRUE(edit);
    edit->set_text("");
    ASSERT_TRUE(ScreensTest::press(edit));
    ASSERT_TRUE(type(text));
  }
  void settle() {
    ASSERT_TRUE(wait([&] { return !login->new_user() || !login->new_user()->is_busy(); }, 15));
  }

  Login* login = nullptr;
  std::vector<bool> login_done;
};

TEST_F(NewUserCheck, FromTheGuestToTheCardAndBackToTheHome) {
  NewUser* screen = open();
  ASSERT_NE(screen, nullptr);

  type_into("NameEdit", std::string(fixtures::BAD_NAME));
  ASSERT_TRUE(press("NextName"));
  settle();
  EXPECT_EQ(screen->message(), NewUser::MSG_BAD_NAME);
  EXPECT_EQ(screen->step(), NewUser::Step::Name);

  type_into("NameEdit", std::string(fixtures::FIRST_KID.name));
  ASSERT_TRUE(press("NextName"));
  settle();
  EXPECT_EQ(screen->message(), NewUser::MSG_TAKEN);
  ASSERT_TRUE(press("Suggestions/Sugg_" + std::string(fixtures::NEW_KID_NAME)));
  EXPECT_EQ(screen->step(), NewUser::Step::Password) << "a suggestion needs no second check";

  type_into("PwEdit", "1111");
  ASSERT_TRUE(press("OpenBtn"));
  settle();
  EXPECT_EQ(screen->message(), NewUser::MSG_BAD_PASSWORD);
  EXPECT_FALSE(session->logged_in());

  type_into("PwEdit", std::string(fixtures::GUEST_OPENING_PASSWORD));
  ASSERT_TRUE(press("OpenBtn"));
  settle();
  ASSERT_EQ(screen->step(), NewUser::Step::Card) << screen->message();
  EXPECT_TRUE(session->logged_in());
  EXPECT_EQ(session->player_name(), fixtures::NEW_KID_NAME);
  EXPECT_FALSE(session->has_guest()) << "the guest became the account";
  for (const char* tile : {"CardShot", "CardWhatsapp"})
    EXPECT_NE(login->get_node(std::string(BODY) + "Sides/Keep/Tiles/" + tile), nullptr) << tile;

  ASSERT_TRUE(press("Sides/Keep/CardDone"));
  frames();
  EXPECT_EQ(login_done, std::vector<bool>{true}) << "the sign-in screen closes too";
  EXPECT_EQ(login->new_user(), nullptr);
}

TEST_F(NewUserCheck, TheBackKeyWhileTheNameCheckAndTheOpeningAreOut) {
  open();
  type_into("NameEdit", std::string(fixtures::NEW_KID_NAME));
  ASSERT_TRUE(press("NextName"));
  ASSERT_TRUE(login->new_user()->is_busy());
  login->queue_free();
  frames(3);
  // The check's answer arrives for nobody; a new screen starts afresh.
  ASSERT_TRUE(wait([&] { return tree.root()->find_child("Login", qv::Recursive::No) == nullptr; }, 5));
  tree.run_until_realtime([] { return false; }, 0.5);

  NewUser* screen = open();
  type_into("NameEdit", std::string(fixtures::NEW_KID_NAME));
  ASSERT_TRUE(press("NextName"));
  settle();
  ASSERT_EQ(screen->step(), NewUser::Step::Password);
  type_into("PwEdit", std::string(fixtures::GUEST_OPENING_PASSWORD));
  ASSERT_TRUE(press("OpenBtn"));
  ASSERT_TRUE(screen->is_busy());
  login->queue_free();
  frames();
  ASSERT_TRUE(wait([&] { return session->logged_in(); }, 15)) << "the opening still completes";
  EXPECT_EQ(session->player_name(), fixtures::NEW_KID_NAME);
}

}  // namespace
}  // namespace qavrin
