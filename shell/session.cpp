/*
 * Holds the device id, the current account, the saved accounts and the guest identity in memory,
 * loads them in ready() and rewrites the whole file whenever a lasting change is made. Requests
 * are coroutines: each copies the credentials it sends and compares them with the members after
 * the wait, since a sign-in or logout can happen in between. Guest creation is a loop of
 * ensure_guest(), a Guest child, _guest_finished() and, after a failure, a timer that leads back
 * to ensure_guest().
 */
#include "shell/session.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <system_error>

#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/io/config_file.h"
#include "engine/io/files.h"
#include "engine/io/json_util.h"
#include "engine/io/random.h"
#include "engine/io/user_data.h"
#include "engine/os/window_state.h"
#include "shell/guest.h"
#include "shell/net.h"
#include "shell/session_replies.h"
#include "shell/socket_url.h"

namespace qavrin {

namespace {

constexpr std::size_t DEVICE_ID_LENGTH = 32;
// Owner only: the file holds every remembered token.
constexpr mode_t FILE_MODE = 0600;

// Wall-clock time, because the value is stored in the file and compared after a restart, where a
// steady clock's count would mean nothing.
std::int64_t now_s() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string text_at(const qv::io::ConfigFile& file, std::string_view section, std::string_view key) {
  return qv::io::to_text(file.get_value(section, key), "");
}

// The keys must match those _read_file() looks up in each entry of the list.
qv::Json to_json(const SavedAccount& a) {
  return {{"pid", a.pid}, {"tok", a.tok}, {"name", a.name}, {"ch", a.ch}};
}

}  // namespace

Session::Session() : qv::Node("Session") {}

void Session::set_services(const Services& services) {
  _net = services.net;
}

Net* Session::net() const {
  return _net.get();
}

void Session::ready() {
  _load();
  qv::os::window_state().resumed.connect(*this, [this] {
    // Coming back to the foreground is a good moment to try again after a failed guest creation.
    if (_guest_failures > 0 && !hub_identity() && !_guest_busy) ensure_guest();
  });
}

// With no current account _pid is empty and matches no entry loaded from the file, so the whole
// list comes back.
std::vector<SavedAccount> Session::others() const {
  std::vector<SavedAccount> list;
  for (const SavedAccount& a : _saved) {
    if (a.pid != _pid) list.push_back(a);
  }
  return list;
}

// --- The session file ---

void Session::_load() {
  const std::filesystem::path path = qv::io::user_path(FILE_NAME);
  std::error_code fs_error;
  if (std::filesystem::exists(path, fs_error)) {
    auto text = qv::io::read_file(path, qv::io::ConfigFile::MAX_FILE_BYTES);
    if (text) {
      _read_file(*text);
    } else {
      qv::log_warning("session", "קובץ החשבון פגום ונשמר בצד; מתחילים מחדש");
      std::filesystem::rename(path, qv::io::user_path(BAD_FILE_NAME), fs_error);
      if (fs_error) qv::log_warning("session", "לא ניתן לשמור את הקובץ הפגום בצד: {}", fs_error.message());
    }
  }
  // Covers the first start, a file that was set aside and an id of the wrong length. The save here
  // also does the rewrite that _read_file() skips when the id is bad.
  if (_dv.size() != DEVICE_ID_LENGTH) {
    _dv = qv::io::random_hex(DEVICE_ID_LENGTH);
    _save();
  }
}

void Session::_read_file(std::string_view text) {
  qv::io::ConfigFile file;
  const auto skipped = file.parse_readable(text);
  // Becomes true only once the copy is written; without a copy this method leaves the damaged file
  // as it is.
  bool repaired = false;
  if (skipped.lines > 0) {
    // One torn or hand-spoiled line must not cost the child the accounts and the guest identity around it:
    // what reads cleanly is kept, and a copy of the whole file is set aside for the rest.
    // NOTE: the parser's messages quote the file, which holds tokens; only the count is logged.
    auto aside = qv::io::write_file_atomic(qv::io::user_path(BAD_FILE_NAME), text, FILE_MODE);
    if (aside) {
      qv::log_warning("session", "בקובץ החשבון {} שורות פגומות; עותק נשמר בצד והשאר נקרא", skipped.lines);
      repaired = true;
    } else {
      qv::log_warning("session", "בקובץ החשבון {} שורות פגומות, ולא ניתן לשמור עותק בצד: {}", skipped.lines,
                      aside.error().message);
    }
  }
  _dv = text_at(file, "device", "dv");
  _pid = text_at(file, "acct", "pid");
  _token = text_at(file, "acct", "tok");
  _player_name = text_at(file, "acct", "name");
  _ch = text_at(file, "acct", "ch");
  _fam = text_at(file, "acct", "fam");
  _email = text_at(file, "acct", "email");
  _dist_pid = text_at(file, "dist", "pid");
  _dist_tok = text_at(file, "dist", "tok");
  _gpid = text_at(file, "guest", "pid");
  _gtok = text_at(file, "guest", "tok");
  // 0 stands for an unknown creation time, which guest_old_enough() never accepts.
  _gat = qv::io::to_int64(file.get_value("guest", "at"), 0);
  _saved.clear();
  const qv::Json list = file.get_value("users", "list");
  if (list.is_array()) {
    for (const qv::Json& entry : list) {
      if (!entry.is_object()) continue;
      SavedAccount a{
          qv::io::to_text(entry.value("pid", qv::Json())), qv::io::to_text(entry.value("tok", qv::Json())),
          qv::io::to_text(entry.value("name", qv::Json())), qv::io::to_text(entry.value("ch", qv::Json()))};
      // An entry needs both values to be checked with the server, so one lacking either is
      // dropped.
      if (!a.pid.empty() && !a.tok.empty()) _saved.push_back(std::move(a));
    }
  }
  // Rewritten at once, so that the damage is told once and not at every start; the copy keeps what it held.
  if (repaired && _dv.size() == DEVICE_ID_LENGTH) _save();
}

// The file is built from nothing each time, so a section that is not set here disappears from
// disk. That is how a logout removes the stored account and a merge removes the guest.
void Session::_save() {
  qv::io::ConfigFile file;
  file.set_value("device", "dv", _dv);
  // An account that is not to be remembered stays in memory only and is gone at the next start.
  if (logged_in() && _remember) {
    file.set_value("acct", "pid", _pid);
    file.set_value("acct", "tok", _token);
    file.set_value("acct", "name", _player_name);
    file.set_value("acct", "ch", _ch);
    file.set_value("acct", "fam", _fam);
    file.set_value("acct", "email", _email);
  }
  qv::Json list = qv::Json::array();
  for (const SavedAccount& a : _saved)
    list.push_back(to_json(a));
  file.set_value("users", "list", std::move(list));
  if (!_dist_pid.empty() && !_dist_tok.empty()) {
    file.set_value("dist", "pid", _dist_pid);
    file.set_value("dist", "tok", _dist_tok);
  }
  if (has_guest()) {
    file.set_value("guest", "pid", _gpid);
    file.set_value("guest", "tok", _gtok);
    file.set_value("guest", "at", _gat);
  }
  // A failed save is only logged; the values in memory stay in force and the next save tries to
  // write them again.
  if (auto saved = file.save(qv::io::user_path(FILE_NAME), FILE_MODE); !saved) {
    qv::log_warning("session", "שמירת קובץ החשבון נכשלה: {}", saved.error().message);
  }
}

// Keeps one entry per pid: a known account is replaced in its place in the list, a new one goes to
// the end. Only memory changes, so _save() has to follow for the entry to last.
void Session::_remember_current() {
  if (!logged_in() || !_remember) return;
  SavedAccount record{_pid, _token, _player_name, _ch};
  auto same =
      std::find_if(_saved.begin(), _saved.end(), [&](const SavedAccount& a) { return a.pid == _pid; });
  if (same != _saved.end()) {
    *same = std::move(record);
  } else {
    _saved.push_back(std::move(record));
  }
}

// The saved list, the guest and the dist pair are left alone; callers decide about those and do
// the saving.
void Session::_clear_account() {
  _pid.clear();
  _token.clear();
  _player_name.clear();
  _ch.clear();
  _fam.clear();
  _email.clear();
  _gombi = false;
}

// --- Approval, saved accounts, logout ---

void Session::dist_ok() {
  // Returning early when the pair is already stored spares a file write on repeated calls.
  if (!logged_in() || (_dist_pid == _pid && _dist_tok == _token)) return;
  _dist_pid = _pid;
  _dist_tok = _token;
  _save();
}

void Session::forget_user(std::string_view pid) {
  std::erase_if(_saved, [&](const SavedAccount& a) { return a.pid == pid; });
  // Forgetting the current account is a full logout, which saves and emits by itself. The check
  // for empty matters when nobody is signed in: _pid is empty then, and an empty argument would
  // match it.
  if (!pid.empty() && pid == _pid) {
    logout();
  } else {
    _save();
  }
}

// The account also leaves the saved list, so switch_to() cannot bring it back without a new
// sign-in.
void Session::logout() {
  const std::string pid = _pid;
  std::erase_if(_saved, [&](const SavedAccount& a) { return a.pid == pid; });
  _clear_account();
  _save();
  changed.emit();
}

// Nothing is saved or emitted here, and the name and the other account fields keep their values.
void Session::use_account_in_memory(std::string pid, std::string tok, std::string ch) {
  _pid = std::move(pid);
  _token = std::move(tok);
  _ch = std::move(ch);
}

// --- Requests on the current account ---

qv::Task<qv::Json> Session::_call(std::string path, qv::Json body) {
  Net* net = _net.get();
  // A missing Net gives a reply of the usual shape with ok false, so callers need no separate path
  // for it.
  if (!net) co_return qv::Json{{"ok", false}, {"error", "net"}, {"status", 0}};
  co_return co_await net->call_json(std::move(path), std::move(body));
}

qv::Task<qv::Json> Session::verify() {
  if (!logged_in()) co_return session_result("auth");
  const std::string pid = _pid;
  const std::string tok = _token;
  qv::Json body = {{"pid", pid}, {"tok", tok}};
  qv::Json reply = co_await _call("/api/kid/acct", std::move(body));
  // NOTE: the child may have switched or logged out meanwhile; this reply speaks only of the account asked
  // about.
  if (_pid != pid || _token != tok) co_return session_result("changed");
  if (reply_ok(reply)) {
    // A reply without this field leaves the known address as it was.
    if (auto ace = reply_text(reply, "ace")) _email = *ace;
    _gombi = reply_flag(reply, "gombi");
    _save();
    changed.emit();
    co_return session_result("ok");
  }
  // Only a refused token signs the child out. Other failures, such as a lost connection, keep the
  // account and report "net", so being offline costs nobody their sign-in.
  if (is_token_refusal(reply_error(reply, ""))) {
    logout();
    co_return session_result("auth");
  }
  co_return session_result("net");
}

qv::Task<qv::Json> Session::switch_to(std::string pid) {
  // Searching from the end makes the last entry win if the file held the same pid twice.
  auto entry =
      std::find_if(_saved.rbegin(), _saved.rend(), [&](const SavedAccount& a) { return a.pid == pid; });
  if (entry == _saved.rend()) co_return session_result("gone");
  // A copy, because the list may change during the wait and leave the iterator dangling.
  const SavedAccount asked = *entry;
  const std::string was_pid = _pid;
  const std::string was_tok = _token;
  qv::Json body = {{"pid", asked.pid}, {"tok", asked.tok}};
  qv::Json reply = co_await _call("/api/kid/acct", std::move(body));

  // Compares with the entry as it was when asked, so one that was removed or given a new token
  // meanwhile no longer counts.
  auto still_saved = [&] {
    return std::any_of(_saved.begin(), _saved.end(), [&](const SavedAccount& a) { return a == asked; });
  };
  if (!reply_ok(reply)) {
    if (!is_token_refusal(reply_error(reply, ""))) co_return session_result("net");
    // Only the entry that was checked is forgotten: a newer sign-in of the same account has a new token.
    std::erase_if(_saved, [&](const SavedAccount& a) { return a.pid == asked.pid && a.tok == asked.tok; });
    // The refused token may also be the one in use, and then the current account has to end as
    // well.
    if (_pid == asked.pid && _token == asked.tok) {
      logout();
    } else {
      _save();
    }
    co_return session_result("gone");
  }
  if (!still_saved()) co_return session_result("gone");
  // A child who signed in or logged out while the check was under way stays as they are.
  if (_pid != was_pid || _token != was_tok) co_return session_result("net");

  _pid = asked.pid;
  _token = asked.tok;
  _player_name = asked.name;
  _ch = asked.ch;
  // Saved entries have no such value, and the previous account's must not carry over to this one.
  _fam.clear();
  _remember = true;
  _email = reply_text(reply, "ace").value_or("");
  _gombi = reply_flag(reply, "gombi");
  // Saved before the merge, so the switch lasts even if the merge fails. The signal waits until
  // after it, when the guest has been dealt with.
  _save();
  co_await _merge_guest();
  changed.emit();
  co_return session_result("ok");
}

qv::Task<void> Session::_merge_guest() {
  if (!has_guest() || !logged_in() || _gpid == _pid) co_return;
  const std::string gpid = _gpid, gtok = _gtok, pid = _pid, tok = _token;
  qv::Json body = {{"gp", gpid}, {"gt", gtok}, {"pid", pid}, {"tok", tok}};
  qv::Json reply = co_await _call("/api/kid/merge", std::move(body));
  if (_gpid != gpid || _gtok != gtok || _pid != pid || _token != tok) co_return;
  const std::string error = reply_error(reply, "");
  // Success, "bad" and "auth" are final and drop the guest. After any other error it stays, and a
  // later switch tries the merge again.
  if (reply_ok(reply) || error == "bad" || error == "auth") {
    _gpid.clear();
    _gtok.clear();
    _gat = 0;
    _save();
  }
}

// --- The guest identity ---

bool Session::ensure_guest() {
  // True means an identity is there now. Otherwise the call returns false at once, and guest_ready
  // tells when a guest has been made.
  if (hub_identity()) return true;
  if (_guest_busy || !is_inside_tree()) return false;
  _guest_busy = true;
  auto* guest = add_child(std::make_unique<Guest>());
  guest->set_services({.session = this});
  // Connected before start(), so that even an immediate finish is heard.
  guest->finished.connect(*this, [this](bool made) { _guest_finished(made); });
  guest->start();
  return false;
}

void Session::_guest_finished(bool made) {
  _guest_busy = false;
  if (made) {
    _guest_failures = 0;
    guest_ready.emit();
    return;
  }
  // Counted before scheduling, because the count picks the delay.
  _guest_failures += 1;
  _schedule_guest_retry();
}

void Session::_schedule_guest_retry() {
  // A base without a socket address will never give one; trying again would only spin.
  if (_guest_retry_pending || !tree() || !socket_url("/")) return;
  const int last = static_cast<int>(std::size(GUEST_RETRY_S)) - 1;
  // The first failure takes entry 0 and each further one the next; once the table runs out, the
  // last delay repeats.
  const double delay_s = GUEST_RETRY_S[std::clamp(_guest_failures - 1, 0, last)];
  _guest_retry_pending = true;
  // Real time: the retry goes on while a game pauses the tree, like the exchange itself.
  tree()->create_timer(delay_s, qv::ProcessMode::Always).timeout.connect(*this, [this] {
    // Cleared before the new attempt, so that its failure can schedule the next timer.
    _guest_retry_pending = false;
    ensure_guest();
  });
}

void Session::guest_created(std::string id, std::string token) {
  _gpid = std::move(id);
  _gtok = std::move(token);
  _gat = now_s();
  _save();
}

bool Session::guest_old_enough() const {
  // A clock set back to before the creation gives a negative age, which also counts as too young.
  return has_guest() && _gat > 0 && now_s() - _gat >= GUEST_OPEN_AGE_S;
}

}  // namespace qavrin
