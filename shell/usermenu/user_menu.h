// UserMenu: the child's own menu, "התפריט שלי". It shows who is playing and the lumi balance, switches to
// another account saved on the device without a password, removes saved accounts, opens the profile (the
// avatar editor, a code that signs the same account in on another device, signing out), and leads to the
// friends screen, the settings and the parents' page. It never opens another screen itself: it emits a
// signal and the shell acts.
//
// Five pages on one page frame, painted in code: "main", "profile", "code", "ask_logout", "ask_forget". A
// page is painted anew on every `changed` of the session (any page) and every `wallet_changed` of the hub
// (main and profile only).
//
// The code for another device. It is asked for only when the child enters the code page without a live code
// and when "קוד חדש" is pressed; a repaint never asks. A code belongs to the child who asked for it: every
// session change clears the code, its deadline and its message, and a reply that comes back after the
// session changed is dropped. The code never reaches a log line.
//
// One busy flag serves the account switch and the code request, so neither starts while the other runs.
// Both are member coroutines: once the menu is freed, neither comes back into it.
//
//   auto menu = std::make_unique<UserMenu>();
//   menu->set_services(services);
//   menu->closed.connect(*this, [this] { close_user_menu(); });
//   home->add_child(std::move(menu));
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/json.h"
#include "engine/core/signal.h"
#include "engine/core/task.h"
#include "engine/render/geometry.h"
#include "engine/ui/box_container.h"
#include "engine/ui/control.h"
#include "engine/ui/label.h"
#include "kit/page/frame.h"
#include "shell/services.h"

namespace qavrin {

class Hub;
class Session;

class UserMenu : public qv::ui::Control {
 public:
  enum class Page { Main, Profile, Code, AskLogout, AskForget };

  static constexpr std::string_view TITLE = "התפריט שלי";
  // Shown in place of a code while none is there and no message says why.
  static constexpr std::string_view NO_CODE = "… … …";
  // A code's lifetime when the reply names none.
  static constexpr int DEFAULT_CODE_TTL_S = 120;
  // A blank goes before every character at a positive multiple of this position.
  static constexpr std::size_t CODE_GROUP = 4;
  // The longest code the menu shows.
  static constexpr std::size_t MAX_CODE = 32;

  static constexpr std::string_view MSG_SWITCHING = "מחליפים משתמש...";
  static constexpr std::string_view MSG_GONE = "המשתמש הזה צריך להיכנס מחדש";
  static constexpr std::string_view MSG_NO_CONNECTION = "אין חיבור. נסו שוב";
  static constexpr std::string_view MSG_RATE = "רגע, אפשר שוב עוד דקה";
  static constexpr std::string_view MSG_SIGN_IN = "צריך להתחבר";
  static constexpr std::string_view MSG_EXPIRED = "פג תוקף. מבקשים קוד חדש";

  static constexpr float AVATAR_SIZE = 120;
  static constexpr qv::render::Vec2 USER_TILE_SIZE{170, 180};
  static constexpr qv::render::Vec2 ANSWER_TILE_SIZE{220, 200};

  UserMenu();
  ~UserMenu() override;

  // Set before the menu joins the tree; it reads the session and the hub, either of which may be missing (no
  // hub: no balance).
  void set_services(const Services& services);
  Session* session() const;
  Hub* hub() const;

  // Sets the page, clears the message line and paints. Entering the code page without a live code asks for
  // one. The name form takes "main", "profile", "code", "ask_logout" or "ask_forget"; false (and nothing
  // happens) for any other.
  void go(Page page);
  bool go(std::string_view page_name);
  Page page() const { return _page; }
  std::string_view page_name() const;

  // Empties the frame's body and fills it for the current page from the state now. Never sends a request.
  void paint();

  bool edit_mode() const { return _edit_mode; }
  bool is_busy() const { return _busy; }
  const std::string& message() const { return _message; }
  // The live code ("" when none), its deadline in seconds of the tree's real time, and the text shown in
  // place of a code.
  const std::string& code() const { return _code; }
  double code_deadline_s() const { return _deadline_s; }
  const std::string& code_message() const { return _code_message; }

  // The name shown for the child: the player's name as plain text cut to social::MAX_NAME code points,
  // "מחובר" when signed in without one, "בלי חשבון" when signed out. Saved accounts' names are shown the same
  // way.
  std::string display_name() const;
  // Whether a code from the server is one the menu shows: 1 to MAX_CODE characters of printable ASCII, so
  // that grouping it never splits a character. Any other code counts as a failed request.
  static bool showable_code(std::string_view code);
  // `code` with one blank before each character whose position is a positive multiple of CODE_GROUP.
  static std::string grouped(std::string_view code);

  // What a press on a saved account's tile does, to be awaited: in edit mode it asks whether to remove that
  // account; otherwise it switches to it without a password and ends once the session has answered and the
  // menu shows the outcome. Ends at once, doing nothing, while a switch or a code request runs.
  qv::Task<> _pick(std::string pid);

  // The close button on the main page.
  qv::Signal<> closed;
  qv::Signal<> open_friends;
  qv::Signal<> open_settings;
  // The parents tile; the menu stays open.
  qv::Signal<> open_parent;
  // The add tile, the sign-in button, or the profile tile while nobody is signed in.
  qv::Signal<> add_user;
  // The avatar button of the profile page.
  qv::Signal<> open_avatar;

 protected:
  void ready() override;
  // The code page's countdown.
  void process(double dt_s) override;

 private:
  void _on_close();
  void _on_session_changed();
  void _clear_code();
  void _paint_header();
  void _paint_main();
  void _paint_users();
  void _paint_profile();
  void _paint_code();
  void _paint_question();
  // What "CodeText" shows now.
  std::string _code_shown() const;
  void _show_code();
  // The countdown: "CodeLeft" follows the seconds left, and a code whose time is up goes.
  void _tick_code();
  void _copy_code();
  void _answer_yes();
  double _now_s() const;

  qv::Task<> _request_code();

  qv::Weak<Session> _session;
  qv::Weak<Hub> _hub;
  FrameParts _frame;
  int _columns = 0;

  Page _page = Page::Main;
  bool _edit_mode = false;
  std::string _forget_pid;
  bool _busy = false;
  std::string _message;
  std::string _code;
  double _deadline_s = 0;
  std::string _code_message;
  // Advanced by every session change: a reply that finds another number was asked for by another child.
  std::uint64_t _session_gen = 0;

  qv::ui::Label* _code_text = nullptr;
  qv::ui::Label* _code_left = nullptr;
  int _shown_left_s = -1;  // the seconds "CodeLeft" shows; -1 while it is empty
};

}  // namespace qavrin
