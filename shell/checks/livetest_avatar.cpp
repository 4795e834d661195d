/*
 * Edits the avatar as a guest, signs in to an account, and checks after hub reconnects what the
 * server gives back. _run goes through the stages in order, using _edit to press the editor's
 * controls and _reconnect to force a new join. The outfit saved on the device by the guest stage
 * is what the account stage loads and uploads, so the stages cannot be swapped. Shell pointers
 * live in short blocks and are fetched again after each wait.
 */
#include "shell/checks/livetest_avatar.h"

#include <filesystem>
#include <string>

#include "engine/io/json_util.h"
#include "engine/io/user_data.h"
#include "shell/avatar/avatar_model.h"
#include "shell/avatar/avatar_screen.h"
#include "shell/hub.h"
#include "shell/session.h"
#include "shell/shell.h"

namespace qavrin {
namespace {

using qv::Json;
using qv::io::get_path;
using qv::io::to_text;

bool hub_joined(const Shell* shell) {
  const Hub* hub = shell ? shell->hub() : nullptr;
  return hub && hub->me_ok() && hub->status() == HubStatus::Online;
}

// "top" is the sweater and "shoes" is present and empty.
bool sweater_no_shoes(const Json& worn) {
  // An absent "shoes" is not accepted: the key must be there with an empty text, which is how bare
  // feet are told from no choice.
  return worn.is_object() && to_text(get_path(worn, "top")) == "sweater" && worn.contains("shoes") &&
         worn["shoes"].is_string() && worn["shoes"].get<std::string>().empty();
}

}  // namespace

// The shell is looked up separately on each side of the pause, as it may go away meanwhile. The
// wait gives no verdict; the caller's next check does.
qv::Task<> LivetestAvatar::_reconnect() {
  if (Shell* sh = shell()) sh->hub()->stop();
  co_await _pause(0.3);
  if (Shell* sh = shell()) sh->hub()->start();
  co_await _until([this] { return hub_joined(shell()); });
}

// The order of EDIT counts, because Item_none acts on the layer chosen just before it: Layer_shoes
// then Item_none empties the shoes, Layer_top then Item_sweater sets the top. The frame after each
// press lets the screen follow before the next control is looked up.
qv::Task<> LivetestAvatar::_edit() {
  for (std::string_view name : EDIT) {
    // A control that is missing is named in a note; the checks after the edit fail on what it did not set.
    Shell* sh = shell();
    _press(sh ? sh->avatar_screen() : nullptr, name);
    co_await _frames();
  }
}

qv::Task<> LivetestAvatar::_run() {
  co_await _until([this] { return shell() && shell()->session()->has_guest() && hub_joined(shell()); });
  {
    Shell* sh = shell();
    const bool joined = sh && sh->hub()->me_ok() && get_path(sh->hub()->me_data(), "prof").is_object();
    _check(joined, "אורח אמיתי מחובר, ו-me נושא פרופיל");
  }

  if (Shell* sh = shell()) sh->open_avatar();
  co_await _frames();
  co_await _frames();
  co_await _edit();
  // Flushed before closing, with a second in between for the save to go through.
  if (Shell* sh = shell(); sh && sh->avatar_screen()) sh->avatar_screen()->_flush();
  co_await _pause(1.0);
  if (Shell* sh = shell(); sh && sh->avatar_screen()) sh->avatar_screen()->_close();
  co_await _frames();
  co_await _reconnect();

  {
    Shell* sh = shell();
    const Json human = sh ? Json(get_path(sh->hub()->me_data(), "prof", "human")) : Json();
    const Json seen = {get_path(human, "hs"), get_path(human, "hairC"), get_path(human, "skin")};
    // The numbers are those of the pressed controls: HairC_5 gives 5 and Skin_6 gives 6.
    const bool back =
        get_path(human, "hs") == "ponytail" && get_path(human, "hairC") == 5 && get_path(human, "skin") == 6;
    _check(back, "אורח: אחרי חיבור מחדש: קוקו, צבע שיער 5, עור 6 " + qv::io::dump_json(seen));
    const Json of = sh ? Json(get_path(sh->hub()->me_data(), "of")) : Json();
    _check(of.is_null() || of.empty(), "אורח: התלבושת לא נשמרה בשרת (need_pass), והיא נשארת במכשיר");
    std::error_code ec;
    // With the error_code overload a file system error reads as "not there" and fails the check
    // instead of throwing.
    _check(std::filesystem::exists(qv::io::user_path(AvatarModel::FILE_NAME), ec),
           "אורח: התלבושת נשמרה במכשיר");
  }

  Json redeemed;
  if (Shell* sh = shell()) {
    std::string code = _arg("--code=");
    redeemed = co_await sh->session()->redeem_code(std::move(code));
  }
  {
    Shell* sh = shell();
    _check(to_text(get_path(redeemed, "kind")) == "ok" && sh && sh->session()->logged_in(),
           "כניסה לחשבון אמיתי בקוד מהאתר");
  }
  // The hub may still be joined as the guest, so the id it reports must also match the account's
  // pid.
  co_await _until([this] {
    return hub_joined(shell()) &&
           to_text(get_path(shell()->hub()->me_data(), "id")) == shell()->session()->pid();
  });

  if (Shell* sh = shell()) sh->open_avatar();
  co_await _frames();
  co_await _frames();
  // Stays -1 when there is no editor to read a revision from.
  std::int64_t r0 = -1;
  {
    Shell* sh = shell();
    AvatarScreen* editor = sh ? sh->avatar_screen() : nullptr;
    const bool loaded = editor && editor->model().worn_on("top") == "sweater" &&
                        editor->model().worn().contains("shoes") && editor->model().worn_on("shoes").empty();
    _check(loaded, "חשבון: התלבושת של המכשיר נטענה במסך");
    if (editor) {
      // Read before the flush; taken later, it could already be the raised revision and the wait
      // below would not end. With 3 here, the upload shows as 4 or more.
      r0 = editor->model().rev();
      editor->_flush();
    }
  }
  co_await _until([this, r0] {
    const AvatarScreen* editor = shell() ? shell()->avatar_screen() : nullptr;
    return editor && editor->model().rev() > r0;
  });
  {
    Shell* sh = shell();
    const AvatarScreen* editor = sh ? sh->avatar_screen() : nullptr;
    const std::int64_t r1 = editor ? editor->model().rev() : -1;
    _check(editor && r1 > r0, "חשבון: השרת קיבל את התלבושת מהמכשיר (rev " + std::to_string(r0) + " ← " +
                                  std::to_string(r1) + ")");
    if (sh && sh->avatar_screen()) sh->avatar_screen()->_close();
  }
  co_await _frames();
  co_await _reconnect();
  {
    Shell* sh = shell();
    const Json worn = sh ? Json(get_path(sh->hub()->me_data(), "of", "o", "wd", "worn")) : Json();
    _check(sweater_no_shoes(worn),
           "חשבון: אחרי חיבור מחדש ה-me מחזיר סריג ובלי נעליים " + qv::io::dump_json(worn));
  }
  co_await _end();
}

}  // namespace qavrin
