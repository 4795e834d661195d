// The self-check's friends screen on the website-code account's hub: the list and its requests, the search
// and a friend request, a friend's dialog (private name, pin, report, blocking), the clan, the groups, and
// closing the screen.
#include <fmt/format.h>

#include <string>
#include <vector>

#include "engine/ui/label.h"
#include "engine/ui/line_edit.h"
#include "server/fixtures.h"
#include "shell/checks/selftest.h"
#include "shell/clan_bar.h"
#include "shell/friends/friends.h"
#include "shell/home.h"
#include "shell/hub.h"
#include "shell/invites.h"
#include "shell/net.h"
#include "shell/session.h"
#include "shell/shell.h"
#include "shell/social_words.h"

namespace qavrin {
namespace {

namespace fx = server::fixtures;

// Held as strings so that row names such as "Friend_" + F1 can be joined from them. F1 is renamed,
// pinned, reported, blocked and unblocked, and F2 serves as the friend who is offline.
const std::string F1(fx::FRIEND_ONE);
const std::string F2(fx::FRIEND_TWO);
const std::string REQUESTER(fx::REQUESTER);
const std::string INVITEE(fx::INVITEE);
// An admin of a group who is not the account.
const std::string OTHER_ADMIN = "aaaaaaaaaaaa";

// A node that is in the list and not on its way out.
bool listed(const qv::Node* root, const std::string& name) {
  // A node queued for deletion can still be found by name, so a plain lookup would report a
  // removed row as present until it is really freed.
  const qv::Node* node = root ? root->find_child(name) : nullptr;
  return node && !node->is_queued_for_deletion();
}

// rfind with position 0 only tests the start of the name: "PickGroup_x" has the prefix
// "PickGroup_", "MyPickGroup_x" does not. The node itself is tested before its children.
bool has_prefix(const qv::Node& node, const std::string& prefix) {
  if (node.name().rfind(prefix, 0) == 0 && !node.is_queued_for_deletion()) return true;
  for (const auto& child : node.children()) {
    if (has_prefix(*child, prefix)) return true;
  }
  return false;
}

// Searches depth first, parent before children, and counts the node itself. It serves where a
// button is known only by the part of the screen that holds it.
qv::ui::Button* first_button(qv::Node* node) {
  if (!node) return nullptr;
  if (auto* b = dynamic_cast<qv::ui::Button*>(node)) return b;
  for (const auto& child : node->children()) {
    if (qv::ui::Button* b = first_button(child.get())) return b;
  }
  return nullptr;
}

// The same walk as first_button(), for the text field of a friend's dialog, which is not looked up
// by name.
qv::ui::LineEdit* first_edit(qv::Node* node) {
  if (!node) return nullptr;
  if (auto* e = dynamic_cast<qv::ui::LineEdit*>(node)) return e;
  for (const auto& child : node->children()) {
    if (qv::ui::LineEdit* e = first_edit(child.get())) return e;
  }
  return nullptr;
}

// Appends to `out` without clearing it, in tree order, and compares the whole text. Callers pass a
// fresh list, and an empty result means that no such button is there.
void buttons_with_text(qv::Node* node, const std::string& text, std::vector<qv::ui::Button*>& out) {
  if (!node) return;
  if (auto* b = dynamic_cast<qv::ui::Button*>(node); b && b->text() == text) out.push_back(b);
  for (const auto& child : node->children())
    buttons_with_text(child.get(), text, out);
}

// A null node, or one that is no button, gives false, since dynamic_cast passes null through. A
// missing button therefore fails a check for an enabled one.
bool enabled(const qv::Node* node) {
  const auto* b = dynamic_cast<const qv::ui::Button*>(node);
  return b && !b->is_disabled();
}

// A missing node counts as not visible. A check that something is hidden must therefore test
// separately that it exists, as bar_hidden does in _clan_checks().
bool visible(const qv::Node* node) {
  const auto* c = dynamic_cast<const qv::ui::Control*>(node);
  return c && c->is_visible();
}

std::string text_of(const qv::Node* node) {
  if (const auto* l = dynamic_cast<const qv::ui::Label*>(node)) return l->text();
  if (const auto* b = dynamic_cast<const qv::ui::Button*>(node)) return b->text();
  return "";
}

// Keeps only the digits, so "12 34" becomes "1234". The bytes of Hebrew letters in UTF-8 lie
// outside '0' to '9' and drop out as well.
std::string digits_of(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c >= '0' && c <= '9') out += c;
  }
  return out;
}

}  // namespace

Friends* Selftest::_friends() const {
  return shell() ? shell()->friends_screen() : nullptr;
}

// Borrows the pointer from the screen's _overlay, which keeps the ownership. It is null with no
// dialog open and may change with any press or wait, so callers ask again each time and do not
// store it.
qv::Node* Selftest::_dialog() const {
  Friends* f = _friends();
  return f ? f->_overlay.get() : nullptr;
}

// With no dialog open the answer is false, so a dialog that failed to open cannot pass as one
// without wordless buttons.
bool Selftest::_dialog_words_ok() const {
  const qv::Node* d = _dialog();
  return d && _wordless(*d).empty();
}

// The steps build on each other. Approving the requester makes the friend that _group_checks()
// later expects in its list, and reporting F1 ends that friendship, which unblocking does not
// bring back. The clan and group checks need the friends screen still open, so it is closed only
// after them.
qv::Task<> Selftest::_friends_checks() {
  Shell* s = shell();
  if (!s || !s->home() || !s->hub()) co_return;
  _press(s->home()->friends_button());
  co_await _frames(2);
  Friends* f = _friends();
  std::vector<std::string> words = f ? _wordless(*f) : std::vector<std::string>{"?"};
  _check(f && words.empty(), "מסך החברים: כל כפתור עם מילה " + names_text(words));
  if (!f) co_return;
  // Waits for the list to fill from the hub's data. The result is not checked here: if rows are
  // still missing after the limit, the checks on named rows below fail.
  auto six_rows = [this] { return _friends() && _friends()->_list && _friends()->_list->child_count() >= 6; };
  co_await _until(six_rows, 2);
  f = _friends();
  if (!f || !f->_list) co_return;
  const std::string request_row = "Request_" + REQUESTER;
  const std::string sent_row = "Sent_" + INVITEE;
  const qv::Node* list = f->_list;
  _check(listed(list, "CodeRow") && listed(list, "Reject7") && listed(list, request_row) &&
             listed(list, sent_row),
         "הרשימה: קוד סודי, דחייה, בקשה שקיבלתי, בקשה ששלחתי");
  // A name may belong to a node nested inside a row, so this climbs to the direct child of the
  // list, where indexes can be compared. A missing name gives -1, and the comparison below then
  // fails whichever of the two rows is missing.
  auto index_of = [list](const std::string& name) {
    const qv::Node* n = list->find_child(name);
    while (n && n->parent() != list)
      n = n->parent();
    return n ? n->index() : -1;
  };
  _check(index_of(request_row) >= 0 && index_of(request_row) < index_of(sent_row),
         "בקשות שקיבלתי קודם לבקשות ששלחתי");
  _check(listed(list, "Friend_" + F1), "החבר מופיע (בשם שהשרת שלח)");
  std::string shot_list = "friends-list";
  _shot(shot_list);

  std::vector<qv::ui::Button*> ok;
  // The button is found by its text within the one row, because other rows may hold a button with
  // the same word.
  buttons_with_text(f->_list->find_child("Reject7"), "אישור", ok);
  _press(ok.empty() ? nullptr : ok.front(), "אישור");
  auto reject_gone = [this] {
    return _friends() && _friends()->_list && !listed(_friends()->_list, "Reject7");
  };
  const bool gone = co_await _until(reject_gone);
  _check(gone, "אישור על דחייה מעלים את השורה");

  f = _friends();
  if (!f) co_return;
  // Opens the dialog directly with the request's sender and phrase, without going through the row
  // in the list.
  f->_open_request({{"id", REQUESTER}, {"fi", fx::REQUESTER_PHRASE}});
  co_await _frames(1);
  _check(_find(_dialog(), "Approve") && _find(_dialog(), "Decline"), "מסך הבקשה: אשר ודחה");
  _check(_dialog_words_ok(), "במסך הבקשה: כל כפתור עם מילה (✕ בלי מילה)");
  _press(_dialog(), "Approve");
  // The press only starts the sending. The pause gives the message time to reach the server before
  // its record is read, and the same pattern returns after the other presses that send.
  co_await _pause(0.4);
  qv::Json record = co_await _record();
  _check(has_soc(record, "fra", {{"id", REQUESTER}}), "אשר שולח fra");
  auto requester_friend = [this] {
    return _friends() && _friends()->_list && listed(_friends()->_list, "Friend_" + REQUESTER);
  };
  const bool befriended = co_await _until(requester_friend);
  _check(befriended, "אחרי אישור: החבר ברשימת החברים");

  // Search and a friend request.
  f = _friends();
  if (!f) co_return;
  f->_open_add();
  co_await _frames(1);
  const std::string third(fx::THIRD_KID.name);
  // A Hebrew letter takes two bytes in UTF-8, so 6 bytes end exactly after the third letter; an
  // odd length would cut one in half.
  const std::string partial = third.substr(0, 6);  // three Hebrew letters
  if (auto* input = _find<qv::ui::LineEdit>(_dialog(), "SearchInput")) input->set_text(partial);
  _press(_dialog(), "SearchGo");
  auto not_found = [this] { return text_of(_find(_dialog(), "SearchMsg")) == "לא נמצא"; };
  const bool none = co_await _until(not_found);
  _check(none, "חיפוש חלקי לא מוצא (התאמה מלאה בלבד)");
  if (auto* input = _find<qv::ui::LineEdit>(_dialog(), "SearchInput")) input->set_text(third);
  _press(_dialog(), "SearchGo");
  // The earlier partial search left no "Result" node, so its appearance belongs to the full name.
  auto found = [this] { return _find(_dialog(), "Result") != nullptr; };
  const bool result = co_await _until(found);
  _check(result, "חיפוש בשם מלא מוצא תוצאה");
  _check(_dialog_words_ok(), "בחיפוש: כל כפתור עם מילה");
  std::string shot_search = "friends-search";
  _shot(shot_search);
  // The result's button is taken by its place inside "Result", as its first button.
  _press(first_button(_find(_dialog(), "Result")), "Result");
  co_await _frames(1);
  // The phrases are numbered from 0, so Phrase7 present and Phrase8 absent means 8 phrases. The
  // reasons, group kinds and symbols below are counted in the same way.
  _check(_find(_dialog(), "Phrase7") && !_find(_dialog(), "Phrase8"), "8 משפטים מוכנים בלבד, בלי טקסט חופשי");
  _press(_dialog(), "Phrase3");
  co_await _pause(0.4);
  record = co_await _record();
  // Phrase3 must arrive as index 3, together with the reference that belongs to the search result.
  _check(has_soc(record, "fnq", {{"s", 3}, {"r", fx::FRIEND_SEARCH_REF}}),
         "ההזמנה נשלחה עם אינדקס המשפט (3) ובלי טקסט חופשי");
  _check(_find(_dialog(), "SentOk") != nullptr, "מסך 'ההזמנה נשלחה' עם אישור");
  _press(_dialog(), "SentOk");

  // A friend's dialog.
  const std::string nickname = "דני";
  f = _friends();
  if (!f) co_return;
  f->_open_friend({{"id", F1}});
  co_await _frames(1);
  if (qv::ui::LineEdit* edit = first_edit(_dialog())) edit->set_text(nickname);
  _press(_dialog(), "SaveName");
  co_await _pause(0.4);
  // Both the row and the stored name must be right. The empty fallback given to _name_of() cannot
  // equal the nickname, so only a saved name passes.
  auto named = [this, nickname] {
    Friends* fr = _friends();
    return fr && fr->_list && listed(fr->_list, "Friend_" + F1) && fr->_name_of(F1, "") == nickname;
  };
  const bool renamed = co_await _until(named);
  _check(renamed, "שם פרטי נשמר ומוצג");
  f = _friends();
  if (!f) co_return;
  // Opened again for each action, so that the dialog is there whatever the previous press did to
  // it.
  f->_open_friend({{"id", F1}});
  co_await _frames(1);
  _press(_dialog(), "PinBtn");
  co_await _pause(0.4);
  auto pinned = [this] { return _friends() && _friends()->_pinned("f", F1); };
  const bool pin = co_await _until(pinned);
  _check(pin, "נעיצה נשמרת");
  f = _friends();
  if (!f) co_return;
  f->_open_friend({{"id", F1}});
  co_await _frames(1);
  std::string shot_dialog = "friend-dialog";
  co_await _shot(shot_dialog);
  _check(_find(_dialog(), "BlockBtn") && _find(_dialog(), "ReportBtn") && _dialog_words_ok(),
         "במסך חבר: 'לחסום' ו'לדווח', עם מילים");
  _press(_dialog(), "ReportBtn");
  co_await _frames(1);
  _check(_find(_dialog(), "Reason5") && !_find(_dialog(), "Reason6") && _dialog_words_ok(),
         "דיווח: 6 סיבות מוכנות בלבד, בלי טקסט חופשי");
  // Choosing a reason must not send anything yet: the dialog asks once more, and only ConfirmYes
  // leads to the message that the record check looks for.
  _press(_dialog(), "Reason1");
  co_await _frames(1);
  _check(_find(_dialog(), "ConfirmYes") != nullptr, "דיווח: 'בטוחים?' לפני השליחה");
  _press(_dialog(), "ConfirmYes");
  co_await _pause(0.4);
  record = co_await _record();
  _check(has_soc(record, "rpt", {{"id", F1}, {"r", 1}}), "הדיווח נשלח עם אינדקס הסיבה (1)");
  auto report_ok = [this] { return _find(_dialog(), "ReportOk") != nullptr; };
  const bool reported = co_await _until(report_ok);
  _check(reported, "מסך 'הדיווח נשלח'");
  // The assignment inside the condition fetches the screen again after the waits and skips the
  // step if it is gone. The same form is used from here on.
  if ((f = _friends())) f->_close_overlay();
  // Waits for both effects of the report: the friend's row has gone and the row for blocked
  // players has come. Either one alone could be a half-updated list.
  auto blocked_row = [this] {
    Friends* fr = _friends();
    return fr && fr->_list && !listed(fr->_list, "Friend_" + F1) && listed(fr->_list, "BlockedRow");
  };
  const bool blocked = co_await _until(blocked_row);
  _check(blocked, "אחרי דיווח הזוג נחסם: החבר נעלם ו'החסומים שלי' מופיע");
  if ((f = _friends())) f->_open_blocked();
  co_await _frames(1);
  _check(_find(_dialog(), "Blocked_" + F1) && _dialog_words_ok(), "החסומים שלי: דמות עם 'לבטל חסימה'");
  std::vector<qv::ui::Button*> unblock;
  buttons_with_text(_dialog(), "לבטל חסימה", unblock);
  // With no such button found nothing is pressed, and the "ublk" check below reports the failure.
  for (qv::ui::Button* b : unblock)
    b->pressed.emit();
  co_await _pause(0.4);
  record = co_await _record();
  _check(has_soc(record, "ublk", {{"id", F1}}), "ביטול חסימה שולח ublk");
  auto no_blocked = [this] {
    return _friends() && _friends()->_list && !listed(_friends()->_list, "BlockedRow");
  };
  const bool unblocked = co_await _until(no_blocked);
  _check(unblocked, "אחרי ביטול: אין שורת חסומים (וחברות לא חוזרת)");

  co_await _clan_checks();
  co_await _group_checks();

  // Emits the signal by which the screen asks to be closed; a frame later the shell must have let
  // go of it.
  if ((f = _friends())) f->closed.emit();
  co_await _frames(1);
  _check(shell() && !shell()->friends_screen(), "סגירת המסך");
}

// Plays both sides of a clan. First the account leads: it invites F1, removes F1 and leaves. Then
// it is invited by another leader, accepts and leaves again, so the group checks do not begin
// inside a clan.
qv::Task<> Selftest::_clan_checks() {
  Friends* f = _friends();
  if (!f) co_return;
  // "on" is given by hand, so the dialog sees a friend who is online whatever the list says; after
  // the report F1 is no longer in it. F2 is opened below with "on" false for the opposite case.
  f->_open_friend({{"id", F1}, {"on", true}});
  co_await _frames(1);
  _check(enabled(_find(_dialog(), "ClanInvite")) && _dialog_words_ok(),
         "במסך חבר מחובר: 'להזמין לקלאן' פתוח, עם מילה");
  _press(_dialog(), "ClanInvite");
  co_await _pause(0.5);
  qv::Json record = co_await _record();
  _check(has_soc(record, "cnv", {{"id", F1}}), "הזמנה לקלאן נשלחת (cnv)");
  if ((f = _friends())) f->_close_overlay();
  auto clan_bar = [this] { return shell() ? shell()->clan_bar() : nullptr; };
  // The same player appears under two names in turn: "Wait_" while the invitation is open and
  // "Kick_" once joined, when the leader can remove the player.
  auto waiting = [clan_bar] { return visible(clan_bar()) && clan_bar()->find_child("Wait_" + F1); };
  const bool invited = co_await _until(waiting);
  _check(invited, "בבית: הקלאן מופיע, והמוזמן כעיגול דהוי");
  const std::vector<std::string> words = clan_bar() ? _wordless(*clan_bar()) : std::vector<std::string>{"?"};
  _check(clan_bar() && words.empty(), "בקלאן: כל כפתור עם מילה");
  Net* net = shell() ? shell()->net() : nullptr;
  if (!net) co_return;
  std::string get = "GET";
  // The test server's route lets F1 join without a second app running.
  std::string join = "/__clan_join?id=" + F1;
  co_await net->call_json(join, qv::Json::object(), get);
  auto kick_shown = [clan_bar] { return clan_bar() && clan_bar()->find_child("Kick_" + F1); };
  const bool joined = co_await _until(kick_shown);
  _check(joined, "המוזמן הצטרף: עיגול רגיל, ולמנהיג ניתן להסיר אותו");
  // Hides the friends screen so that the picture shows the home with the clan bar, and shows it
  // again afterwards because later steps still use it.
  if ((f = _friends())) f->set_visible(false);
  std::string shot_clan = "clan-home";
  co_await _shot(shot_clan);
  if ((f = _friends())) f->set_visible(true);
  _press(clan_bar(), "Kick_" + F1);
  co_await _frames(1);
  // The question before a removal lives in the clan bar's own overlay, not in the dialog of the
  // friends screen, so _dialog() would not find it.
  _press(clan_bar() ? clan_bar()->_overlay() : nullptr, "KickYes");
  co_await _pause(0.4);
  record = co_await _record();
  _check(has_soc(record, "cnk", {{"id", F1}}), "הסרה מהקלאן שולחת cnk");
  if ((f = _friends())) f->_open_friend({{"id", F2}, {"on", false}});
  co_await _frames(1);
  const auto* invite = _find<qv::ui::Button>(_dialog(), "ClanInvite");
  _check(invite && invite->is_disabled(), "חבר שלא מחובר: 'להזמין לקלאן' נעול");
  if ((f = _friends())) f->_close_overlay();
  _press(clan_bar(), "ClanLeave");
  // The bar must exist and be hidden. Without the first test a missing bar would pass, since
  // visible() is false for null.
  auto bar_hidden = [clan_bar] { return clan_bar() && !visible(clan_bar()); };
  const bool left = co_await _until(bar_hidden);
  _check(left, "'לצאת מהקלאן' מעלים את הקלאן");

  const std::string leader(fx::CLAN_LEADER);
  net = shell() ? shell()->net() : nullptr;
  if (!net) co_return;
  std::string invite_route = "/__clan_invite?from=" + leader;
  co_await net->call_json(invite_route, qv::Json::object(), get);
  auto invites = [this] { return shell() ? shell()->invites() : nullptr; };
  auto card = [invites] { return invites() && invites()->find_child("ClanInvite"); };
  const bool came = co_await _until(card);
  _check(came, "הזמנה לקלאן מגיעה בכרטיס גדול");
  const std::vector<std::string> card_words =
      invites() ? _wordless(*invites()) : std::vector<std::string>{"?"};
  _check(invites() && card_words.empty(), "בהזמנה לקלאן: כל כפתור עם מילה");
  _press(invites(), "ClanYes");
  co_await _pause(0.4);
  record = co_await _record();
  _check(has_soc(record, "cna", {{"id", leader}, {"ok", true}}), "אישור שולח cna");
  // The bar, the leader's dot and the hub's own clan record must agree, so neither a drawn bar nor
  // updated data passes alone.
  auto with_leader = [this, clan_bar, leader] {
    return visible(clan_bar()) && clan_bar()->find_child("Dot_" + leader) && hub_lead_is(leader);
  };
  const bool in_clan = co_await _until(with_leader);
  _check(in_clan, "הצטרפתי: הקלאן מופיע עם המנהיג");
  _press(clan_bar(), "ClanLeave");
  co_await _frames(1);
}

// Goes through the groups in order: adding a friend, answering an invitation, the secret code,
// approving someone's request, making a group, finding one by its symbols, asking to join and
// leaving. It works on the friends screen that _friends_checks() opened and leaves it open.
qv::Task<> Selftest::_group_checks() {
  Friends* f = _friends();
  Hub* hub = shell() ? shell()->hub() : nullptr;
  if (!f || !hub) co_return;
  f->_open_friend({{"id", F1}, {"on", true}});
  co_await _frames(1);
  _check(enabled(_find(_dialog(), "AddToGroup")) && _dialog_words_ok(),
         "במסך חבר: 'להוסיף לקבוצה' פתוח (יש לי קבוצות), עם מילה");
  _press(_dialog(), "AddToGroup");
  co_await _frames(1);
  _check(_dialog() && has_prefix(*_dialog(), "PickGroup_") && _dialog_words_ok(),
         "בחירת קבוצה: שורה לכל קבוצה שלי");
  if ((f = _friends())) f->_pick_group_for(F1);
  co_await _frames(1);
  hub = shell() ? shell()->hub() : nullptr;
  if (!hub) co_return;
  const qv::Json& groups = hub->groups();
  // Takes the first group of the account. Without one the code stays empty, and the check below
  // requires it to be non-empty, so that case is reported as a failure.
  const std::string code = groups.is_array() && !groups.empty() ? groups[0].value("code", "") : "";
  // The invitation goes straight to the hub instead of through a row of the picker; the picker
  // itself was only opened and examined.
  hub->group_invite(code, F1);
  co_await _pause(0.4);
  qv::Json record = co_await _record();
  _check(!code.empty() && has_soc(record, "gin", {{"code", code}, {"id", F1}}),
         "הוספה לקבוצה שולחת gin עם הקבוצה והחבר");
  if ((f = _friends())) f->_close_overlay();
  // The admin given here is someone else, so the dialog opens in the form that an ordinary member
  // sees.
  if ((f = _friends())) f->_open_group({{"code", code}, {"kind", 2}, {"admin", OTHER_ADMIN}});
  co_await _frames(1);
  _check(_find(_dialog(), "AddFriendToGroup") && _dialog_words_ok(), "בקבוצה: 'להוסיף חבר לקבוצה', עם מילה");
  if ((f = _friends())) f->_pick_friend_for(code);
  co_await _frames(1);
  // The requester is expected because the request was approved earlier in _friends_checks(). F1
  // would not do, as the report ended that friendship.
  _check(_find(_dialog(), "PickFriend_" + REQUESTER) != nullptr, "בחירת חבר: החברים שלי ברשימה");
  if ((f = _friends())) f->_close_overlay();

  Net* net = shell() ? shell()->net() : nullptr;
  if (!net) co_return;
  std::string get = "GET";
  std::string route = "/__group_invite?from=" + std::string(fx::GROUP_INVITER);
  co_await net->call_json(route, qv::Json::object(), get);
  auto invites = [this] { return shell() ? shell()->invites() : nullptr; };
  auto card = [invites] { return invites() && invites()->find_child("GroupInvite"); };
  const bool came = co_await _until(card);
  _check(came, "הזמנה לקבוצה מגיעה בכרטיס גדול");
  const std::vector<std::string> words = invites() ? _wordless(*invites()) : std::vector<std::string>{"?"};
  _check(invites() && words.empty(), "בהזמנה לקבוצה: כל כפתור עם מילה");
  _press(invites(), "GroupYes");
  co_await _pause(0.4);
  record = co_await _record();
  _check(has_soc(record, "gia", {{"code", fx::INVITED_GROUP}, {"ok", true}}), "אישור שולח gia");
  // A card that is absent and one that is queued for deletion both count as gone, so the wait does
  // not depend on the frame in which it is freed.
  auto card_gone = [invites] {
    const qv::Node* c = invites() ? invites()->find_child("GroupInvite") : nullptr;
    return !c || c->is_queued_for_deletion();
  };
  const bool gone = co_await _until(card_gone);
  _check(gone, "אחרי התשובה ההזמנה נעלמת");

  if ((f = _friends())) f->_open_code();
  // Only the digits are compared, so spaces or other signs drawn between them make no difference.
  // The code comes from the server, hence the wait.
  auto code_shown = [this] { return digits_of(text_of(_find(_dialog(), "CodeLabel"))) == fx::FRIEND_CODE; };
  const bool secret = co_await _until(code_shown);
  _check(secret, "הקוד הסודי מגיע מהשרת");
  _check(_dialog_words_ok(), "בקוד הסודי: כל כפתור עם מילה");
  if ((f = _friends())) f->_close_overlay();

  f = _friends();
  if (!f) co_return;
  // Switches to the second tab, the groups. The list is rebuilt for it, so both the screen and its
  // list are fetched again before any row is looked up.
  _press(f->_tab_btns[1], "Tab1");
  co_await _frames(1);
  f = _friends();
  if (!f || !f->_list) co_return;
  // The row name joins the group and the asker, so requests to different groups or from different
  // players stay distinct.
  const std::string ask_row = "GroupReq_" + std::string(fx::OWN_GROUP) + "_" + std::string(fx::GROUP_ASKER);
  _check(listed(f->_list, "Group_" + std::string(fx::MEMBER_GROUP)),
         "הקבוצות שלי: הקבוצה מופיעה לפי הסוג (בלי שם גלוי)");
  const qv::Node* top = f->_list->child_count() > 0 ? f->_list->child(0) : nullptr;
  // The request may be the top child itself or sit inside it, so both are accepted as the first
  // row.
  const bool first_row = top && (top->name() == ask_row || top->find_child(ask_row));
  _check(first_row, "בקשת הצטרפות לקבוצה שאני מנהל מופיעה למעלה");
  _check(f->_float && f->_float->is_visible() && f->_float->text() == "להוסיף קבוצה",
         "בלשונית הקבוצות: כפתור 'להוסיף קבוצה'");
  std::string shot_groups = "groups-list";
  co_await _shot(shot_groups);

  if ((f = _friends()))
    f->_open_group_request(std::string(fx::OWN_GROUP), std::string(fx::GROUP_ASKER),
                           static_cast<social::IntroPhrase>(2));
  co_await _frames(1);
  _check(_dialog_words_ok(), "במסך בקשת ההצטרפות: כל כפתור עם מילה");
  _press(_dialog(), "Approve");
  co_await _pause(0.4);
  record = co_await _record();
  _check(has_soc(record, "gja", {{"code", fx::OWN_GROUP}, {"id", fx::GROUP_ASKER}}),
         "אשר שולח gja עם קוד הקבוצה והמבקש");
  // ask_row is captured by copy, so the predicate holds its own name while it is polled across
  // frames.
  auto ask_gone = [this, ask_row] {
    return _friends() && _friends()->_list && !listed(_friends()->_list, ask_row);
  };
  const bool approved = co_await _until(ask_gone);
  _check(approved, "אחרי האישור: הבקשה נעלמת מהרשימה");

  if ((f = _friends())) f->_open_group_add();
  co_await _frames(1);
  _check(_find(_dialog(), "NewGroup") && _find(_dialog(), "JoinGroup") && _dialog_words_ok(),
         "להוסיף קבוצה: חדשה או בקוד, עם מילים");
  _press(_dialog(), "NewGroup");
  co_await _frames(1);
  _check(_find(_dialog(), "Kind4") && !_find(_dialog(), "Kind5"), "5 סוגי קבוצה בלבד");
  _press(_dialog(), "Kind2");
  // "JoinCode" appears only once the server has made the group and its dialog is open, so the
  // check for the delete button after it has the right dialog.
  auto new_group = [this] { return _find(_dialog(), "JoinCode") != nullptr; };
  const bool made = co_await _until(new_group);
  _check(made, "קבוצה חדשה נפתחת אחרי היצירה, עם קוד ההצטרפות מצויר");
  _check(_find(_dialog(), "DeleteGroup") != nullptr, "למנהל: 'למחוק את הקבוצה'");
  if ((f = _friends())) f->_close_overlay();

  if ((f = _friends())) f->_open_group_join();
  co_await _frames(1);
  _check(_dialog_words_ok() && _find(_dialog(), "Sym15") && !_find(_dialog(), "Sym16"),
         "בורר הקוד: 16 סמלים, עם מילים");
  // Used at once, before any wait. After the symbols are pressed the button is looked up anew,
  // since the dialog may have been rebuilt.
  const auto* go = _find<qv::ui::Button>(_dialog(), "JoinGo");
  _check(go && go->is_disabled(), "חיפוש נעול עד שבוחרים 5 סמלים");
  std::string shot_join = "groups-join";
  co_await _shot(shot_join);
  // Presses 5 symbols, numbers 2 to 6. Counting letters from a as 0, they stand for c, d, e, f and
  // g, which is the code "cdefg" that the search must send.
  for (int i = 2; i <= 6; ++i)
    _press(_dialog(), fmt::format("Sym{}", i));
  _check(enabled(_find(_dialog(), "JoinGo")), "אחרי 5 סמלים אפשר לחפש");
  _press(_dialog(), "JoinGo");
  co_await _pause(0.4);
  record = co_await _record();
  _check(has_soc(record, "gfs", {{"q", fx::GROUP_SEARCH_CODE}}), "החיפוש נשלח כקוד באותיות ברשת (cdefg)");
  auto group_found = [this] { return _find(_dialog(), "GroupResult") != nullptr; };
  const bool found = co_await _until(group_found);
  _check(found, "נמצאה קבוצה: מוצג הסוג בלבד");

  // Opens the phrase picker directly with the reference of the found group. RequestKind::GroupJoin
  // makes the choice go out as "gfq", where the friend request above went out as "fnq".
  if ((f = _friends())) f->_pick_phrase(std::string(fx::GROUP_SEARCH_REF), "", RequestKind::GroupJoin);
  co_await _frames(1);
  _press(_dialog(), "Phrase1");
  co_await _pause(0.4);
  record = co_await _record();
  _check(has_soc(record, "gfq", {{"s", 1}, {"r", fx::GROUP_SEARCH_REF}}),
         "בקשת ההצטרפות נשלחה עם אינדקס משפט (1) בלבד");
  _check(_find(_dialog(), "SentOk") != nullptr, "מסך 'הבקשה נשלחה'");
  if ((f = _friends())) f->_close_overlay();

  // Opened as a member under another admin, so the dialog offers LeaveGroup; the group made above
  // offered DeleteGroup to its own admin.
  if ((f = _friends())) f->_open_group({{"code", fx::MEMBER_GROUP}, {"kind", 2}, {"admin", OTHER_ADMIN}});
  co_await _frames(1);
  _press(_dialog(), "LeaveGroup");
  co_await _frames(1);
  _check(_find(_dialog(), "ConfirmYes") && _dialog_words_ok(), "יציאה מקבוצה: מסך 'בטוחים'");
  _press(_dialog(), "ConfirmYes");
  // Leaving is confirmed by the row going from the list, so the list on the screen, and not just
  // the sent message, has to follow.
  auto left = [this] {
    return _friends() && _friends()->_list &&
           !listed(_friends()->_list, "Group_" + std::string(fx::MEMBER_GROUP));
  };
  const bool out = co_await _until(left);
  _check(out, "אחרי היציאה הקבוצה נעלמת");
}

}  // namespace qavrin
