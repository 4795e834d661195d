// Login: the sign-in screen. A child signs in by tapping an account saved on the device, by name and password
// (waiting, on a new device, for the parents to approve or typing the parents' code), or with a sign-in code
// from the website or another device; the screen also explains a forgotten password and how to get a new
// account, and opens the new-user screen for a guest identity old enough to become an account.
//
// Five pages, one shown at a time: the form (first), the waiting page, the site-code page, the forgot page
// and the new-user page; each page's "חזרה" leads back to the form. Failures are Hebrew lines on the page
// where they happened, and every button stays usable.
//
// One busy flag covers every request of the screen: a press or a poll that would start a second request
// while one is in flight does nothing. The requests are member coroutines, so once the screen is freed (the
// Shell frees it on the back key) none of them comes back into it, while the session's side of a request
// still runs to its end.
//
//   auto login = std::make_unique<Login>();
//   login->set_services(services);
//   login->done.connect(*this, [this](bool ok) { ... });
//   root->add_child(std::move(login));
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/core/json.h"
#include "engine/core/signal.h"
#include "engine/core/task.h"
#include "engine/ui/box_container.h"
#include "engine/ui/button.h"
#include "engine/ui/control.h"
#include "engine/ui/flow_container.h"
#include "engine/ui/grid_container.h"
#include "engine/ui/label.h"
#include "engine/ui/line_edit.h"
#include "shell/services.h"

namespace qavrin {

class NewUser;
class Session;

class Login : public qv::ui::Control {
 public:
  // Field caps and the code lengths, all in code points.
  static constexpr int MAX_NAME = 14;
  static constexpr int MAX_PASSWORD = 20;
  static constexpr int PARENTS_CODE_LENGTH = 6;
  static constexpr int MAX_SITE_CODE = 14;
  static constexpr int SITE_CODE_LENGTH = 12;  // after cleaning: no spaces, no dashes
  static constexpr double POLL_S = 3.0;
  // How long the wait for the parents lasts when the approval names no "ttl" of its own.
  static constexpr double DEFAULT_WAIT_S = 600.0;

  static constexpr std::string_view MSG_SIGNING_IN = "נכנסים...";
  static constexpr std::string_view MSG_WAITING = "ההורים קיבלו הודעה. כשיאשרו, נכנסים לבד.";
  static constexpr std::string_view MSG_CLOSED = "הבקשה נסגרה. אפשר לנסות שוב";
  static constexpr std::string_view MSG_GONE = "צריך להיכנס מחדש עם סיסמה";
  static constexpr std::string_view MSG_NO_INTERNET = "אין חיבור לאינטרנט";
  static constexpr std::string_view MSG_WRONG_PARENTS_CODE = "הקוד לא נכון";
  static constexpr std::string_view MSG_SITE_CODE_LENGTH = "הקוד הוא 12 תווים";
  static constexpr std::string_view MSG_WRONG_SITE_CODE = "הקוד לא נכון או שפג תוקפו";

  enum class Page { Form, Waiting, SiteCode, Forgot, NewUser };

  Login();
  ~Login() override;

  // Set before the screen joins the tree; it reads the session and hands the services on to the new-user
  // screen.
  void set_services(const Services& services);
  Session* session() const;

  // The failure text shown for a session result's kind.
  static std::string_view failure_text(std::string_view kind);

  // Handles a sign-in result as a sign-in, a poll or a parents' code does: "ok" ends the screen signed in,
  // "approve" opens the waiting page and starts polling, "pending" changes nothing, and any other kind shows
  // its failure text on the form (and on the waiting page while it is shown).
  void handle_result(const qv::Json& result);

  Page page() const { return _page; }
  bool is_busy() const { return _busy; }
  bool is_polling() const { return _polling; }
  // The approval being waited for ("rid" and "ck"; empty when none).
  const std::string& request_id() const { return _rid; }
  bool remembers() const { return _remember_on; }

  // Parts, for the Shell's checks and the tests.
  qv::ui::LineEdit* name_edit() const { return _name_edit; }
  qv::ui::LineEdit* password_edit() const { return _password_edit; }
  qv::ui::LineEdit* parents_code_edit() const { return _parents_code_edit; }
  qv::ui::LineEdit* site_code_edit() const { return _site_code_edit; }
  qv::ui::Label* form_message() const { return _form_msg; }
  qv::ui::Label* waiting_message() const { return _wait_msg; }
  qv::ui::Label* site_message() const { return _site_msg; }
  qv::ui::Button* sign_in_button() const { return _sign_in_btn; }
  // The open new-user screen, or null.
  NewUser* new_user() const;

  // The screen is finished: true when the device is now signed in, false when the child left the form.
  qv::Signal<bool> done;
  // Open the parents' page (the screen stays).
  qv::Signal<> open_parent;
  // Open the website's home page.
  qv::Signal<> open_site;

 protected:
  void ready() override;
  void process(double dt_s) override;

 private:
  struct PageParts {
    qv::ui::Control* root = nullptr;
    qv::ui::VBox* column = nullptr;
    qv::ui::Label* title = nullptr;
  };
  PageParts _make_page(const char* name, std::string title);
  void _build();
  void _build_form();
  void _build_waiting();
  void _build_site_code();
  void _build_forgot();
  void _build_new_user_page();
  void _rebuild_saved();
  void _show(Page page);
  void _fit_orientation();
  void _apply_keyboard(int keyboard_px);
  void _start_polling(double wait_s);
  void _stop_polling();
  void _tick();
  void _open_new_user();

  qv::Task<> _sign_in();
  qv::Task<> _pick(std::string pid);
  qv::Task<> _poll();
  qv::Task<> _submit_parents_code();
  qv::Task<> _redeem();

  Services _services;
  Page _page = Page::Form;
  bool _busy = false;
  bool _remember_on = true;

  std::string _rid;
  std::string _ck;
  bool _polling = false;
  double _poll_left_s = 0;
  double _wait_left_s = 0;

  // -1 at first, so the first frame always applies the keyboard's height.
  int _keyboard_px = -1;
  std::vector<qv::ui::Control*> _hidden_by_keyboard;  // own descendants

  PageParts _form, _waiting, _site, _forgot, _new;
  qv::ui::GridContainer* _form_sides = nullptr;
  qv::ui::VBox* _saved = nullptr;
  qv::ui::FlowContainer* _saved_row = nullptr;
  qv::ui::LineEdit* _name_edit = nullptr;
  qv::ui::LineEdit* _password_edit = nullptr;
  qv::ui::Button* _remember = nullptr;
  qv::ui::Label* _form_msg = nullptr;
  qv::ui::Button* _sign_in_btn = nullptr;
  qv::ui::Button* _have_site_code = nullptr;
  qv::ui::Control* _extra_row = nullptr;
  qv::ui::Label* _wait_msg = nullptr;
  qv::ui::LineEdit* _parents_code_edit = nullptr;
  qv::ui::Label* _site_hint = nullptr;
  qv::ui::LineEdit* _site_code_edit = nullptr;
  qv::ui::Label* _site_msg = nullptr;
  qv::ui::Button* _open_here = nullptr;
  qv::Weak<NewUser> _new_user;
};

}  // namespace qavrin
