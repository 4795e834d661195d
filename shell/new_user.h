// NewUser: turns the device's guest identity into a kid account of its own, in three steps: a free name (with
// the server's suggestions when it is taken), a password, and the login card that shows both, which the
// child keeps as a picture or sends to a messaging app.
//
// A page-frame screen, a direct child of the sign-in screen. Every change of step or message repaints the
// body from scratch. The requests are member coroutines: once the screen is freed none of them comes back
// into it.
//
//   auto screen = std::make_unique<NewUser>();
//   screen->set_services(services);
//   screen->done.connect(*this, [this](bool opened) { ... });
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/signal.h"
#include "engine/core/task.h"
#include "engine/ui/control.h"
#include "engine/ui/line_edit.h"
#include "kit/page/frame.h"
#include "shell/services.h"

namespace qavrin {

class Session;

class NewUser : public qv::ui::Control {
 public:
  // Lengths in code points.
  static constexpr int MAX_NAME = 14;
  static constexpr int MIN_NAME = 2;
  static constexpr int MIN_PASSWORD = 4;
  static constexpr int MAX_PASSWORD = 20;
  static constexpr std::size_t MAX_SUGGESTIONS = 4;

  static constexpr std::string_view MSG_NEED_NAME = "צריך לכתוב שם";
  static constexpr std::string_view MSG_CHECKING = "בודקים...";
  static constexpr std::string_view MSG_TAKEN = "השם הזה כבר תפוס";
  static constexpr std::string_view MSG_BAD_NAME = "אפשר לנסות שם אחר";
  static constexpr std::string_view MSG_RATE = "רגע, נסו שוב עוד מעט";
  static constexpr std::string_view MSG_NO_CONNECTION = "אין חיבור. נסו שוב";
  static constexpr std::string_view MSG_PASSWORD_LENGTH = "הסיסמה היא 4 עד 20 תווים";
  static constexpr std::string_view MSG_OPENING = "פותחים...";
  static constexpr std::string_view MSG_BAD_PASSWORD = "אפשר לנסות סיסמה אחרת";
  static constexpr std::string_view MSG_TOO_YOUNG = "עוד קצת, ואפשר לפתוח משתמש";
  static constexpr std::string_view NOTE_SAVED = "הכרטיס נשמר";
  static constexpr std::string_view NOTE_NOT_SAVED = "הכרטיס לא נשמר";
  static constexpr std::string_view NOTE_SENT = "נשלח";

  enum class Step { Name, Password, Card };
  // "name", "pw", "card".
  static std::string_view word(Step step);

  NewUser();
  ~NewUser() override;

  // Set before the screen joins the tree; it reads the session.
  void set_services(const Services& services);
  Session* session() const;

  Step step() const { return _step; }
  const std::string& name() const { return _name; }
  const std::string& password() const { return _pw; }
  // The message under the field; empty for none.
  const std::string& message() const { return _msg; }
  const std::vector<std::string>& suggestions() const { return _sugg; }
  // The note on the card step after saving or sharing; empty at first.
  const std::string& note() const { return _note; }
  bool is_busy() const { return _busy; }
  // Where the last card picture went; empty before the first.
  const std::filesystem::path& card_path() const { return _card_path; }
  const FrameParts& frame() const { return _frame; }

  // "צילום מסך": waits a frame so the card is drawn, then saves the card's part of the viewport.
  qv::Task<> save_card();
  // "לשלוח בוואטסאפ": opens the share link with the card text outside the app.
  void share_card();

  // True after "כבר שמרתי" (the account is open and signed in); false when the child left the name step.
  qv::Signal<bool> done;

 protected:
  void ready() override;

 private:
  void _paint();
  void _paint_name();
  void _paint_password();
  void _paint_card();
  void _add_message();
  void _on_close();
  void _take_suggestion(const std::string& name);
  qv::Task<> _check_name();
  qv::Task<> _open();

  qv::Weak<Session> _session;
  Step _step = Step::Name;
  std::string _name;
  std::string _pw;
  std::string _msg;
  std::vector<std::string> _sugg;
  std::string _note;
  bool _busy = false;
  std::filesystem::path _card_path;

  FrameParts _frame;
  qv::ui::LineEdit* _name_edit = nullptr;  // on the name step
  qv::ui::LineEdit* _pw_edit = nullptr;    // on the password step
  qv::ui::Control* _card = nullptr;        // on the card step
};

}  // namespace qavrin
