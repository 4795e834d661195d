/*
 * Runs the shell's self-check as one fixed sequence and records a verdict for each step. The code
 * here sets the order of the whole run, holds its first phases (guest, sign-in, codes, the website
 * account's hub) and the helpers that read the saved token and the server's record. The phases
 * share the live session and hub, so one starts in the state that the one before it left:
 * reordering them changes what their checks mean. Verdicts come from the app's own state and, for
 * what was sent, from the test server's record. Waits let the app run on, so pointers from shell()
 * are mostly fetched again after a co_await.
 */
#include "shell/checks/selftest.h"

#include <fmt/format.h>

#include <string>
#include <utility>

#include "engine/core/scene_tree.h"
#include "engine/io/config_file.h"
#include "engine/io/user_data.h"
#include "engine/ui/label.h"
#include "server/fixtures.h"
#include "shell/config.h"
#include "shell/home.h"
#include "shell/hub.h"
#include "shell/login.h"
#include "shell/packs.h"
#include "shell/session.h"
#include "shell/shell.h"

namespace qavrin {

namespace fx = server::fixtures;

// Loads the file anew on each call, so the sign-in and logout checks see what reached the disk and
// not what the session holds in memory. A value that is not a string counts as no token.
std::string Selftest::_saved_tok() {
  qv::io::ConfigFile file;
  if (!file.load(qv::io::user_path("session.cfg"))) return "";
  const qv::Json tok = file.get_value("acct", "tok", "");
  return tok.is_string() ? tok.get<std::string>() : "";
}

// The key is tested before it is read, because operator[] on a const Json cannot insert a missing
// one. Without a shell or a hub, or with a clan record that is no object, nobody is the leader.
bool Selftest::hub_lead_is(const std::string& pid) const {
  const Hub* hub = shell() ? shell()->hub() : nullptr;
  if (!hub) return false;
  const qv::Json& clan = hub->clan();
  return clan.is_object() && clan.contains("lead") && clan["lead"] == pid;
}

// The result is an object on every path, even without a net or after a reply of another type, so
// callers can use contains() and value() on it without testing it first.
qv::Task<qv::Json> Selftest::_record() {
  Shell* s = shell();
  Net* net = s ? s->net() : nullptr;
  if (!net) co_return qv::Json::object();
  std::string path = "/__stats";
  std::string method = "GET";
  qv::Json reply = co_await net->call_json(std::move(path), qv::Json::object(), std::move(method));
  co_return reply.is_object() ? reply : qv::Json::object();
}

// Matches a subset: {"s": 3, "r": ref} fits a message of type `t` that has those two values and
// further fields besides. The whole list is searched, so the position of the message does not
// matter, and empty `fields` leave only the type to match.
bool Selftest::has_soc(const qv::Json& record, const std::string& t, const qv::Json& fields) {
  if (!record.contains("soc") || !record["soc"].is_array()) return false;
  for (const qv::Json& msg : record["soc"]) {
    if (!msg.is_object() || msg.value("t", "") != t) continue;
    bool all = true;
    for (const auto& [key, value] : fields.items()) {
      if (!msg.contains(key) || msg[key] != value) all = false;
    }
    if (all) return true;
  }
  return false;
}

// The model checks come first since they touch neither the server nor the session. The check for
// no account must precede the first phase that signs in. _codes() leaves the website-code account
// signed in, and _website_hub() and _friends_checks() work on that account.
qv::Task<> Selftest::_run() {
  co_await _frames(1);
  _lobby_model_checks();
  _lava_checks();
  _party_settings_checks();
  _doll_bodies_checks();
  Session* session = shell() ? shell()->session() : nullptr;
  _check(session && !session->logged_in(), "מתחילים בלי חשבון");

  co_await _guest_and_home();
  co_await _sign_in_and_out();
  co_await _usermenu_checks();
  co_await _newuser_checks();
  co_await _codes();
  co_await _website_hub();
  co_await _friends_checks();
  co_await _lumi_and_voice();
  co_await _captions_checks();
  _sound_checks();
  co_await _invites_and_reconnect();
  co_await _tiles_and_web();
  co_await _preboot_checks();
  co_await _pack_checks();
  co_await _lava_open_checks();
  co_await _lava_play_checks();
  co_await _replaced_and_out();
  co_await _end();
}

// Without a session, hub or home, one failed check stands for the phase. Otherwise it waits for
// the guest that the app makes unasked, then looks at the home, the login screen and the packs as
// that guest.
qv::Task<> Selftest::_guest_and_home() {
  Shell* s = shell();
  if (!s || !s->session() || !s->hub() || !s->home()) {
    _check(false, "אורח: אין מעטפת עם חשבון, Hub ובית");
    co_return;
  }
  // The predicate asks shell() again on every poll, so it holds no pointer across frames. It is a
  // named local and so outlives the co_await that uses it.
  auto has_guest = [this] { return shell() && shell()->session()->has_guest(); };
  co_await _until(has_guest, 8);
  Session* session = shell()->session();
  _check(session->has_guest() && session->gtok().size() == fx::TOKEN_LENGTH && !session->logged_in(),
         "אורח: נוצר לבד כשאין משתמש, בלי מסך הרשמה");
  // Being online is not enough here: the wait also needs lumi() at 0 or more, so a negative count
  // keeps it waiting.
  auto guest_hub = [this] {
    const Hub* hub = shell() ? shell()->hub() : nullptr;
    return hub && hub->status() == HubStatus::Online && hub->lumi() >= 0;
  };
  co_await _until(guest_hub, 8);
  Hub* hub = shell()->hub();
  _check(hub->status() == HubStatus::Online && hub->lumi_locked(), "אורח: ה-Hub מחובר והלומי נעולים");
  const qv::Node* layer = shell()->home_layer();
  _check(!session->has_dist() && layer && _wordless(*layer).empty(),
         "אורח: אין אישור הורדה, ובבית כל כפתור עם מילה");
  // Kept for _sign_in_and_out(), which checks that the session no longer carries this guest id
  // once an account has taken over.
  _guest_id = session->gpid();
  // The "?" entry stands for a missing layer. It makes the list non-empty, so the check fails and
  // its message shows why; the other word checks use the same trick.
  const std::vector<std::string> home_words = layer ? _wordless(*layer) : std::vector<std::string>{"?"};
  _check(layer && home_words.empty(), "בבית: כל כפתור עם מילה " + names_text(home_words));

  shell()->_show_login();
  co_await _frames(1);
  Login* login = shell() ? shell()->login() : nullptr;
  const std::vector<std::string> login_words = login ? _wordless(*login) : std::vector<std::string>{"?"};
  _check(login && login_words.empty(), "במסך הכניסה: כל כפתור עם מילה " + names_text(login_words));
  // The login screen was opened only for its words. It is freed here, and a frame passes so that
  // the deletion is done before the next step.
  if (login) login->queue_free();
  co_await _frames(1);

  Packs* packs = shell() ? shell()->packs() : nullptr;
  if (packs) co_await packs->refresh();
  // Fetched again because the refresh is a wait, during which the shell may have replaced or
  // dropped the object.
  packs = shell() ? shell()->packs() : nullptr;
  _check(packs && !packs->games().empty(), "אורח רואה משחקים (ההורדה פתוחה לכולם)");
}

// Follows a new device through its sign-in: wrong password, request for approval, pending,
// approved, then logout. It ends on a fresh guest, with no account signed in, which is where
// _codes() begins.
qv::Task<> Selftest::_sign_in_and_out() {
  Session* session = shell() ? shell()->session() : nullptr;
  if (!session) co_return;
  const std::string name(fx::FIRST_KID.name);
  std::string bad_password = "0000";
  qv::Json wrong = co_await session->login(name, bad_password, Remember::Yes);
  _check(wrong.value("kind", "") == "wrong" && !session->logged_in(), "סיסמה שגויה נדחית");
  std::string password(fx::FIRST_KID.password);
  qv::Json asked = co_await session->login(name, password, Remember::Yes);
  const std::string rid = asked.value("rid", "");
  const std::string ck = asked.value("ck", "");
  _check(asked.value("kind", "") == "approve" && rid.size() == fx::REQUEST_ID_LENGTH,
         "מכשיר חדש מבקש אישור הורה");
  // The number of polls matters: the first is expected to answer "pending" and the second "ok". An
  // extra poll before either would shift the answers.
  qv::Json pending = co_await session->poll(rid, ck, name, Remember::Yes);
  _check(pending.value("kind", "") == "pending", "עוד לא אושר");
  qv::Json granted = co_await session->poll(rid, ck, name, Remember::Yes);
  _check(granted.value("kind", "") == "ok" && session->logged_in() && session->player_name() == name,
         "אחרי האישור נכנסים");
  _check(!session->has_guest() && session->gpid() != _guest_id,
         "אורח: אחרי כניסה לחשבון האורח מתמזג ונעלם מהמכשיר");
  _check(session->has_dist(), "מכשיר: אחרי כניסה שהשרת אישר להורדה נשמר אישור");
  _check(_saved_tok().size() == fx::TOKEN_LENGTH, "האסימון נשמר במכשיר");
  co_await session->verify();
  _check(session->logged_in() && session->gombi(), "האסימון תקף מול השרת (ו-gombi מגיע ממנו)");
  // No wait stands between logout() and the next two checks, so clearing the saved token and
  // closing the hub must both be done by the time it returns. Only the new guest comes later,
  // hence the wait below.
  session->logout();
  _check(!session->logged_in() && _saved_tok().empty(), "יציאה מהחשבון מוחקת את האסימון");
  const Hub* hub = shell() ? shell()->hub() : nullptr;
  _check(hub && hub->status() == HubStatus::Closed, "יציאה מהחשבון מנתקת את ה-Hub");
  auto has_guest = [this] { return shell() && shell()->session()->has_guest(); };
  co_await _until(has_guest, 8);
  _check(session->has_guest() && !session->logged_in() && session->has_dist(),
         "אורח: אחרי התנתקות נוצר אורח חדש, ואישור ההורדה של המכשיר נשאר");
  const Home* home = shell() ? shell()->home() : nullptr;
  _check(home && home->tiles() && home->tiles()->find_child("Tile_lava", qv::Recursive::No),
         "אורח: אריח הלבה בבית");
}

// Covers the two ways in by code: the parents' code, which answers an approval request, and the
// website code, which needs no name or password. The account of the website code stays signed in
// at the end.
qv::Task<> Selftest::_codes() {
  Session* session = shell() ? shell()->session() : nullptr;
  if (!session) co_return;
  const std::string name(fx::THIRD_KID.name);
  const std::string password(fx::THIRD_KID.password);
  qv::Json asked = co_await session->login(name, password, Remember::No);
  _check(asked.value("kind", "") == "approve", name + " גם מבקש אישור");
  std::string rid = asked.value("rid", "");
  std::string ck = asked.value("ck", "");
  std::string bad_code = "000000";
  qv::Json wrong = co_await session->submit_code(rid, ck, bad_code, name, Remember::No);
  _check(wrong.value("kind", "") == "wrong" && !session->logged_in(), "קוד שגוי לא מכניס");
  // A second login fetches a new rid and ck, so the right code is tried on a fresh request and not
  // on the one that already had a wrong code.
  qv::Json again = co_await session->login(name, password, Remember::No);
  rid = again.value("rid", "");
  ck = again.value("ck", "");
  std::string parents_code(fx::PARENTS_CODE);
  qv::Json in = co_await session->submit_code(rid, ck, parents_code, name, Remember::No);
  _check(in.value("kind", "") == "ok" && session->logged_in(), "קוד מההורים מכניס");
  session->logout();
  // The guest identity that the logout asks for is made first, so the next sign-in merges it.
  auto guest_made = [this] { return shell() && shell()->session()->has_guest(); };
  co_await _until(guest_made, 8);
  std::string unknown_code(fx::UNKNOWN_WEBSITE_CODE);
  qv::Json unknown = co_await session->redeem_code(unknown_code);
  _check(unknown.value("kind", "") == "wrong" && !session->logged_in(), "קוד שגוי מהאתר נדחה");
  std::string typed(fx::WEBSITE_CODE_AS_TYPED);
  qv::Json web = co_await session->redeem_code(typed);
  _check(web.value("kind", "") == "ok" && session->logged_in() && session->player_name().empty(),
         "קוד מהאתר מכניס (אותיות קטנות, רווחים ומקף נוקים)");
  qv::Json record = co_await _record();
  // The conditional yields a temporary copy, which the const reference keeps alive to the end of
  // the function. A missing key gives null, and is_array() then fails the check without touching
  // back().
  const qv::Json& redeem = record.contains("redeem") ? record["redeem"] : qv::Json();
  _check(redeem.is_array() && !redeem.empty() && redeem.back() == fx::WEBSITE_CODE, "הקוד נשלח מנוקה");
}

// Waits for the website account's roster of 5 members, runs the avatar checks on that hub, then
// compares the join message and the friends counts. The avatar checks contain waits, so shell, hub
// and session are tested again after them.
qv::Task<> Selftest::_website_hub() {
  auto roster = [this] {
    const Hub* hub = shell() ? shell()->hub() : nullptr;
    return hub && hub->status() == HubStatus::Online && hub->members().size() == 5;
  };
  const bool online = co_await _until(roster);
  _check(online, "ה-Hub מחובר ומקבל roster");
  co_await _avatar_checks();
  Shell* s = shell();
  if (!s || !s->hub() || !s->session()) co_return;
  qv::Json record = co_await _record();
  const qv::Json joins = record.value("joins", qv::Json::array());
  // Earlier identities may have joined too, so the last join is the one that belongs to this
  // account. The empty object for a missing list lets value() return its defaults, which fail the
  // check.
  const qv::Json last = joins.is_array() && !joins.empty() ? joins.back() : qv::Json::object();
  const std::string pid = shell() ? shell()->session()->pid() : "";
  _check(last.value("keep", 0) == 1 && last.value("app", 0) == 1 && last.value("hasTok", false) &&
             last.value("id", "") == pid,
         "ה-join נושא app:1, keep:1 ואת האסימון");
  _check(record.value("wsOrigin", "") == Config::ORIGIN, "ה-WebSocket שולח Origin של האתר");
  Hub* hub = shell() ? shell()->hub() : nullptr;
  if (!hub) co_return;
  // One friend online and an online_count() of 2 are expected together, so the two tallies are not
  // interchangeable.
  _check(hub->friends().size() == 2 && hub->friends_online().size() == 1 && hub->online_count() == 2,
         "חברים: 2, מחוברים מהם: 1");
  const qv::ui::Label* line = shell()->home() ? shell()->home()->friends_line() : nullptr;
  _check(line && line->text() == "חברים מחוברים: 1", "הבית מראה כמה חברים מחוברים");
  // Waits for the "un" key in the friends data as well as for the visible badge, so the count
  // checked below rests on data that has arrived.
  auto badge_shown = [this] {
    const Shell* sh = shell();
    const qv::ui::Control* badge = sh && sh->home() ? sh->home()->friends_badge() : nullptr;
    return sh && sh->hub() && sh->hub()->friends_info().contains("un") && badge && badge->is_visible();
  };
  const bool shown = co_await _until(badge_shown);
  _check(shown, "הבית: מונה אדום על 'חברים' (בקשה אחת ודחייה אחת)");
  const Hub* h = shell() ? shell()->hub() : nullptr;
  _check(h && h->social_badge() == 3, "המונה האדום מראה 3 (בקשת חברות, דחייה ובקשת הצטרפות לקבוצה)");
}

}  // namespace qavrin
