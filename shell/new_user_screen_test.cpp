// The new-user screen drawn offscreen in both orientations at each step (PNGs named new-user-*.png in the
// build folder), against the real server so that the name check can say "taken": the word rule, the
// length rules in code points before any request, and the login card's picture.
#include "shell/new_user.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <string>

#include "engine/os/features.h"
#include "engine/os/open_url.h"
#include "engine/render/image.h"
#include "engine/ui/edit_buffer.h"
#include "server/fixtures.h"
#include "shell/login_card.h"
#include "shell/test_screens.h"

namespace qavrin {
namespace {

using testing_screens::BOTH;
using testing_screens::Orientation;
namespace fixtures = server::fixtures;

// The path starts below the screen itself, since press() and the lookups begin at *screen; the
// closing slash lets a node name be appended directly.
constexpr const char* BODY = "Margin/Column/Scroll/Body/";

class NewUserScreen : public testing_screens::ScreensTest {
 protected:
  void SetUp() override {
    start_server();
    add_guest_session();
    // A failed ASSERT inside a helper returns only from that helper, so SetUp has to check for it
    // before going on.
    if (HasFatalFailure()) return;
    // Card pictures go to a folder under the user path, named through XDG_PICTURES_DIR, so the
    // card test can predict the full path of each one.
    pictures = qv::io::user_path("Pictures");
    ASSERT_TRUE(qv::io::make_folders(pictures));
    ::setenv("XDG_PICTURES_DIR", pictures.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("XDG_PICTURES_DIR");
    ScreensTest::TearDown();
  }

  NewUser* open() {
    // The earlier screen is detached and destroyed first, so a second call starts again at the
    // name step with one NewUser in the tree.
    if (screen) tree.root()->remove_child(screen).reset();
    auto made = std::make_unique<NewUser>();
    // Services go in before add(), because the screen reads the session when it joins the tree.
    made->set_services({.session = session});
    screen = add(std::move(made));
    frames();
    return screen;
  }
  std::string shot(const std::string& what, Orientation o) {
    return shoot("new-user-" + what + "-" + testing_screens::word(o) + ".png").string();
  }
  bool press(const std::string& name) { return ScreensTest::press(*screen, BODY + name); }
  // Types into the step's field as a child does: a tap, then the text.
  void type_into(const std::string& field, const std::string& text) {
    // Looked up on each call: a change of step or message rebuilds the body, so a pointer kept
    // from before would dangle.
    auto* edit = at<qv::ui::LineEdit>(*screen, BODY + field);
    ASSERT_TRUE(edit);
    edit->set_text("");
    ASSERT_TRUE(ScreensTest::press(edit));
    ASSERT_TRUE(type(text));
  }
  void settle() {
    ASSERT_TRUE(wait([&] { return !screen->is_busy(); }, 10));
  }

  NewUser* screen = nullptr;
  std::filesystem::path pictures;
};

TEST_F(NewUserScreen, NameAndPasswordStepsInBothOrientations) {
  for (Orientation o : BOTH) {
    SCOPED_TRACE(testing_screens::word(o));
    orient(o);
    open();
    EXPECT_EQ(screen->frame().title->text(), "משתמש חדש");
    EXPECT_EQ(screen->frame().close->text(), "חזרה");
    shot("name", o);

    // One letter is too short, counted in letters: no request goes out.
    type_into("NameEdit", "א");
    // The letter is one code point but two bytes in UTF-8, so a byte count would reach MIN_NAME
    // and let it through.
    ASSERT_TRUE(press("NextName"));
    EXPECT_FALSE(screen->is_busy());
    EXPECT_EQ(screen->message(), NewUser::MSG_NEED_NAME);

    type_into("NameEdit", std::string(fixtures::FIRST_KID.name));
    ASSERT_TRUE(press("NextName"));
    // Read before settle(), while the request is still out; the answer replaces this message.
    EXPECT_EQ(screen->message(), NewUser::MSG_CHECKING);
    settle();
    EXPECT_EQ(screen->message(), NewUser::MSG_TAKEN);
    ASSERT_FALSE(screen->suggestions().empty());
    EXPECT_LE(screen->suggestions().size(), NewUser::MAX_SUGGESTIONS);
    ASSERT_NE(at(*screen, std::string(BODY) + "Suggestions/Sugg_" + std::string(fixtures::NEW_KID_NAME)),
              nullptr);
    expect_words(*screen);
    shot("name-taken", o);

    // No settle() follows: a suggestion moves to the password step at once, without another name
    // check.
    ASSERT_TRUE(press("Suggestions/Sugg_" + std::string(fixtures::NEW_KID_NAME)));
    EXPECT_EQ(screen->step(), NewUser::Step::Password);
    EXPECT_EQ(screen->name(), fixtures::NEW_KID_NAME);
    EXPECT_TRUE(screen->suggestions().empty());
    EXPECT_EQ(screen->frame().title->text(), "הסיסמה שלי");
    // Five characters as typed would pass MIN_PASSWORD, so the refusal shows that the length is
    // taken after trimming.
    type_into("PwEdit", " 123 ");
    ASSERT_TRUE(press("OpenBtn"));
    EXPECT_FALSE(screen->is_busy()) << "three characters once trimmed";
    EXPECT_EQ(screen->message(), NewUser::MSG_PASSWORD_LENGTH);
    expect_words(*screen);
    shot("password", o);

    // From the password step the close button leads back to the name step, and the message about
    // the length is cleared.
    ASSERT_TRUE(ScreensTest::press(screen->frame().close));
    EXPECT_EQ(screen->step(), NewUser::Step::Name);
    EXPECT_TRUE(screen->message().empty());
  }
}

TEST_F(NewUserScreen, ThirtyHebrewLettersIntoTheFourteenLetterName) {
  open();
  std::string letters;
  for (int i = 0; i < 30; ++i)
    letters += "ש";
  type_into("NameEdit", letters);
  const std::string& typed = at<qv::ui::LineEdit>(*screen, std::string(BODY) + "NameEdit")->text();
  EXPECT_EQ(qv::ui::count_code_points(typed), NewUser::MAX_NAME);
  // Each of these letters takes two bytes, so the 14 kept out of 30 make 28 bytes; a limit of 14
  // bytes would have left 7 letters.
  EXPECT_EQ(typed.size(), 2u * NewUser::MAX_NAME);
}

TEST_F(NewUserScreen, TheCardInBothOrientationsAndItsPictures) {
  orient(Orientation::Portrait);
  open();
  type_into("NameEdit", std::string(fixtures::NEW_KID_NAME));
  ASSERT_TRUE(press("NextName"));
  settle();
  ASSERT_EQ(screen->step(), NewUser::Step::Password);
  type_into("PwEdit", std::string(fixtures::GUEST_OPENING_PASSWORD));
  ASSERT_TRUE(press("OpenBtn"));
  settle();
  ASSERT_EQ(screen->step(), NewUser::Step::Card) << screen->message();
  EXPECT_FALSE(screen->frame().close->is_visible()) << "no way back from the card";
  EXPECT_EQ(screen->get_node(std::string(BODY) + "Sides/Keep/Tiles/CardPrint"), nullptr)
      << "not on this build";

  // The card as it first shows, in each orientation, before any picture is saved.
  for (Orientation o : BOTH) {
    SCOPED_TRACE(testing_screens::word(o));
    orient(o);
    frames();
    EXPECT_TRUE(screen->note().empty());
    EXPECT_EQ(screen->get_node(std::string(BODY) + "Sides/Keep/Note"), nullptr);
    expect_words(*screen);
    shot("card", o);
  }

  for (Orientation o : BOTH) {
    SCOPED_TRACE(testing_screens::word(o));
    orient(o);
    frames();

    // The picture is the card's own rectangle of the viewport, and a second one never replaces the first.
    const qv::render::Rect card = at(*screen, std::string(BODY) + "Sides/LoginCard")->global_rect();
    ASSERT_TRUE(press("Sides/Keep/Tiles/CardShot"));
    // save_card() waits a frame for the card to be drawn before it saves, so the result is not
    // there right after the press.
    frames(2);
    EXPECT_EQ(screen->note(), NewUser::NOTE_SAVED);
    ASSERT_NE(screen->get_node(std::string(BODY) + "Sides/Keep/Note"), nullptr);
    // Portrait comes first in the loop and takes the plain name; landscape then finds it in use
    // and gets the -2 suffix.
    const std::string expected = o == Orientation::Portrait ? "qavrin-card.png" : "qavrin-card-2.png";
    EXPECT_EQ(screen->card_path(), pictures / expected);
    auto picture = qv::render::load_image(screen->card_path());
    ASSERT_TRUE(picture) << picture.error().message;
    // Each edge is truncated before subtracting: a card from 10.6 to 110.4 gives 110 - 10 = 100
    // pixels, while truncating its width of 99.8 would give 99.
    EXPECT_EQ(picture->width, static_cast<int>(card.right()) - static_cast<int>(card.x));
    EXPECT_EQ(picture->height, static_cast<int>(card.bottom()) - static_cast<int>(card.y));
    // A pixel is four bytes, so this points at the middle of the tenth row, and the first three
    // bytes are its red, green and blue.
    const uint8_t* cream = picture->row(9) + 4 * (picture->width / 2);
    EXPECT_EQ((std::array<int, 3>{cream[0], cream[1], cream[2]}), (std::array<int, 3>{0xff, 0xf8, 0xe6}))
        << "the card's cream face inside its border";
    shot("card-saved", o);
    // The picture itself, beside the screens, to be looked at.
    std::filesystem::copy_file(
        screen->card_path(),
        testing_canvas::output_path(
            (std::string("new-user-card-picture-") + testing_screens::word(o) + ".png").c_str()),
        std::filesystem::copy_options::overwrite_existing);
  }

  {
    qv::os::UrlOpenRecorder opened;
    ASSERT_TRUE(press("Sides/Keep/Tiles/CardWhatsapp"));
    ASSERT_EQ(opened.calls().size(), 1u);
    EXPECT_EQ(opened.calls()[0].back(),
              LoginCard::share_url(fixtures::NEW_KID_NAME, fixtures::GUEST_OPENING_PASSWORD));
    EXPECT_EQ(screen->note(), NewUser::NOTE_SENT);
  }
  {
    // The web build also offers printing.
    qv::os::ScopedFeature web("web", true);
    // The feature is switched on before the turn, so the body laid out for portrait is the one
    // that must offer CardPrint; the override ends with this block.
    orient(Orientation::Portrait);
    frames();
    ASSERT_NE(at(*screen, std::string(BODY) + "Sides/Keep/Tiles/CardPrint"), nullptr);
    expect_words(*screen);
  }
  // Connected just before the press, so it counts what this button emits, which must be exactly
  // one signal.
  Count done(screen->done);
  ASSERT_TRUE(press("Sides/Keep/CardDone"));
  EXPECT_EQ(done.n, 1);
}

}  // namespace
}  // namespace qavrin
