// Session's sign-in requests, one-time codes, the name check and the account opening.
#include <cctype>

#include "shell/session.h"
#include "shell/session_replies.h"

namespace qavrin {

namespace {

// Seconds. Used when an accepted reply to typed_code() has no numeric "ttl", so its "ok" result
// still carries one.
constexpr int DEFAULT_CODE_TTL_S = 120;
constexpr std::size_t MAX_SUGGESTIONS = 4;

bool rem_of(Remember remember) {
  return remember == Remember::Yes;
}

// An id or token that can be used: present, and not absurdly long.
bool is_usable(const std::string& value) {
  // The length is in bytes and the limit itself passes: a token of 256 bytes is taken, one of 257
  // is refused.
  return !value.empty() && value.size() <= Session::MAX_TOKEN_LENGTH;
}

// A missing "sugg" or one that is no array gives an empty array, so a "taken" result has the key
// whatever the server sent. Entries that are not texts are skipped without counting toward the
// limit.
qv::Json suggestions_of(const qv::Json& reply) {
  qv::Json sugg = qv::Json::array();
  auto it = reply.find("sugg");
  if (it == reply.end() || !it->is_array()) return sugg;
  for (const qv::Json& entry : *it) {
    if (sugg.size() == MAX_SUGGESTIONS) break;
    if (entry.is_string()) sugg.push_back(entry);
  }
  return sugg;
}

// The words of a refused name check or account opening that the screens tell apart.
qv::Json name_refusal(const qv::Json& reply, bool auth_and_off) {
  // A reply without an "error" text counts as no answer here, whereas _result() calls the same
  // case "server".
  const std::string error = reply_error(reply, "net");
  if (error == "taken") return {{"kind", "taken"}, {"sugg", suggestions_of(reply)}};
  if (error == "name_bad" || error == "bad") return session_result("bad");
  if (error == "rate") return session_result("rate");
  // Only open_account() passes true, as it sends a token that can be refused. For check_name()
  // both words end as "net".
  if (auth_and_off && (error == "auth" || error == "off")) return session_result(error);
  return session_result("net");
}

}  // namespace

// Turns " tpcd-7k2m 9q4x " into "TPCD7K2M9Q4X". The cast to unsigned char is needed because
// toupper() is undefined for negative values, which the bytes of a Hebrew letter can be where char
// is signed.
std::string Session::clean_code(std::string_view typed) {
  std::string code;
  for (char c : typed) {
    if (c == ' ' || c == '-' || c == '\t' || c == '\r' || c == '\n') continue;
    code.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  }
  return code;
}

qv::Json Session::_result(const qv::Json& reply, const std::string& name, Remember remember) {
  if (reply_ok(reply)) {
    // Tested before the id and token, so an adult's reply signs nobody in even when both are
    // present.
    if (reply_flag(reply, "adult")) return session_result("adult");
    // Checked before anything is taken from it: a reply without a usable id and token changes nothing.
    const std::string pid = reply_text(reply, "pid").value_or("");
    const std::string tok = reply_text(reply, "tok").value_or("");
    if (!is_usable(pid) || !is_usable(tok)) return session_result("server");
    // From here every account field is replaced. Texts missing from the reply become empty, so
    // nothing of the account signed in before stays behind.
    _pid = pid;
    _token = tok;
    _ch = reply_text(reply, "ch").value_or("");
    _fam = reply_text(reply, "fam").value_or("");
    _email = reply_text(reply, "ace").value_or("");
    _player_name = name;
    // Set ahead of the two saving calls below: a sign-in with Remember::No must leave no account
    // in the session file or the saved list.
    _remember = rem_of(remember);
    // The developer flag belongs to the account; the token check that follows sets it.
    _gombi = false;
    _remember_current();
    _save();
    changed.emit();
    return session_result("ok");
  }
  const std::string error = reply_error(reply, "server");
  if (error == "approve") {
    // Each key is present even when the server left it out, with empty texts and 0 as stand-by
    // values, so callers can read them without a test.
    return {{"kind", "approve"},
            {"rid", reply_text(reply, "rid").value_or("")},
            {"ck", reply_text(reply, "ck").value_or("")},
            {"ttl", reply_int(reply, "ttl", 0)}};
  }
  if (error == "pending") return session_result("pending");
  // -1 means the server gave no count; 0 would read as no tries left.
  if (error == "wrong") return {{"kind", "wrong"}, {"left", reply_int(reply, "left", -1)}};
  if (error == "locked") return {{"kind", "locked"}, {"lock", reply_int(reply, "lock", 0)}};
  // These words become the kind unchanged. The list keeps a word the screens don't know from
  // getting through: "nonsense" ends as "server" below.
  for (std::string_view same : {"rate", "bad", "net", "off", "denied", "expired"}) {
    if (error == same) return session_result(same);
  }
  if (error == "not_found") return session_result("off");
  return session_result("server");
}

// Shared end of the sign-in calls. Any kind but "ok" goes straight back without a further request.
qv::Task<qv::Json> Session::_finish(qv::Json result) {
  if (result["kind"] != "ok") co_return result;
  qv::Json checked = co_await verify();
  // A token the server refuses right after accepting the sign-in leaves the device signed out.
  if (checked["kind"] == "auth") co_return session_result("auth");
  // After "changed" another account may be current, and the guest must not be merged into that
  // one. After "net" the merge is still tried and the sign-in stays "ok", since a missing answer
  // is no refusal.
  if (checked["kind"] != "changed") co_await _merge_guest();
  co_return result;
}

// The name is copied into the body, not moved, because _result() needs it after the wait: it
// becomes the player name exactly as typed.
qv::Task<qv::Json> Session::login(std::string name, std::string password, Remember remember) {
  qv::Json body = {{"name", name}, {"pw", password}, {"rem", rem_of(remember)}, {"dv", _dv}};
  qv::Json reply = co_await _call("/api/kid/login", std::move(body));
  co_return co_await _finish(_result(reply, name, remember));
}

// `rid` and `ck` come from the "approve" result of login(). The answer is "pending" until the
// request is decided, and an accepted one signs in just as login() does.
qv::Task<qv::Json> Session::poll(std::string rid, std::string ck, std::string name, Remember remember) {
  qv::Json body = {{"rid", rid}, {"ck", ck}, {"rem", rem_of(remember)}};
  qv::Json reply = co_await _call("/api/kid/login/poll", std::move(body));
  co_return co_await _finish(_result(reply, name, remember));
}

qv::Task<qv::Json> Session::submit_code(std::string rid, std::string ck, std::string parents_code,
                                        std::string name, Remember remember) {
  qv::Json body = {{"rid", rid}, {"ck", ck}, {"code", parents_code}, {"rem", rem_of(remember)}};
  qv::Json reply = co_await _call("/api/kid/login/code", std::move(body));
  co_return co_await _finish(_result(reply, name, remember));
}

qv::Task<qv::Json> Session::redeem_code(std::string typed) {
  qv::Json body = {{"code", clean_code(typed)}};
  qv::Json reply = co_await _call("/api/kid/webcode/use", std::move(body));
  // The word "code" has a meaning only for this request; _result() would turn it into "server".
  if (!reply_ok(reply) && reply_error(reply, "") == "code") co_return session_result("wrong");
  // Nobody typed a name here, so it comes from the reply and is empty when the reply has none.
  co_return co_await _finish(_result(reply, reply_text(reply, "nm").value_or(""), Remember::Yes));
}

qv::Task<qv::Json> Session::_code_request(bool typed) {
  if (!logged_in()) co_return session_result("auth");
  // Copies, because the current account can change during the wait and the refusal below must be
  // matched with the one that was sent.
  const std::string pid = _pid;
  const std::string tok = _token;
  qv::Json body = {{"pid", pid}, {"tok", tok}};
  if (typed) body["typed"] = 1;
  qv::Json reply = co_await _call("/api/kid/webcode", std::move(body));
  auto code = reply_text(reply, "code");
  // An "ok" without a text "code" is no success; it falls through and, with no error word, ends as
  // "server".
  if (reply_ok(reply) && code) {
    qv::Json result = {{"kind", "ok"}, {"code", *code}};
    if (typed) result["ttl"] = reply_int(reply, "ttl", DEFAULT_CODE_TTL_S);
    co_return result;
  }
  const std::string error = reply_error(reply, "server");
  // Only the account the code was asked for is signed out by its refusal.
  if (error == "auth" && _pid == pid && _token == tok) logout();
  co_return session_result(error);
}

qv::Task<qv::Json> Session::typed_code() {
  co_return co_await _code_request(true);
}

qv::Task<qv::Json> Session::web_code() {
  co_return co_await _code_request(false);
}

qv::Task<qv::Json> Session::check_name(std::string name) {
  // The guest's id goes along, or an empty text when the device has no guest identity.
  qv::Json body = {{"name", name}, {"pid", _gpid}};
  qv::Json reply = co_await _call("/api/kid/name/check", std::move(body));
  if (reply_ok(reply)) co_return session_result("ok");
  co_return name_refusal(reply, false);
}

qv::Task<qv::Json> Session::open_account(std::string name, std::string password) {
  if (!has_guest()) co_return session_result("auth");
  const std::string gpid = _gpid;
  const std::string gtok = _gtok;
  qv::Json body = {{"pid", gpid}, {"tok", gtok}, {"name", name}, {"pw", password}, {"dv", _dv}};
  qv::Json reply = co_await _call("/api/kid/open", std::move(body));
  if (!reply_ok(reply)) co_return name_refusal(reply, true);
  // The guest identity that was sent must still be the device's to become its account.
  if (_gpid != gpid || _gtok != gtok) co_return session_result("net");

  _pid = gpid;
  _token = gtok;
  // The name in the server's reply wins over the one asked for.
  _player_name = reply_text(reply, "name").value_or(name);
  _ch.clear();
  _fam.clear();
  _email.clear();
  _gombi = false;
  _remember = true;
  // Cleared before _save(), so the file never holds the same id and token both as guest and as
  // account.
  _gpid.clear();
  _gtok.clear();
  _gat = 0;
  _remember_current();
  _save();
  // Not done through _finish(): the guest has just become the account, so there is nothing left to
  // merge.
  qv::Json checked = co_await verify();
  if (checked["kind"] == "auth") co_return session_result("auth");
  changed.emit();
  co_return session_result("ok");
}

}  // namespace qavrin
