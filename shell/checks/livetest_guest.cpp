/*
 * Follows the device's identity from a new guest to a signed-in account, checking the server's
 * answer at each stage. Session calls return a record whose "kind" is compared with the expected
 * outcome, while changes of the hub are awaited by polling. The order is fixed: the refusal to
 * open an account needs the guest, and redeeming the code ends it. The guest id is therefore saved
 * early and compared at the end.
 */
#include "shell/checks/livetest_guest.h"

#include <string>

#include "engine/io/json_util.h"
#include "shell/hub.h"
#include "shell/session.h"
#include "shell/shell.h"

namespace qavrin {
namespace {

using qv::Json;
using qv::io::get_path;
using qv::io::to_text;

std::string kind_of(const Json& result) {
  return to_text(get_path(result, "kind"));
}

}  // namespace

qv::Task<> LivetestGuest::_run() {
  _check(shell() && !shell()->session()->logged_in(), "מתחילים בלי משתמש");

  co_await _until([this] { return shell() && shell()->session()->has_guest(); });
  std::string guest_id;
  {
    const Session* s = shell() ? shell()->session() : nullptr;
    _check(s && s->has_guest() && s->gpid().size() == 10 && s->gtok().size() >= 16,
           "אורח אמיתי נוצר מהשרת (מזהה ואסימון מכשיר)");
    // Copied now because the guest is gone after the code is redeemed, and the last hub check
    // needs its id.
    if (s) guest_id = s->gpid();
  }

  // Also waits for a lumi count of zero or more before the lock on it is judged.
  co_await _until([this] {
    const Hub* hub = shell() ? shell()->hub() : nullptr;
    return hub && hub->status() == HubStatus::Online && hub->lumi() >= 0;
  });
  {
    const Hub* hub = shell() ? shell()->hub() : nullptr;
    _check(hub && hub->status() == HubStatus::Online, "ה-Hub מחובר כאורח");
    _check(hub && hub->lumi_locked(), "הלומי של אורח נעולים");
  }

  Json taken;
  if (Shell* sh = shell()) {
    std::string name(TAKEN_NAME);
    taken = co_await sh->session()->check_name(std::move(name));
  }
  const Json& sugg = get_path(taken, "sugg");
  // The list must offer at least one name. If "sugg" is not a list, the message shows an empty
  // one.
  _check(kind_of(taken) == "taken" && sugg.is_array() && !sugg.empty(),
         "שם תפוס: השרת מציע שמות פנויים " + qv::io::dump_json(sugg.is_array() ? sugg : Json::array()));

  Json free;
  if (Shell* sh = shell()) {
    std::string name(FREE_NAME);
    free = co_await sh->session()->check_name(std::move(name));
  }
  _check(kind_of(free) == "ok", "שם פנוי עובר את הבדיקה");

  Json opened;
  if (Shell* sh = shell()) {
    std::string name(FREE_NAME);
    std::string password(PASSWORD);
    opened = co_await sh->session()->open_account(std::move(name), std::move(password));
  }
  {
    const Session* s = shell() ? shell()->session() : nullptr;
    // A refusal must change nothing on the device: the guest is still there and nobody is signed
    // in.
    _check(kind_of(opened) == "auth" && s && s->has_guest() && !s->logged_in(),
           "אורח חדש לא פותח משתמש לפני 3 ימים (השרת: auth), והאורח נשאר");
  }

  // Kept whole for the second attempt; each call gets its own copy to move from.
  const std::string code = _arg("--code=");
  Json redeemed;
  if (Shell* sh = shell()) {
    std::string typed = code;
    redeemed = co_await sh->session()->redeem_code(std::move(typed));
  }
  {
    const Session* s = shell() ? shell()->session() : nullptr;
    _check(kind_of(redeemed) == "ok" && s && s->logged_in(), "כניסה לחשבון אמיתי בקוד מוקלד מהאתר");
    _check(s && !s->player_name().empty(), "השם חוזר מהשרת: " + (s ? s->player_name() : std::string()));
    _check(s && !s->has_guest(), "האורח התמזג ונעלם מהמכשיר");
  }

  // Online alone could still be the guest's connection, so the wait also compares the id in the
  // hub's record with the account's pid.
  co_await _until([this] {
    const Shell* sh = shell();
    return sh && sh->hub()->status() == HubStatus::Online &&
           to_text(get_path(sh->hub()->me_data(), "id")) == sh->session()->pid();
  });
  {
    const Shell* sh = shell();
    // The last condition rules out that the account simply carries the guest's id.
    const bool as_account = sh && sh->hub()->status() == HubStatus::Online &&
                            to_text(get_path(sh->hub()->me_data(), "id")) == sh->session()->pid() &&
                            sh->session()->pid() != guest_id;
    _check(as_account, "ה-Hub התחבר מחדש כחשבון");
  }

  Json again;
  if (Shell* sh = shell()) {
    std::string typed = code;
    again = co_await sh->session()->redeem_code(std::move(typed));
  }
  // The first redemption used the code up, so the same text must now come back as "wrong".
  _check(kind_of(again) == "wrong", "אותו קוד פעם שנייה נדחה");
  co_await _end();
}

}  // namespace qavrin
