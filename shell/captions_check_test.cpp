// A text correction sent from the caption's own dialog to the real server and recorded there, and one with a
// token the server does not know, refused with nothing recorded.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/ui/canvas_layer.h"
#include "engine/ui/edit_buffer.h"
#include "server/fixtures.h"
#include "shell/captions.h"
#include "shell/test_screens.h"
#include "shell/voice.h"

namespace qavrin {
namespace {

namespace fixtures = server::fixtures;

// A session whose token can be spoilt after signing in, keeping its developer flag.
class SpoiltSession : public Session {
 public:
  void spoil_token() { _token = "a-token-the-server-never-gave"; }
};

// Signs in to an account with the developer flag and links a real Voice, so the caption, dialog
// and request run as in the app, without the whole Shell.
class CaptionsCheck : public testing_screens::ScreensTest {
 protected:
  void SetUp() override {
    start_server();
    // Kept under its derived type, since only that type can spoil the token.
    account = add_session<SpoiltSession>();
    const qv::Json result = await(session->redeem_code(std::string(fixtures::WEBSITE_CODE_AS_TYPED)));
    ASSERT_EQ(result.value("kind", ""), "ok");
    // Without the flag show_text() would show nothing and post_fix() would send nothing, so the
    // set-up stops here.
    ASSERT_TRUE(session->gombi());

    auto voice = std::make_unique<Voice>();
    voice->set_services({.net = net});
    this->voice = add(std::move(voice));
    auto* layer = add(std::make_unique<qv::ui::CanvasLayer>(95));
    auto made = std::make_unique<Captions>();
    made->set_services({.session = session, .net = net, .voice = this->voice});
    captions = add(std::move(made), layer);
    frames();
    fixed = std::make_unique<Fixed>(*captions);
  }

  // Opens the dialog from the caption's button and sends the correction with its button.
  void send(const std::string& corrected, const std::string& note) {
    // A failed ASSERT leaves only this helper; the test body goes on after the call.
    ASSERT_TRUE(press(*captions, "CaptionBox/Row/CaptionFix"));
    frames();
    ASSERT_NE(captions->dialog(), nullptr);
    at<qv::ui::TextEdit>(*captions->dialog(), "Column/FixEdit")->set_text(corrected);
    at<qv::ui::LineEdit>(*captions->dialog(), "Column/NoteEdit")->set_text(note);
    ASSERT_TRUE(press(*captions->dialog(), "Column/Buttons/Send"));
    // Checked with no frame in between: the send runs up to its wait inside the press, so the
    // message and the disabled button are already there.
    EXPECT_EQ(at<qv::ui::Label>(*captions->dialog(), "Column/Message")->text(), Captions::MSG_SENDING);
    EXPECT_TRUE(at<qv::ui::Button>(*captions->dialog(), "Column/Buttons/Send")->is_disabled());
    // Waits for the result signal, not for the dialog to close, because a refused send leaves the
    // dialog open.
    ASSERT_TRUE(wait([&] { return !fixed->results.empty(); }, 15));
    // Gives the deferred freeing of a closed dialog its turn before the test looks further.
    frames();
  }

  // Keeps every result in order, so comparing with a list of one also shows that the signal fired
  // just once.
  struct Fixed : qv::Object {
    explicit Fixed(Captions& c) {
      c.fixed.connect(*this, [this](bool ok) { results.push_back(ok); });
    }
    std::vector<bool> results;
  };
  SpoiltSession* account = nullptr;
  Voice* voice = nullptr;
  Captions* captions = nullptr;
  std::unique_ptr<Fixed> fixed;
};

TEST_F(CaptionsCheck, ACorrectionIsSentAndRecorded) {
  captions->show_text("יאללה", "school", 900);
  send("יאללה!", "הערה");
  ASSERT_EQ(fixed->results, std::vector<bool>{true});
  EXPECT_EQ(captions->dialog(), nullptr) << "closed after a good send";

  // The server is new for this test, so the list holds this correction alone.
  const qv::Json list = stats()["textfix"];
  ASSERT_EQ(list.size(), 1u);
  const qv::Json& body = list.back();
  EXPECT_EQ(body["orig"], "יאללה");
  EXPECT_EQ(body["fixed"], "יאללה!");
  EXPECT_EQ(body["note"], "הערה");
  EXPECT_EQ(body["place"], "האפליקציה · מסך הבית") << "the voice's place string";
  EXPECT_EQ(body["lang"], "he");
  EXPECT_EQ(body["voice"], "school");
  EXPECT_EQ(body["website"], "");
  EXPECT_EQ(body["pid"], fixtures::WEBSITE_KID.pid);
  EXPECT_EQ(body["tok"].get<std::string>().size(), fixtures::TOKEN_LENGTH);

  // A longer correction than the cap goes cut to it, in whole letters.
  std::string long_text;
  // 1500 letters of two bytes each make 3000 bytes; the cap keeps 1000 letters, or 2000 bytes, so
  // the check below counts code points.
  for (int i = 0; i < 1500; ++i)
    long_text += "ש";
  // Called directly because the dialog's fields have caps of their own and would shorten the text
  // first. This way does not emit `fixed`.
  ASSERT_TRUE(await(captions->post_fix("יאללה", long_text, std::string(400, 'x'))));
  const qv::Json last = stats()["textfix"].back();
  EXPECT_EQ(qv::ui::count_code_points(last["fixed"].get<std::string>()), Captions::FIXED_MAX);
  // The note is plain ASCII, one byte a letter, so its byte size equals its 300 code points.
  EXPECT_EQ(last["note"].get<std::string>().size(), static_cast<size_t>(Captions::NOTE_MAX));
}

TEST_F(CaptionsCheck, AWrongTokenIsRefusedAndNothingIsRecorded) {
  // The developer flag stays, so allowed() still holds and the request goes out; the false result
  // is then the server's answer and not an early return.
  account->spoil_token();
  captions->show_text("יאללה", "school", 900);
  send("יאללה!", "");
  ASSERT_EQ(fixed->results, std::vector<bool>{false});
  ASSERT_NE(captions->dialog(), nullptr) << "the dialog stays for another try";
  EXPECT_EQ(at<qv::ui::Label>(*captions->dialog(), "Column/Message")->text(), Captions::MSG_SEND_FAILED);
  // Enabled again, since a button left disabled would make _send_from_dialog() ignore the next
  // press.
  EXPECT_FALSE(at<qv::ui::Button>(*captions->dialog(), "Column/Buttons/Send")->is_disabled());
  EXPECT_TRUE(stats()["textfix"].empty());
}

}  // namespace
}  // namespace qavrin
