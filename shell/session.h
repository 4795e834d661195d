// Session: the device's account session. It knows which kid account is signed in, which accounts the device
// remembers, the device's guest identity and its download approval, and keeps all of that in "session.cfg"
// in the user-data folder, which it reads once when it joins the tree.
//
// Every account call is a coroutine that returns a session result: a dictionary whose "kind" is "ok" or a
// failure word ("net", "auth", "wrong", "server", ...), with the kind's own fields ("rid", "ck", "ttl" for
// "approve"; "left" for "wrong"; "lock" for "locked"; "sugg" for "taken"; "code" and "ttl" for the codes).
//
// Rules that hold throughout:
// - A reply changes nothing until it has been checked whole: a sign-in that says "ok" without an id or a
//   token is "server" and leaves the session as it was.
// - A reply applies only to the account (and guest identity) it was sent for: when the child signed in,
//   switched or logged out while a check, a switch or a guest merge was under way, its late reply is dropped.
// - The session file is rewritten whole, atomically and readable by the owner only (it holds tokens); one
//   that cannot be read is kept aside as "session.cfg.bad" before a fresh session replaces it.
// - No request body, token, password or code reaches a log line.
//
// The guest identity: ensure_guest() makes one through a Guest node (a one-shot exchange on the family hub's
// socket) when the device has no hub identity; a failed exchange is tried again after a growing pause, and
// at once when the app comes back to the foreground.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/json.h"
#include "engine/core/node.h"
#include "engine/core/signal.h"
#include "engine/core/task.h"
#include "shell/services.h"

namespace qavrin {

class Net;

// Whether a sign-in is kept in the session file and the saved accounts.
enum class Remember { No, Yes };

// An account the device remembers, so a child can enter again without a password.
struct SavedAccount {
  std::string pid;
  std::string tok;
  std::string name;
  std::string ch;

  friend bool operator==(const SavedAccount&, const SavedAccount&) = default;
};

class Session : public qv::Node {
 public:
  static constexpr std::string_view FILE_NAME = "session.cfg";
  static constexpr std::string_view BAD_FILE_NAME = "session.cfg.bad";
  // Longer ids and tokens from a server are refused: they would only bloat the file and every request.
  static constexpr std::size_t MAX_TOKEN_LENGTH = 256;
  // A guest identity at least this old may open an account of its own.
  static constexpr std::int64_t GUEST_OPEN_AGE_S = 3 * 86'400;
  // Pauses before trying a failed guest creation again; the last one repeats.
  static constexpr double GUEST_RETRY_S[] = {2.0, 5.0, 15.0, 30.0, 60.0};

  Session();

  // Set before the session joins the tree: its net, without which every request gives "net".
  void set_services(const Services& services);
  Net* net() const;

  // State (see the class comment). Texts are empty and flags false when unknown.
  const std::string& pid() const { return _pid; }
  const std::string& tok() const { return _token; }
  const std::string& player_name() const { return _player_name; }
  const std::string& ch() const { return _ch; }
  const std::string& fam() const { return _fam; }
  const std::string& email() const { return _email; }
  bool gombi() const { return _gombi; }
  bool remember() const { return _remember; }
  // 32 lowercase hex digits, made once per device.
  const std::string& dv() const { return _dv; }
  const std::vector<SavedAccount>& saved() const { return _saved; }
  const std::string& gpid() const { return _gpid; }
  const std::string& gtok() const { return _gtok; }
  // The guest identity's creation time in unix seconds; 0 when there is none.
  std::int64_t gat() const { return _gat; }
  const std::string& dpid() const { return _dist_pid; }
  const std::string& dtok() const { return _dist_tok; }

  bool logged_in() const { return !_pid.empty() && !_token.empty(); }
  // The signed-in account's id and token, else the stored approval.
  std::string dist_pid() const { return logged_in() ? _pid : _dist_pid; }
  std::string dist_tok() const { return logged_in() ? _token : _dist_tok; }
  bool has_dist() const { return !dist_pid().empty() && !dist_tok().empty(); }
  bool has_guest() const { return !_gpid.empty() && !_gtok.empty(); }
  bool hub_identity() const { return logged_in() || has_guest(); }
  const std::string& hub_pid() const { return logged_in() ? _pid : _gpid; }
  const std::string& hub_tok() const { return logged_in() ? _token : _gtok; }
  // The saved accounts other than the current one, in saved order.
  std::vector<SavedAccount> others() const;

  // Records the signed-in account as the device's download approval (Net calls it after a 200 to an approved
  // request). Nothing while signed out.
  void dist_ok();
  // Drops every saved account with this id; the current account is logged out.
  void forget_user(std::string_view pid);
  // Becomes a saved account without a password: "ok", "gone" (not saved, or its token was refused; it is
  // forgotten) or "net" (nothing changed).
  qv::Task<qv::Json> switch_to(std::string pid);
  void logout();
  // Makes `pid` and `tok` the current account for this run only: nothing is saved, nothing is asked of the
  // server and `changed` is not emitted (the live checks act as an account whose token they were handed).
  void use_account_in_memory(std::string pid, std::string tok, std::string ch);
  // Replaces the current token in memory only: nothing is saved and nothing is emitted. The self-check swaps
  // a wrong token in for one request and puts the account's own back (TokenSwap).
  void _set_token(std::string tok) { _token = std::move(tok); }
  // Sets the developer flag in memory only: nothing is saved and nothing is emitted. The self-check shows a
  // caption over a game for a few steps and puts the server's flag back (CaptionsShown).
  void _set_gombi(bool on) { _gombi = on; }
  // Moves the guest identity's creation time (unix seconds) in memory only; the self-check ages its guest.
  void _set_guest_time(std::int64_t unix_s) { _gat = unix_s; }
  // Checks the current token with the server: "ok" (accepted), "auth" (refused, and logged out; also when
  // signed out), "net" (no answer; nothing changed), "changed" (the account changed while the check was
  // under way; its reply was dropped). The start-up check is not awaited.
  qv::Task<qv::Json> verify();

  // Sign-in requests. "ok" signs in (saved when `remember` says so), then the token is checked and a guest
  // identity merged into the account before the result comes back.
  qv::Task<qv::Json> login(std::string name, std::string password, Remember remember);
  qv::Task<qv::Json> poll(std::string rid, std::string ck, std::string name, Remember remember);
  qv::Task<qv::Json> submit_code(std::string rid, std::string ck, std::string parents_code, std::string name,
                                 Remember remember);
  // A one-time sign-in code as typed; it is cleaned (clean_code) before it is sent.
  qv::Task<qv::Json> redeem_code(std::string typed);
  // A sign-in code for another device: "ok" with "code" and "ttl" (seconds, 120 when the server names none).
  qv::Task<qv::Json> typed_code();
  // An app code for opening the website signed in: "ok" with "code".
  qv::Task<qv::Json> web_code();
  // "ok", "taken" with "sugg" (at most four names), "bad", "rate" or "net".
  qv::Task<qv::Json> check_name(std::string name);
  // Turns the guest identity into an account with the same id and token.
  qv::Task<qv::Json> open_account(std::string name, std::string password);

  // White space at both ends cut, every space and "-" removed, letters in upper case.
  static std::string clean_code(std::string_view typed);

  // True when the device already has a hub identity; otherwise false, and a guest creation is started unless
  // one is running.
  bool ensure_guest();
  bool is_guest_busy() const { return _guest_busy; }
  // Stores a guest identity made now (the Guest calls it).
  void guest_created(std::string id, std::string token);
  // A guest identity exists and is at least three days old.
  bool guest_old_enough() const;

  // The account state changed: sign-in, new account, switch, accepted check, logout.
  qv::Signal<> changed;
  // A guest identity was just made.
  qv::Signal<> guest_ready;

  std::string log_tag() const override { return "session"; }

 protected:
  void ready() override;

  // Protected so that a test can set up an account in memory, as the live checks do.
  std::string _pid;
  std::string _token;

 private:
  void _load();
  // Takes what reads cleanly from the session file's text.
  void _read_file(std::string_view text);
  void _save();
  void _remember_current();
  void _clear_account();
  qv::Task<void> _merge_guest();
  qv::Task<qv::Json> _call(std::string path, qv::Json body);
  // Turns a sign-in reply into a session result, signing in on a good "ok".
  qv::Json _result(const qv::Json& reply, const std::string& name, Remember remember);
  // After a good sign-in: the token check, then the guest merge.
  qv::Task<qv::Json> _finish(qv::Json result);
  qv::Task<qv::Json> _code_request(bool typed);
  void _guest_finished(bool made);
  void _schedule_guest_retry();

  qv::Weak<Net> _net;
  std::string _player_name;
  std::string _ch;
  std::string _fam;
  std::string _email;
  bool _gombi = false;
  bool _remember = true;
  std::string _dv;
  std::vector<SavedAccount> _saved;
  std::string _gpid;
  std::string _gtok;
  std::int64_t _gat = 0;
  std::string _dist_pid;
  std::string _dist_tok;

  bool _guest_busy = false;
  int _guest_failures = 0;
  bool _guest_retry_pending = false;
};

}  // namespace qavrin
