// The self-check's user menu and settings: saved accounts, switching without a password, the code for
// another device, logging out of one account, the sign-in screen's saved accounts, and the settings' sound
// and speech switches.
#include <fmt/format.h>

#include <string>
#include <vector>

#include "engine/ui/label.h"
#include "kit/sfx.h"
#include "server/fixtures.h"
#include "shell/checks/selftest.h"
#include "shell/login.h"
#include "shell/session.h"
#include "shell/settings/prefs.h"
#include "shell/settings/settings.h"
#include "shell/shell.h"
#include "shell/usermenu/user_menu.h"
#include "shell/voice.h"

namespace qavrin {
namespace {

namespace fx = server::fixtures;

// Casting a null pointer with dynamic_cast gives null, so a node that was not found ends as an
// empty text and the comparison in the check fails.
std::string label_text(const qv::Node* node) {
  if (const auto* l = dynamic_cast<const qv::ui::Label*>(node)) return l->text();
  if (const auto* b = dynamic_cast<const qv::ui::Button*>(node)) return b->text();
  return "";
}

}  // namespace

// Runs as one chain: each block starts from the accounts and the screen the block before it left
// behind, so they cannot be reordered freely. After waits the code asks shell() again for the menu
// and the session and tests for null, because frames have passed and an old pointer may no longer
// hold.
qv::Task<> Selftest::_usermenu_checks() {
  Session* session = shell() ? shell()->session() : nullptr;
  if (!session) co_return;
  const std::string first(fx::FIRST_KID.name);
  const std::string second(fx::SECOND_KID.name);
  std::string first_pw(fx::FIRST_KID.password);
  std::string second_pw(fx::SECOND_KID.password);
  qv::Json a = co_await session->login(first, first_pw, Remember::Yes);
  // Copied before the second login, since session->pid() then answers for the other account. It
  // later names the User_ button and the account to switch to.
  const std::string first_pid = session->pid();
  _check(a.value("kind", "") == "ok" && session->saved().size() == 1,
         "תפריט: " + first + " נכנסת ונשמרת ברשימת המשתמשים");
  qv::Json b = co_await session->login(second, second_pw, Remember::Yes);
  // The second login adds to the saved list and does not replace the first entry: 2 saved, and
  // others() leaves out the current one, so 2 - 1 = 1.
  _check(b.value("kind", "") == "ok" && session->pid() != first_pid && session->saved().size() == 2 &&
             session->others().size() == 1,
         "תפריט: " + second + " נכנס, " + first + " ברשימה של האחרים");

  shell()->open_user_menu();
  co_await _frames(2);
  UserMenu* menu = shell() ? shell()->user_menu() : nullptr;
  const qv::Node* name = _find(menu, "UserName");
  _check(menu && name, "תפריט: נפתח ויש בו שם");
  // The one-element list for a missing menu keeps words from being empty, so a test of
  // words.empty() cannot pass on a screen that never opened.
  std::vector<std::string> words = menu ? _wordless(*menu) : std::vector<std::string>{"?"};
  _check(menu && words.empty(), "תפריט: כל כפתור עם מילה " + names_text(words));
  const std::string shown = label_text(name);
  _check(shown == "מחובר" || shown == second, "תפריט: השם של המשתמש הנוכחי");
  _check(_find(menu, "LumiChip") != nullptr, "תפריט: מונה הלומי ליד השם");
  std::string shot_usermenu_main = "usermenu_main";
  co_await _shot(shot_usermenu_main);
  menu = shell() ? shell()->user_menu() : nullptr;
  _check(_find(menu, "User_" + first_pid) && _find(menu, "User_add"), "תפריט: מי משחק? " + first + " והוספה");
  for (const char* tile : {"Tile_profile", "Tile_friends", "Tile_settings", "Tile_parents"})
    _check(_find(menu, tile) != nullptr, fmt::format("תפריט: אריח {}", tile));
  // No password is handed over; the saved entry must be enough. The check also wants saved() still
  // at two, so switching must not drop the account that was left.
  if (menu) co_await menu->_pick(first_pid);
  session = shell() ? shell()->session() : nullptr;
  if (!session) co_return;
  _check(session->pid() == first_pid && session->player_name() == first && session->saved().size() == 2,
         "תפריט: נגיעה ב" + first + " מחליפה אליה בלי סיסמה");

  menu = shell()->user_menu();
  if (menu) menu->go("code");
  // The code arrives some time after its page opens, so the wait polls for a non-empty one and
  // takes the menu anew on each poll.
  auto code_came = [this] {
    const UserMenu* m = shell() ? shell()->user_menu() : nullptr;
    return m && !m->code().empty();
  };
  co_await _until(code_came);
  menu = shell() ? shell()->user_menu() : nullptr;
  const std::string code_text = label_text(_find(menu, "CodeText"));
  const std::string typed(fx::TYPED_CODE);
  // Twelve characters such as abcdefghijkl become "abcd efgh ijkl". substr throws when its start
  // lies beyond the end, so the fixture's code needs at least eight characters to get past this
  // line.
  const std::string grouped = typed.substr(0, 4) + " " + typed.substr(4, 4) + " " + typed.substr(8, 4);
  _check(menu && menu->code() == typed && code_text == grouped, "תפריט: קוד של 12 תווים בקבוצות של ארבע");
  words = menu ? _wordless(*menu) : std::vector<std::string>{"?"};
  _check(menu && words.empty(), "תפריט: עמוד הקוד, כל כפתור עם מילה " + names_text(words));
  std::string shot_usermenu_code = "usermenu_code";
  co_await _shot(shot_usermenu_code);

  menu = shell() ? shell()->user_menu() : nullptr;
  if (menu) menu->go("ask_logout");
  co_await _frames(1);
  menu = shell() ? shell()->user_menu() : nullptr;
  words = menu ? _wordless(*menu) : std::vector<std::string>{"?"};
  _check(_find(menu, "Yes") && _find(menu, "No") && words.empty(), "תפריט: התנתקות שואלת כן או לא, עם מילים");
  _press(menu, "No");
  co_await _frames(1);
  menu = shell() ? shell()->user_menu() : nullptr;
  session = shell() ? shell()->session() : nullptr;
  if (!session) co_return;
  _check(session->logged_in() && menu && menu->page() == UserMenu::Page::Main, "תפריט: לא משאיר מחובר וחוזר");
  // "No" went back to the main page, so the question has to be opened again before "Yes" can be
  // pressed.
  if (menu) menu->go("ask_logout");
  co_await _frames(1);
  _press(shell() ? shell()->user_menu() : nullptr, "Yes");
  co_await _frames(1);
  session = shell() ? shell()->session() : nullptr;
  if (!session) co_return;
  // Logging out removes just the current entry, 2 - 1 = 1, and does not move on to the account
  // that is left.
  _check(!session->logged_in() && session->saved().size() == 1 && session->saved().front().name == second,
         "תפריט: כן מתנתק מ" + first + " בלבד, " + second + " נשאר שמור");

  shell()->close_user_menu();
  shell()->_show_login();
  co_await _frames(1);
  session = shell() ? shell()->session() : nullptr;
  if (!session) co_return;
  // Calling front() on an empty list is undefined behaviour, so an empty list gives an empty pid
  // here.
  const std::string saved_pid = session->saved().empty() ? "" : session->saved().front().pid;
  Login* login = shell()->login();
  _check(_find(login, "Saved_" + saved_pid) && _find(login, "Forgot") && _find(login, "NewUser"),
         "כניסה: " + second + " שמור, ויש 'שכחתי' ו'משתמש חדש'");
  words = login ? _wordless(*login) : std::vector<std::string>{"?"};
  _check(login && words.empty(), "כניסה: כל כפתור עם מילה " + names_text(words));
  _press(login, "Saved_" + saved_pid);
  auto signed_in = [this] { return shell() && shell()->session()->logged_in(); };
  co_await _until(signed_in);
  session = shell() ? shell()->session() : nullptr;
  if (!session) co_return;
  _check(session->logged_in() && session->pid() == saved_pid,
         "כניסה: נגיעה ב" + second + " השמור נכנסת בלי סיסמה");
  auto login_closed = [this] { return shell() && !shell()->login(); };
  co_await _until(login_closed);
  session->logout();
  _check(session->saved().empty(), "כניסה: אחרי התנתקות אין משתמשים שמורים");

  co_await _frames(1);
  shell()->open_settings();
  co_await _frames(2);
  Settings* settings = shell() ? shell()->settings_screen() : nullptr;
  words = settings ? _wordless(*settings) : std::vector<std::string>{"?"};
  _check(settings && words.empty(), "הגדרות: נפתחות וכל כפתור עם מילה " + names_text(words));
  std::string shot_settings = "settings";
  co_await _shot(shot_settings);
  Sfx* sfx = shell() ? shell()->sfx() : nullptr;
  if (!sfx) co_return;
  // Kept so that the check compares with the state found here, muted or not; the second press must
  // bring that state back.
  const bool muted = sfx->muted();
  settings = shell()->settings_screen();
  _press(settings, "Toggle_צליל");
  _check(sfx->muted() != muted, "הגדרות: צליל מתהפך");
  _press(settings, "Toggle_צליל");
  _check(sfx->muted() == muted, "הגדרות: צליל חוזר");
  // Unlike the sound switch, this one has a fixed starting point: the first press is expected to
  // turn speech off, so speech must be on beforehand. The live Voice and the stored preference are
  // both looked at, since one could change without the other.
  _press(settings, "Toggle_דיבור");
  const Voice* voice = shell()->voice();
  _check(voice && !voice->enabled(), "הגדרות: דיבור כבוי משתיק את הקול");
  _check(!Prefs::speech_on(), "הגדרות: הדיבור נשמר במכשיר");
  _press(settings, "Toggle_דיבור");
  _check(voice && voice->enabled() && Prefs::speech_on(), "הגדרות: דיבור חוזר");
  // settings is tested first, because finding no toggle would otherwise also pass for a screen
  // that is not there.
  _check(settings && !_find(settings, "Toggle_כתוביות"), "הגדרות: כתוביות לא מוצגות למי שאינו גומבי");
  _check(_find(settings, "Parents") != nullptr, "הגדרות: כפתור הורים");
  shell()->close_settings();
  _check(shell()->session()->saved().empty(), "תפריט: אין משתמשים שמורים בסוף");
}

}  // namespace qavrin
