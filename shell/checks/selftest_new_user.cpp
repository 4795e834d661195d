// The self-check's new-user flow of a guest: the opening offered only to a guest of three days, a refused
// name, a taken name with its suggestions, a refused password, the guest turned into an account and its
// login card.
#include <chrono>
#include <string>
#include <vector>

#include "engine/ui/line_edit.h"
#include "server/fixtures.h"
#include "shell/checks/selftest.h"
#include "shell/login.h"
#include "shell/new_user.h"
#include "shell/session.h"
#include "shell/shell.h"

namespace qavrin {
namespace {

namespace fx = server::fixtures;

// 4 x 86400 = 345600 seconds, a full day past the three-day limit, so the time the check itself
// takes makes no difference.
constexpr std::int64_t FOUR_DAYS_S = 4 * 86400;

std::int64_t unix_now_s() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

// A missing node and a hidden one both give false, so a caller that expects a hidden node must
// also test that it exists.
bool shown(const qv::Node* node) {
  const auto* c = dynamic_cast<const qv::ui::Control*>(node);
  return c && c->is_visible();
}

// Puts the text in directly, replacing what was there. A missing field is passed over silently,
// and the failure then shows in the checks that follow.
void type_into(qv::Node* root, std::string_view name, std::string_view text) {
  if (auto* edit = dynamic_cast<qv::ui::LineEdit*>(root ? root->find_child(name) : nullptr))
    edit->set_text(text);
}

}  // namespace

// Takes one guest through the whole opening: first the age that unlocks it, then name, password
// and card. Each step needs the flow to stand where the step before left it, so the coroutine ends
// early when the flow is gone.
qv::Task<> Selftest::_newuser_checks() {
  auto has_guest = [this] { return shell() && shell()->session()->has_guest(); };
  co_await _until(has_guest, 8);
  auto login_closed = [this] { return shell() && !shell()->login(); };
  // The sign-in screen has to be gone first, so that the one opened below starts from its first
  // page.
  co_await _until(login_closed);
  if (!shell()) co_return;
  shell()->_show_login();
  co_await _frames(1);
  _press(shell() ? shell()->login() : nullptr, "NewUser");
  co_await _frames(1);
  Login* login = shell() ? shell()->login() : nullptr;
  _check(login && _find(login, "OpenHere") && !shown(_find(login, "OpenHere")),
         "משתמש חדש: אורח חדש לא רואה 'לפתוח משתמש כאן' (רק הסבר ופתיחה באתר)");

  Session* session = shell() ? shell()->session() : nullptr;
  if (!session) co_return;
  session->_set_guest_time(unix_now_s() - FOUR_DAYS_S);
  // Back to the form, then the new-user page once more: it reads the guest's age as it opens.
  _press(_find(login, "NewUserPage"), "Back");
  co_await _frames(1);
  _press(shell() ? shell()->login() : nullptr, "NewUser");
  co_await _frames(1);
  login = shell() ? shell()->login() : nullptr;
  _check(shown(_find(login, "OpenHere")), "משתמש חדש: אורח בן 3 ימים רואה 'לפתוח משתמש כאן'");

  _press(login, "OpenHere");
  co_await _frames(2);
  login = shell() ? shell()->login() : nullptr;
  // The form's own button of that name lies deeper: the flow is the screen's direct child.
  auto flow_of = [this] {
    Login* l = shell() ? shell()->login() : nullptr;
    return l ? dynamic_cast<NewUser*>(l->find_child("NewUser", qv::Recursive::No)) : nullptr;
  };
  NewUser* flow = flow_of();
  std::vector<std::string> words = flow ? _wordless(*flow) : std::vector<std::string>{"?"};
  _check(flow && words.empty(), "משתמש חדש: מסך השם, כל כפתור עם מילה " + names_text(words));
  if (!flow) co_return;

  type_into(flow, "NameEdit", fx::BAD_NAME);
  _press(flow, "NextName");
  // Builds a condition for _until. The inner lambda holds flow_of and want by value, because it is
  // called after message_is has returned and its parameter no longer exists.
  auto message_is = [flow_of](std::string want) {
    return [flow_of, want] {
      const NewUser* f = flow_of();
      return f && f->message() == want;
    };
  };
  auto name_refused = message_is("אפשר לנסות שם אחר");
  co_await _until(name_refused);
  flow = flow_of();
  // The step is tested beside the message, since the text alone would not show that the flow was
  // held back at the name.
  _check(flow && flow->message() == "אפשר לנסות שם אחר" && flow->step() == NewUser::Step::Name,
         "משתמש חדש: שם לא תקין נדחה בלי להסביר איך לעקוף");
  if (!flow) co_return;
  const std::string first(fx::FIRST_KID.name);
  // The button is named after the taken name with a 7 added. Pressing it must give NEW_KID_NAME,
  // so the two fixture names have to agree.
  const std::string suggestion = "Sugg_" + first + "7";
  type_into(flow, "NameEdit", first);
  _press(flow, "NextName");
  auto suggested = [flow_of, suggestion] {
    return flow_of() && flow_of()->find_child(suggestion) != nullptr;
  };
  co_await _until(suggested);
  flow = flow_of();
  _check(flow && _find(flow, suggestion) && flow->step() == NewUser::Step::Name,
         "משתמש חדש: שם תפוס מציע שמות פנויים");
  _press(flow, suggestion);
  co_await _frames(1);
  flow = flow_of();
  _check(flow && flow->step() == NewUser::Step::Password && flow->name() == fx::NEW_KID_NAME,
         "משתמש חדש: נגיעה בשם מוצע עוברת לסיסמה");
  if (!flow) co_return;
  type_into(flow, "PwEdit", "1111");
  _press(flow, "OpenBtn");
  auto password_refused = message_is("אפשר לנסות סיסמה אחרת");
  co_await _until(password_refused);
  flow = flow_of();
  session = shell() ? shell()->session() : nullptr;
  if (!session) co_return;
  // logged_in() is tested as well, because a refusal could be shown even though an account had
  // been opened.
  _check(flow && flow->message() == "אפשר לנסות סיסמה אחרת" && !session->logged_in(),
         "משתמש חדש: סיסמה קלה מדי נדחית ולא נפתח משתמש");
  if (!flow) co_return;
  type_into(flow, "PwEdit", fx::GUEST_OPENING_PASSWORD);
  _press(flow, "OpenBtn");
  auto on_card = [flow_of] { return flow_of() && flow_of()->step() == NewUser::Step::Card; };
  co_await _until(on_card);
  flow = flow_of();
  // has_guest() must be false by now: the guest has turned into the account and does not stay on
  // beside it.
  _check(flow && flow->step() == NewUser::Step::Card && session->logged_in() &&
             session->player_name() == fx::NEW_KID_NAME && !session->has_guest(),
         "משתמש חדש: האורח הפך למשתמש עם אותו מזהה");
  co_await _frames(1);
  flow = flow_of();
  _check(_find(flow, "LoginCard") && _find(flow, "CardShot") && _find(flow, "CardWhatsapp") &&
             _find(flow, "CardDone"),
         "משתמש חדש: כרטיס כניסה עם צילום, וואטסאפ ו'כבר שמרתי'");
  words = flow ? _wordless(*flow) : std::vector<std::string>{"?"};
  _check(flow && words.empty(), "משתמש חדש: הכרטיס, כל כפתור עם מילה " + names_text(words));
  std::string shot_newuser_card = "newuser_card";
  co_await _shot(shot_newuser_card);
  _press(flow_of(), "CardDone");
  co_await _frames(2);
  _check(shell() && !shell()->login(), "משתמש חדש: 'כבר שמרתי' סוגר את מסך הכניסה");
  session = shell() ? shell()->session() : nullptr;
  if (!session) co_return;
  // Logging out and waiting for a guest again brings back the state this flow began with.
  session->logout();
  co_await _until(has_guest, 8);
}

}  // namespace qavrin
