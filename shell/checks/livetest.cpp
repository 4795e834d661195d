/*
 * Walks one signed-in hub connection through friends, groups, clan, joining and blocking, and
 * judges each answer of the server. _run signs in, hooks up the reply handlers, passes the gates
 * and then awaits the step coroutines in a fixed order, since later ones build on what earlier
 * ones leave behind, such as the friendship with B and _own_group. Handlers only store replies in
 * fields; _until polls those fields or the hub's records, and the _check after it tests the
 * condition again, which is how a timeout shows up. The shell may be gone after a wait, so the Hub
 * pointer is fetched again before it is used.
 */
#include "shell/checks/livetest.h"

#include <algorithm>
#include <utility>

#include "engine/core/script_registry.h"
#include "engine/io/json_util.h"
#include "shell/checks/live_token.h"
#include "shell/clan_bar.h"
#include "shell/hub.h"
#include "shell/node_names.h"
#include "shell/session.h"
#include "shell/shell.h"

namespace qavrin {
namespace {

using qv::Json;
using qv::io::get_path;
using qv::io::to_int;
using qv::io::to_text;

// The first member record with that id, or an empty object.
Json member_of(const Hub& hub, const std::string& id) {
  for (const Json& m : hub.members())
    if (m.is_object() && to_text(get_path(m, "id")) == id) return m;
  return Json::object();
}

bool is_friend(const Hub& hub, const std::string& id) {
  // An unknown id yields the empty record, so someone who dropped out of the list counts as not a
  // friend.
  return get_path(member_of(hub, id), "friend") == true;
}

// A value that is not an array holds nothing, and elements that are not strings are passed over,
// so a number 7 does not match the id "7".
bool holds(const Json& list, const std::string& id) {
  if (!list.is_array()) return false;
  return std::any_of(list.begin(), list.end(), [&](const Json& v) { return v.is_string() && v == id; });
}

// The group record of that code, or null.
Json group_of(const Hub& hub, const std::string& code) {
  // Callers tell found from missing with is_object(), which is false for the null returned at the
  // end.
  for (const Json& g : hub.groups())
    if (g.is_object() && to_text(get_path(g, "code")) == code) return g;
  return nullptr;
}

// Joins the field names, not their values, for the text of a check: a record with the fields r and
// t gives "r,t", and anything but an object gives an empty text.
std::string keys_of(const Json& entry) {
  std::string keys;
  if (!entry.is_object()) return keys;
  for (const auto& [key, value] : entry.items()) {
    if (!keys.empty()) keys += ",";
    keys += key;
  }
  return keys;
}

// Tests that the id is a key of "nm"; the name stored under it is not looked at.
bool has_name_for(const Hub& hub, const std::string& id) {
  const Json& names = get_path(hub.friends_info(), "nm");
  return names.is_object() && names.contains(id);
}

}  // namespace

// Must run before hub->start(), so that no reply comes before its handler. _found is an optional
// because an empty result list is a real answer and has to differ from no answer yet.
void Livetest::_connect(Hub* hub) {
  hub->friend_found.connect(*this, [this](Json results, std::string) { _found = std::move(results); });
  hub->friend_request_sent.connect(*this, [this] { ++_requests_sent; });
  hub->friend_code_received.connect(*this, [this](std::string code) { _code = std::move(code); });
}

qv::Task<> Livetest::_run() {
  Shell* sh = shell();
  Hub* hub = sh ? sh->hub() : nullptr;
  Session* session = sh ? sh->session() : nullptr;
  if (!hub || !session) {
    _check(false, "אין Hub או Session במעטפת");
    {
      co_await _end();
      co_return;
    }
  }
  _a = _arg("--pid=");
  _b = _arg("--bpid=");
  _c = _arg("--cpid=");
  std::string why;
  std::string tok = live_token(&why);
  // The note carries the token's length and the reason, not the token itself.
  _note("אסימון: " + std::to_string(tok.size()) + " תווים" + (why.empty() ? "" : " (" + why + ")"));
  // The account has to be in the session before the hub starts, because the join uses it. An empty
  // token does not end the run here; the join gate below does the judging.
  session->use_account_in_memory(_a, std::move(tok), "unicorn");
  _connect(hub);
  hub->start();

  // Being online is not enough: me_ok() must hold too. The condition asks for shell() on each poll
  // because the wait spans many frames.
  co_await _until(
      [this] { return shell() && shell()->hub()->status() == HubStatus::Online && shell()->hub()->me_ok(); },
      15.0);
  hub = shell() ? shell()->hub() : nullptr;
  // First gate: nothing below can work without a joined hub, so the run ends here instead of
  // waiting out each later step.
  if (!_check(hub && hub->status() == HubStatus::Online && hub->me_ok(),
              "A מחובר ל-Hub האמיתי (join עם אסימון)")) {
    co_await _end();
    co_return;
  }

  hub->friends_sync();
  co_await _until([this] { return shell() && !shell()->hub()->friends_info().empty(); }, 8.0);
  if (!(hub = shell() ? shell()->hub() : nullptr)) {
    co_await _end();
    co_return;
  }
  _check(!hub->friends_info().empty(), "fni הגיע: " + to_text(get_path(hub->friends_info(), "un")));

  hub->request_code();
  // _code starts empty and is filled by the handler from _connect, so any text in it is the answer
  // to this request.
  co_await _until([this] { return !_code.empty(); }, 8.0);
  _check(!_code.empty(), "הקוד הסודי שלי הגיע");
  // Passes A's own friend code out of the app in a marker line.
  _note("mycode=" + _code);

  if (!(hub = shell() ? shell()->hub() : nullptr)) {
    co_await _end();
    co_return;
  }
  hub->find_friend("000000");
  co_await _until([this] { return _found.has_value(); }, 8.0);
  // Three things are asked for: an answer came, it is a list, and the list is empty. A timeout
  // leaves _found without a value and fails.
  _check(_found && _found->is_array() && _found->empty(), "קוד לא קיים: תוצאה ריקה");

  // Without the reset the next wait would end at once on the empty list of the search before, and
  // the check for one match would fail.
  _found.reset();
  if (!(hub = shell() ? shell()->hub() : nullptr)) {
    co_await _end();
    co_return;
  }
  hub->find_friend(_arg("--bcode="));
  co_await _until([this] { return _found.has_value(); }, 8.0);
  _check(_found && _found->is_array() && _found->size() == 1, "חיפוש בקוד של B מצא התאמה אחת");
  // Second gate, on any check that has failed so far. It also guards _friends_steps, which reads
  // element 0 of _found and so needs the single match just checked.
  if (!failure().empty()) {
    co_await _end();
    co_return;
  }

  if (!(hub = shell() ? shell()->hub() : nullptr)) {
    co_await _end();
    co_return;
  }
  // The order matters: friends come first, the group steps leave _own_group for the join steps to
  // skip and delete, and blocking comes last because it ends the friendship with B.
  co_await _friends_steps(hub);
  if (!(hub = shell() ? shell()->hub() : nullptr)) {
    co_await _end();
    co_return;
  }
  co_await _group_steps(hub);
  if (!(hub = shell() ? shell()->hub() : nullptr)) {
    co_await _end();
    co_return;
  }
  co_await _clan_steps(hub);
  if (!(hub = shell() ? shell()->hub() : nullptr)) {
    co_await _end();
    co_return;
  }
  co_await _join_steps(hub);
  if (!(hub = shell() ? shell()->hub() : nullptr)) {
    co_await _end();
    co_return;
  }
  co_await _block_steps(hub);
  if ((hub = shell() ? shell()->hub() : nullptr)) hub->stop();
  co_await _end();
}

// Needs _found to hold at least one entry, which the gate in _run ensures. It leaves B as a friend
// and C removed again.
qv::Task<> Livetest::_friends_steps(Hub* hub) {
  // Copied out of _found, so a later search reply cannot change it under the steps below.
  const Json entry = _found->at(0);
  _check(entry.is_object() && !entry.contains("id") && !entry.contains("pid"),
         "התוצאה לא חושפת מזהה (מקבלים r בלבד): " + keys_of(entry));
  // The request names B by the entry's "r", the handle that a search result gives in place of an
  // id.
  hub->invite_friend(to_text(get_path(entry, "r")), 3);
  co_await _until([this] { return _requests_sent > 0; }, 8.0);
  _check(_requests_sent > 0, "fcsent: הבקשה נשלחה");
  _note("sent-to-B");
  if (!(hub = shell() ? shell()->hub() : nullptr)) co_return;
  const Json b = member_of(*hub, _b);
  // B may accept before this line runs, so a finished friendship is as good as an outgoing
  // request.
  _check(to_int(get_path(b, "fr")) == 1 || get_path(b, "friend") == true,
         "B מופיע כבקשה יוצאת (fr=1) או כבר חבר");
  // This wait depends on B's side answering, so it gets 20 s rather than the 8 s given to plain
  // server replies.
  co_await _until([this] { return shell() && is_friend(*shell()->hub(), _b); }, 20.0);
  if (!(hub = shell() ? shell()->hub() : nullptr)) co_return;
  _check(is_friend(*hub, _b), "אחרי שB אישר: B חבר באישור הדדי");

  _note("ready-for-C");
  co_await _until([this] { return shell() && to_int(get_path(member_of(*shell()->hub(), _c), "fr")) == 2; },
                  25.0);
  if (!(hub = shell() ? shell()->hub() : nullptr)) co_return;
  _check(to_int(get_path(member_of(*hub, _c), "fr")) == 2, "בקשה נכנסת מ-C מופיעה ברשימה (fr=2)");
  // The request record alone does not prove that the name is here; another sync asks for the
  // friends info that has_name_for reads.
  hub->friends_sync();
  co_await _until([this] { return shell() && has_name_for(*shell()->hub(), _c); }, 8.0);
  if (!(hub = shell() ? shell()->hub() : nullptr)) co_return;
  _check(has_name_for(*hub, _c), "השם של C מוצג בבקשה הממתינה (חריג מאושר reqShowsName)");
  hub->answer_friend_request(_c, Answer::Yes);
  co_await _until([this] { return shell() && is_friend(*shell()->hub(), _c); }, 10.0);
  if (!(hub = shell() ? shell()->hub() : nullptr)) co_return;
  _check(is_friend(*hub, _c), "A אישר: C חבר");
  hub->remove_friend(_c);
  // shell() is tested first so that a vanished shell does not count as a successful removal.
  co_await _until([this] { return shell() && !is_friend(*shell()->hub(), _c); }, 10.0);
  if (!(hub = shell() ? shell()->hub() : nullptr)) co_return;
  _check(!is_friend(*hub, _c), "הסרת חבר עובדת");
}

// Creates A's group, lets C in by request and B by invitation. Both must be members at the end,
// and the group stays alive for _join_steps.
qv::Task<> Livetest::_group_steps(Hub* hub) {
  // The handler stays connected after this coroutine ends; _join_steps reads the same _op for its
  // own request.
  hub->group_ok.connect(*this, [this](std::string op, std::string code) {
    _op = std::move(op);
    _op_code = std::move(code);
  });
  hub->group_create(2);
  co_await _until([this] { return _op == "create" && !_op_code.empty(); });
  _check(_op == "create" && !_op_code.empty(), "gok create: הקבוצה נוצרה");
  // Kept in its own field because _op_code is overwritten by the next group reply.
  _own_group = _op_code;
  // The reply to the creation and the group list are separate, so the code being known does not
  // mean the record has arrived.
  co_await _until([this] { return shell() && group_of(*shell()->hub(), _own_group).is_object(); });
  if (!(hub = shell() ? shell()->hub() : nullptr)) co_return;
  const Json group = group_of(*hub, _own_group);
  _check(group.is_object(), "הקבוצה מגיעה ב-roster");
  const std::string jcode = to_text(get_path(group, "jcode"));
  _check(jcode.size() == 5 && to_text(get_path(group, "admin")) == _a,
         "אני המנהל, ויש לי קוד הצטרפות של 5 אותיות");

  _note("jcode=" + jcode);
  // Looks for a request from C with sentence 1. A request without "s" reads as -1 and so does not
  // match.
  const auto c_asks = [this] {
    if (!shell()) return false;
    for (const Json& r : shell()->hub()->group_requests())
      if (to_text(get_path(r, "id")) == _c && to_int(get_path(r, "s"), -1) == 1) return true;
    return false;
  };
  co_await _until(c_asks, 25.0);
  _check(c_asks(), "בקשת הצטרפות מ-C מופיעה אצל המנהל עם משפט (1)");
  if (!(hub = shell() ? shell()->hub() : nullptr)) co_return;
  hub->friends_sync();
  co_await _until([this] { return shell() && has_name_for(*shell()->hub(), _c); }, 8.0);
  if (!(hub = shell() ? shell()->hub() : nullptr)) co_return;
  _check(has_name_for(*hub, _c), "השם של המבקש מגיע למנהל");
  hub->group_answer(_own_group, _c, Answer::Yes);
  // Waits for the whole request list to be empty, not just for C's entry to go.
  co_await _until([this] { return shell() && shell()->hub()->group_requests().empty(); });
  if (!(hub = shell() ? shell()->hub() : nullptr)) co_return;
  _check(hub->group_requests().empty(), "אחרי אישור: הבקשה נעלמת");
  // Reads the member list afresh on each call, so one lambda serves both the wait and the check,
  // for C and then for B.
  const auto lists = [this](const std::string& id) {
    return shell() && holds(get_path(group_of(*shell()->hub(), _own_group), "members"), id);
  };
  co_await _until([&] { return lists(_c); });
  _check(lists(_c), "C חבר בקבוצה");

  _note("group-approved");
  if (!(hub = shell() ? shell()->hub() : nullptr)) co_return;
  hub->group_invite_sent.connect(*this, [this](Json) { ++_invites_sent; });
  hub->group_invite(_own_group, _b);
  co_await _until([this] { return _invites_sent > 0; }, 8.0);
  _check(_invites_sent > 0, "gis: ההזמנה לקבוצה נשלחה");
  // The sent invitation only proves that the server took it; B still has to accept, hence a second
  // wait on the member list.
  co_await _until([&] { return lists(_b); }, 15.0);
  _check(lists(_b), "B אישר את ההוספה (gia) ונכנס לקבוצה");
}

qv::Task<> Livetest::_clan_steps(Hub* hub) {
  hub->clan_invite(_b);
  // Looks for B in one list of the clan record: "inv" while the invitation is open, "ms" once B is
  // a member. The two waits below follow B from one to the other.
  const auto clan_has = [this](const char* field) {
    return shell() && shell()->hub()->in_clan() && holds(get_path(shell()->hub()->clan(), field), _b);
  };
  co_await _until([&] { return clan_has("inv"); }, 8.0);
  _check(clan_has("inv"), "cnv: B ממתין בקלאן שלי (cns עם inv)");
  co_await _until([&] { return clan_has("ms"); }, 15.0);
  _check(clan_has("ms"), "B אישר (cna): הוא חבר בקלאן");
  // The bar's dots are rebuilt on the clan record; give it a frame.
  co_await _frames();
  if (!shell()) co_return;
  ClanBar* bar = shell()->clan_bar();
  // The button is looked up by a name built from B's id, so finding it shows both that B is in the
  // bar and that A may remove B.
  const bool shown = bar && bar->is_visible() && bar->find_child(NodeNames::make("Kick_", _b)) != nullptr;
  _check(shown, "בבית: עיגול של B, ולמנהיג אפשר להסיר");
  if (!(hub = shell() ? shell()->hub() : nullptr)) co_return;
  hub->clan_kick(_b);
  co_await _until([&] { return !clan_has("ms"); }, 8.0);
  _check(!clan_has("ms"), "cnk: B הוסר מהקלאן");
  if (!(hub = shell() ? shell()->hub() : nullptr)) co_return;
  hub->clan_leave();
  co_await _until([this] { return shell() && !shell()->hub()->in_clan(); }, 8.0);
  _check(shell() && !shell()->hub()->in_clan(), "cnl: יצאתי מהקלאן, והקלאן נעלם");
}

// Relies on _own_group from _group_steps and on B still being a member of it. It joins and leaves
// B's group, then deletes A's.
qv::Task<> Livetest::_join_steps(Hub* hub) {
  hub->group_found.connect(*this, [this](Json results, std::string) { _group_result = std::move(results); });
  hub->group_find("ppppp");
  co_await _until([this] { return _group_result.has_value(); }, 8.0);
  _check(_group_result && _group_result->is_array() && _group_result->empty(),
         "קוד קבוצה שלא קיים: תוצאה ריקה");
  // As with _found, the old empty answer must go or the next wait would end on it at once.
  _group_result.reset();
  if (!(hub = shell() ? shell()->hub() : nullptr)) co_return;
  hub->group_find(_arg("--bgroup="));
  co_await _until([this] { return _group_result.has_value(); }, 8.0);
  const bool one = _group_result && _group_result->is_array() && _group_result->size() == 1;
  _check(one, "חיפוש בקוד ההצטרפות של B מצא קבוצה");
  // NOTE: with no entry there is nothing to ask into; the check of the entry fails and the asking is skipped,
  // so its own check fails in turn rather than reading past the end of the list.
  const Json entry =
      (_group_result && _group_result->is_array() && !_group_result->empty()) ? _group_result->at(0) : Json();
  _check(
      entry.is_object() && !entry.contains("admin") && !entry.contains("members") && !entry.contains("code"),
      "התוצאה: הסוג בלבד, בלי מנהל וחברים: " + keys_of(entry));
  // _op still holds the last reply of the group steps; cleared, "request" can only come from the
  // asking below.
  _op.clear();
  if (!(hub = shell() ? shell()->hub() : nullptr)) co_return;
  if (entry.is_object()) hub->group_ask(to_text(get_path(entry, "r")), 2);
  co_await _until([this] { return _op == "request"; }, 8.0);
  _check(_op == "request", "gok request: הבקשה נשלחה");
  // B is also a member of A's own group, so that one is skipped; what remains is a group that A
  // shares with B by having been let in. The result is empty while there is none.
  const auto b_group = [this] {
    std::string code;
    if (!shell()) return code;
    for (const Json& g : shell()->hub()->groups()) {
      const std::string c = to_text(get_path(g, "code"));
      if (c != _own_group && holds(get_path(g, "members"), _b)) code = c;
    }
    return code;
  };
  co_await _until([&] { return !b_group().empty(); }, 25.0);
  // Saved before leaving, since b_group() can no longer find the code once the group is off the
  // list.
  const std::string code = b_group();
  _check(!code.empty(), "אחרי שB אישר: אני חבר בקבוצה של B");
  if (!(hub = shell() ? shell()->hub() : nullptr)) co_return;
  if (!code.empty()) hub->group_leave(code);
  co_await _until([&] { return shell() && !group_of(*shell()->hub(), code).is_object(); });
  // The test for a code keeps a run that never got into B's group from passing as one that left
  // it.
  _check(!code.empty() && shell() && !group_of(*shell()->hub(), code).is_object(), "יציאה מהקבוצה עובדת");
  if (!(hub = shell() ? shell()->hub() : nullptr)) co_return;
  hub->group_delete(_own_group);
  co_await _until([this] { return shell() && !group_of(*shell()->hub(), _own_group).is_object(); });
  _check(shell() && !group_of(*shell()->hub(), _own_group).is_object(), "מנהל מוחק את הקבוצה שלו");
}

// Three stages in order: block, unblock, report. The unblocking in the middle makes the last check
// meaningful, as the mark seen there must then come from the report.
qv::Task<> Livetest::_block_steps(Hub* hub) {
  hub->report_ok.connect(*this, [this] { ++_reports; });
  const auto blocked = [this] { return shell() && get_path(member_of(*shell()->hub(), _b), "blk") == true; };
  hub->block(_b);
  // blocked() is false without a shell, so the second half is evaluated only when there is one.
  co_await _until([&] { return blocked() && !is_friend(*shell()->hub(), _b); });
  _check(blocked() && !is_friend(*shell()->hub(), _b), "חסימה: B לא חבר יותר ומסומן חסום");
  if (!(hub = shell() ? shell()->hub() : nullptr)) co_return;
  hub->unblock(_b);
  // Here the test is negated and would hold without a shell, so shell() has to be asked for
  // explicitly.
  co_await _until([&] { return shell() && !blocked(); });
  _check(shell() && !blocked(), "ביטול חסימה עובד");
  _check(shell() && !is_friend(*shell()->hub(), _b), "ביטול חסימה לא מחזיר חברות");
  if (!(hub = shell() ? shell()->hub() : nullptr)) co_return;
  hub->report(_b, 1);
  co_await _until([this] { return _reports > 0; });
  _check(_reports > 0, "rptok: הדיווח התקבל");
  co_await _until(blocked);
  _check(blocked(), "דיווח חוסם גם את הזוג");
}

}  // namespace qavrin
