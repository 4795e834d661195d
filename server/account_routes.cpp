#include "server/account_routes.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "engine/core/log.h"
#include "engine/io/json_util.h"
#include "engine/io/random.h"
#include "server/account_book.h"
#include "server/fixtures.h"
#include "server/off_thread.h"
#include "server/password_check.h"
#include "server/password_hash.h"
#include "server/replies.h"
#include "server/request_target.h"
#include "server/state.h"

namespace qavrin::server {

namespace {

using fixtures::Approval;

constexpr std::size_t MIN_NAME_CHARS = 2;
constexpr std::size_t MAX_NAME_CHARS = 12;
// Wrong parent codes a waiting request takes before it is dropped (a parent code has six digits).
constexpr int WRONG_CODE_TRIES = 5;
// How long an app code opens the site, once.
constexpr int APP_CODE_TTL_S = 300;

std::int64_t now_s() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

StringResponse bad(const Request& request) {
  return error_reply(request, http::status::bad_request, "bad");
}

StringResponse ok(const Request& request, qv::Json fields = qv::Json::object()) {
  qv::Json reply = {{"ok", true}};
  reply.update(fields);
  return json_reply(request, http::status::ok, reply);
}

// A refusal the app reads like any reply: "ok" false and an error word, with the word's own fields.
StringResponse refuse(const Request& request, std::string_view word, qv::Json fields = qv::Json::object()) {
  qv::Json reply = {{"ok", false}, {"error", word}};
  reply.update(fields);
  return json_reply(request, http::status::ok, reply);
}

// A write the store could not keep or a read it could not make (a full disk, a lost database connection):
// "server", which the app takes for a fault of ours and keeps its own state (a "not_found" or "auth" instead
// would sign the child out). Only the path is logged, never the body.
StringResponse store_fault(const Request& request, const qv::Error& error) {
  qv::log_error("accounts", "{}: the store failed: {}", std::string_view(request.target()), error.message);
  return refuse(request, "server");
}

// The request's body as a JSON object, or nothing when it is not one.
std::optional<qv::Json> body_of(const Exchange& ex) {
  auto parsed = qv::io::parse_json(ex.request.body());
  if (!parsed || !parsed->is_object()) return std::nullopt;
  return std::move(*parsed);
}

// The text field `key`, or nothing when it is missing or not a text.
std::optional<std::string> text_field(const qv::Json& body, std::string_view key) {
  auto it = body.find(key);
  if (it == body.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// A kid's name: 2 to 12 characters, Hebrew letters and digits, beginning with a letter.
bool is_good_name(std::string_view name) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < name.size(); ++chars) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c >= '0' && c <= '9' && chars > 0) {
      i += 1;
    } else if (c == 0xD7 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) >= 0x90 &&
               static_cast<unsigned char>(name[i + 1]) <= 0xAA) {
      i += 2;  // U+05D0 to U+05EA
    } else {
      return false;
    }
  }
  return chars >= MIN_NAME_CHARS && chars <= MAX_NAME_CHARS;
}

bool is_app_server(const Exchange& ex) {
  return ex.state.settings().mode == ServerMode::App;
}

// Up to four free names close to a taken one, the name with "7" first. On the app server, where many names
// end alike, further digits are tried until four are free (a bounded number of lookups).
qv::Result<qv::Json> suggestions_for(const AccountBook& book, std::string_view name, bool keep_looking) {
  constexpr int MAX_EXTRA_TRIES = 24;
  constexpr std::size_t WANTED = 4;
  qv::Json sugg = qv::Json::array();
  auto consider = [&](const std::string& candidate) -> qv::Result<void> {
    if (sugg.size() >= WANTED || !is_good_name(candidate) ||
        std::find(sugg.begin(), sugg.end(), candidate) != sugg.end())
      return {};
    auto taken = book.account_named(candidate);
    if (!taken) return std::unexpected(taken.error());
    if (!*taken) sugg.push_back(candidate);
    return {};
  };
  for (std::string_view tail : {"7", "12", "2", "99", "5"}) {
    if (auto done = consider(std::string(name) + std::string(tail)); !done)
      return std::unexpected(done.error());
  }
  for (int i = 0; keep_looking && sugg.size() < WANTED && i < MAX_EXTRA_TRIES; ++i) {
    // One digit first (names near the length limit take no more), then two, then three.
    const std::size_t digits = i < 8 ? 1 : i < 16 ? 2 : 3;
    if (auto done = consider(std::string(name) + qv::io::random_id(digits, "0123456789")); !done)
      return std::unexpected(done.error());
  }
  return sugg;
}

// The answer to a name that is taken: "taken" with the suggestions.
StringResponse name_taken(const Request& request, const AccountBook& book, std::string_view name,
                          bool keep_looking) {
  auto sugg = suggestions_for(book, name, keep_looking);
  if (!sugg) return store_fault(request, sugg.error());
  return refuse(request, "taken", {{"sugg", std::move(*sugg)}});
}

bool is_four_digits(std::string_view pw) {
  if (pw.size() != 4) return false;
  for (char c : pw) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The sign-in reply of `account`, with a token for this sign-in.
qv::Result<qv::Json> granted(AccountBook& book, const KidAccount& account, std::string_view dv) {
  auto tok = book.issue_token(account.pid, dv);
  if (!tok) return std::unexpected(tok.error());
  qv::Json reply = {{"ok", true}, {"pid", account.pid}, {"tok", *tok}};
  if (!account.ch.empty()) reply["ch"] = account.ch;
  if (!account.fam.empty()) reply["fam"] = account.fam;
  if (!account.ace.empty()) reply["ace"] = account.ace;
  return reply;
}

// A sign-in that ends a waiting request: the device granted when asked, the request gone and a token issued,
// all or nothing.
qv::Result<qv::Json> grant_waiting(AccountBook& book, const KidAccount& account, const SignInRequest& waiting,
                                   bool grant) {
  qv::Json reply;
  auto done = book.atomically([&]() -> qv::Result<void> {
    if (grant) {
      if (auto granted_device = book.grant_device(account.pid, waiting.dv); !granted_device)
        return granted_device;
    }
    if (auto removed = book.remove_request(waiting.rid); !removed) return removed;
    auto signed_in = granted(book, account, waiting.dv);
    if (!signed_in) return std::unexpected(signed_in.error());
    reply = std::move(*signed_in);
    return {};
  });
  if (!done) return std::unexpected(done.error());
  return reply;
}

StringResponse signed_in(const Request& request, const qv::Result<qv::Json>& reply) {
  if (!reply) return store_fault(request, reply.error());
  return json_reply(request, http::status::ok, *reply);
}

// The body's "rem": whether the child stays signed in on the device (true when absent).
bool remember_of(const qv::Json& body) {
  auto it = body.find("rem");
  return it == body.end() || !it->is_boolean() || it->get<bool>();
}

// The waiting request named by the body's "rid" and "ck"; nothing when unknown, mismatched or too old (an
// old one is dropped).
qv::Result<std::optional<SignInRequest>> waiting_request(AccountBook& book, const std::string& rid,
                                                         const std::string& ck) {
  auto found = book.request(rid);
  if (!found) return std::unexpected(found.error());
  auto& waiting = *found;
  if (!waiting || waiting->ck != ck) return std::nullopt;
  if (waiting->expires_at < now_s()) {
    if (auto removed = book.remove_request(rid); !removed) return std::unexpected(removed.error());
    return std::nullopt;
  }
  return std::move(waiting);
}

// A waiting request with its account, as the poll and the parent code find them: nothing when either is gone.
struct Waiting {
  SignInRequest request;
  KidAccount account;
};
qv::Result<std::optional<Waiting>> waiting_with_account(AccountBook& book, const std::string& rid,
                                                        const std::string& ck) {
  auto waiting = waiting_request(book, rid, ck);
  if (!waiting) return std::unexpected(waiting.error());
  if (!*waiting) return std::nullopt;
  auto account = book.account((*waiting)->pid);
  if (!account) return std::unexpected(account.error());
  if (!*account) return std::nullopt;
  return Waiting{std::move(**waiting), std::move(**account)};
}

// The account whose id and token the body names, or the refusal word.
struct Checked {
  std::optional<KidAccount> account;
  std::string_view refusal;
};
qv::Result<Checked> check_account(const AccountBook& book, const std::string& pid, const std::string& tok) {
  auto account = book.account(pid);
  if (!account) return std::unexpected(account.error());
  if (!*account) return Checked{std::nullopt, "not_found"};
  auto good = book.check_token(pid, tok);
  if (!good) return std::unexpected(good.error());
  if (!*good) return Checked{std::nullopt, "auth"};
  return Checked{std::move(*account), ""};
}

std::optional<GuestReply> guest_reply_named(std::string_view mode) {
  if (mode == "token") return GuestReply::Token;
  if (mode == "silent") return GuestReply::Silent;
  if (mode == "err") return GuestReply::Error;
  if (mode == "short") return GuestReply::ShortToken;
  return std::nullopt;
}

// The rest of a password sign-in once the password is checked: the wrong tries counted or cleared, then the
// device's approval asked or a token issued.
StringResponse password_checked(const Request& request, AccountBook& book, KidAccount account, bool right,
                                std::int64_t now, const std::string& dv, bool remember) {
  if (!right) {
    account.wrong_tries += 1;
    const int left = fixtures::WRONG_TRIES - account.wrong_tries;
    if (left <= 0) {
      account.wrong_tries = 0;
      account.locked_until = now + fixtures::LOCK_S;
    }
    if (auto kept = book.put_account(account); !kept) return store_fault(request, kept.error());
    if (left <= 0) return refuse(request, "locked", {{"lock", fixtures::LOCK_S}});
    return refuse(request, "wrong", {{"left", left}});
  }
  // The tries cleared with the sign-in they let through, or not at all.
  std::optional<StringResponse> reply;
  auto done = book.atomically([&]() -> qv::Result<void> {
    if (account.wrong_tries != 0 || account.locked_until != 0) {
      account.wrong_tries = 0;
      account.locked_until = 0;
      if (auto kept = book.put_account(account); !kept) return kept;
    }
    bool ask = false;
    switch (account.approval) {
      case Approval::AtOnce:
        break;
      case Approval::OncePerDevice:
      case Approval::ByParents: {
        auto granted_device = book.is_device_granted(account.pid, dv);
        if (!granted_device) return std::unexpected(granted_device.error());
        ask = !*granted_device;
        break;
      }
      case Approval::ParentsCode:
        ask = true;
        break;
    }
    if (ask) {
      auto waiting = book.new_request(account.pid, dv, remember, now_s(), fixtures::APPROVAL_TTL_S);
      if (!waiting) return std::unexpected(waiting.error());
      reply = refuse(request, "approve",
                     {{"rid", waiting->rid}, {"ck", waiting->ck}, {"ttl", fixtures::APPROVAL_TTL_S}});
      return {};
    }
    auto signed_in = granted(book, account, dv);
    if (!signed_in) return std::unexpected(signed_in.error());
    reply = json_reply(request, http::status::ok, *signed_in);
    return {};
  });
  if (!done) return store_fault(request, done.error());
  return std::move(*reply);
}

// A password sign-in whose slow hash was checked off the I/O thread: other requests ran meanwhile, so it goes
// on from the account as it is now.
StringResponse password_verified(const Request& request, AccountBook& book, const std::string& pid,
                                 bool right, const std::string& dv, bool remember) {
  auto current = book.account(pid);
  if (!current) return store_fault(request, current.error());
  if (!*current) return refuse(request, "wrong", {{"left", fixtures::WRONG_TRIES}});
  return password_checked(request, book, std::move(**current), right, now_s(), dv, remember);
}

// Why an account opening is turned down before its password is hashed; nothing when it may go on.
std::optional<StringResponse> opening_refused(const Exchange& ex, const AccountBook& book,
                                              const std::string& pid, const std::string& tok,
                                              const std::string& wanted, const std::string& pw) {
  if (pid.empty()) return refuse(ex.request, "auth");
  auto guest = book.check_guest(pid, tok);
  if (!guest) return store_fault(ex.request, guest.error());
  if (!*guest) return refuse(ex.request, "auth");
  if (const std::int64_t min_age = ex.state.settings().guest_min_age_s; min_age > 0) {
    auto created_at = book.guest_created_at(pid);
    if (!created_at) return store_fault(ex.request, created_at.error());
    if (now_s() - created_at->value_or(now_s()) < min_age) return refuse(ex.request, "auth");
  }
  if (!is_good_name(wanted)) return refuse(ex.request, "name_bad");
  auto taken = book.account_named(wanted);
  if (!taken) return store_fault(ex.request, taken.error());
  if (*taken) return name_taken(ex.request, book, wanted, is_app_server(ex));
  // Four digits, and not one digit four times (the first guess of anyone).
  if (!is_four_digits(pw) || pw.find_first_not_of(pw[0]) == std::string::npos)
    return refuse(ex.request, "bad");
  return std::nullopt;
}

// The guest `pid` turned into the account `wanted`, and the reply of the opening. An account with a slow hash
// is the app server's, which signs in with the parents' approval.
StringResponse opened_reply(const Request& request, AccountBook& book, const std::string& pid,
                            const std::string& wanted, const std::string& password,
                            const std::string& password_hash, const std::string& tok, const std::string& dv) {
  const bool app_server = !password_hash.empty();
  KidAccount account;
  account.pid = pid;
  account.name = wanted;
  account.password = password;
  account.password_hash = password_hash;
  if (app_server) account.approval = Approval::ByParents;
  const auto opened = book.open_from_guest(std::move(account), tok, dv);
  if (!opened) return store_fault(request, opened.error());
  if (!*opened) {
    // Another opening took the name, or the guest, while the hash was made.
    auto taken = book.account_named(wanted);
    if (!taken) return store_fault(request, taken.error());
    if (*taken) return name_taken(request, book, wanted, app_server);
    return refuse(request, "auth");
  }
  return ok(request, {{"name", wanted}});
}

}  // namespace

asio::awaitable<Response> kid_login(Exchange& ex) {
  auto body = body_of(ex);
  if (!body) co_return bad(ex.request);
  auto name = text_field(*body, "name");
  auto pw = text_field(*body, "pw");
  auto dv = text_field(*body, "dv");
  if (!name || !pw || !dv) co_return bad(ex.request);

  AccountBook& book = ex.state.store().accounts();
  auto named = book.account_named(trimmed(*name));
  if (!named) co_return store_fault(ex.request, named.error());
  const std::optional<KidAccount>& account = *named;
  if (!account || (account->password.empty() && account->password_hash.empty())) {
    co_return refuse(ex.request, "wrong", {{"left", fixtures::WRONG_TRIES}});
  }
  std::int64_t now = now_s();
  if (account->locked_until > now) {
    co_return refuse(ex.request, "locked", {{"lock", account->locked_until - now}});
  }
  const bool right = account->password_hash.empty() && *pw == account->password;
  if (!account->password_hash.empty()) {
    PasswordCheck check(ex.state.password_checks(), account->pid);
    if (!check.held()) co_return refuse(ex.request, "rate");
    auto verify = [pw = *pw, stored = account->password_hash] { return verify_password(pw, stored); };
    const std::optional<bool> verified = co_await off_thread(ex.state.hash_pool(), std::move(verify));
    if (!verified) co_return refuse(ex.request, "rate");
    co_return password_verified(ex.request, book, account->pid, *verified, *dv, remember_of(*body));
  }
  co_return password_checked(ex.request, book, *account, right, now, *dv, remember_of(*body));
}

asio::awaitable<Response> kid_login_poll(Exchange& ex) {
  auto body = body_of(ex);
  if (!body) co_return bad(ex.request);
  auto rid = text_field(*body, "rid");
  auto ck = text_field(*body, "ck");
  if (!rid || !ck) co_return bad(ex.request);

  AccountBook& book = ex.state.store().accounts();
  auto found = waiting_with_account(book, *rid, *ck);
  if (!found) co_return store_fault(ex.request, found.error());
  if (!*found) co_return refuse(ex.request, "expired");
  SignInRequest* waiting = &(*found)->request;
  const KidAccount* account = &(*found)->account;
  waiting->polls += 1;
  if (account->approval == Approval::ByParents) {
    switch (waiting->answer) {
      case SignInRequest::Answer::Approved:
        co_return signed_in(ex.request, grant_waiting(book, *account, *waiting, waiting->remember));
      case SignInRequest::Answer::Refused:
        if (auto removed = book.remove_request(waiting->rid); !removed)
          co_return store_fault(ex.request, removed.error());
        co_return refuse(ex.request, "denied");
      case SignInRequest::Answer::Waiting:
        // A poll changes nothing worth a write: the request waits as it was.
        co_return refuse(ex.request, "pending");
    }
  }
  // The parents of a once-per-device account answer by the second poll; the others wait for the code.
  if (account->approval == Approval::OncePerDevice && waiting->polls >= 2) {
    co_return signed_in(ex.request, grant_waiting(book, *account, *waiting, true));
  }
  if (auto kept = book.put_request(*waiting); !kept) co_return store_fault(ex.request, kept.error());
  co_return refuse(ex.request, "pending");
}

asio::awaitable<Response> kid_login_code(Exchange& ex) {
  auto body = body_of(ex);
  if (!body) co_return bad(ex.request);
  auto rid = text_field(*body, "rid");
  auto ck = text_field(*body, "ck");
  auto code = text_field(*body, "code");
  if (!rid || !ck || !code) co_return bad(ex.request);

  AccountBook& book = ex.state.store().accounts();
  auto found = waiting_with_account(book, *rid, *ck);
  if (!found) co_return store_fault(ex.request, found.error());
  if (!*found) co_return refuse(ex.request, "expired");
  SignInRequest* waiting = &(*found)->request;
  const KidAccount* account = &(*found)->account;
  if (*code != waiting->parent_code) {
    if (account->approval == Approval::ByParents) {
      // A few guesses, not a million: past them the request is gone and the child asks again.
      waiting->wrong_codes += 1;
      auto kept = waiting->wrong_codes >= WRONG_CODE_TRIES ? book.remove_request(waiting->rid)
                                                           : book.put_request(*waiting);
      if (!kept) co_return store_fault(ex.request, kept.error());
    }
    co_return refuse(ex.request, "wrong");
  }
  const bool grant = account->approval == Approval::OncePerDevice ||
                     (account->approval == Approval::ByParents && waiting->remember);
  co_return signed_in(ex.request, grant_waiting(book, *account, *waiting, grant));
}

asio::awaitable<Response> kid_acct(Exchange& ex) {
  auto body = body_of(ex);
  if (!body) co_return bad(ex.request);
  auto pid = text_field(*body, "pid");
  auto tok = text_field(*body, "tok");
  if (!pid || !tok) co_return bad(ex.request);

  auto checked = check_account(ex.state.store().accounts(), *pid, *tok);
  if (!checked) co_return store_fault(ex.request, checked.error());
  if (!checked->account) co_return refuse(ex.request, checked->refusal);
  qv::Json fields = {{"gombi", checked->account->gombi}};
  if (!checked->account->ace.empty()) fields["ace"] = checked->account->ace;
  co_return ok(ex.request, std::move(fields));
}

asio::awaitable<Response> kid_merge(Exchange& ex) {
  auto body = body_of(ex);
  if (!body) co_return bad(ex.request);
  auto gp = text_field(*body, "gp");
  auto gt = text_field(*body, "gt");
  auto pid = text_field(*body, "pid");
  auto tok = text_field(*body, "tok");
  if (!gp || !gt || !pid || !tok) co_return bad(ex.request);

  AccountBook& book = ex.state.store().accounts();
  auto checked = check_account(book, *pid, *tok);
  if (!checked) co_return store_fault(ex.request, checked.error());
  if (!checked->account) co_return refuse(ex.request, "auth");
  // A guest that cannot be checked is kept by the app for a later merge; "bad" would drop it.
  auto guest = book.check_guest(*gp, *gt);
  if (!guest) co_return store_fault(ex.request, guest.error());
  if (!*guest) co_return refuse(ex.request, "bad");
  if (auto removed = book.remove_guest(*gp); !removed) co_return store_fault(ex.request, removed.error());
  co_return ok(ex.request);
}

asio::awaitable<Response> kid_webcode(Exchange& ex) {
  auto body = body_of(ex);
  if (!body) co_return bad(ex.request);
  auto pid = text_field(*body, "pid");
  auto tok = text_field(*body, "tok");
  if (!pid || !tok) co_return bad(ex.request);

  AccountBook& book = ex.state.store().accounts();
  auto checked = check_account(book, *pid, *tok);
  if (!checked) co_return store_fault(ex.request, checked.error());
  if (!checked->account) co_return refuse(ex.request, "auth");
  const std::string& account_pid = checked->account->pid;
  const std::int64_t now = now_s();
  if (qv::io::to_int(qv::io::get_path(*body, "typed"), 0) == 1) {
    const auto code = book.new_sign_in_code(account_pid, now + fixtures::TYPED_CODE_TTL_S);
    if (!code) co_return store_fault(ex.request, code.error());
    co_return ok(ex.request, {{"code", *code}, {"ttl", fixtures::TYPED_CODE_TTL_S}});
  }
  const auto code = book.new_app_code(account_pid, now + APP_CODE_TTL_S);
  if (!code) co_return store_fault(ex.request, code.error());
  co_return ok(ex.request, {{"code", *code}});
}

asio::awaitable<Response> kid_webcode_use(Exchange& ex) {
  auto body = body_of(ex);
  if (!body) co_return bad(ex.request);
  auto code = text_field(*body, "code");
  if (!code) co_return bad(ex.request);
  ex.state.store().append_stat("redeem", *code);

  AccountBook& book = ex.state.store().accounts();
  const std::string dv = text_field(*body, "dv").value_or("");
  // The code is spent only with the token it buys: a failure keeps both as they were.
  std::optional<qv::Json> reply;
  auto done = book.atomically([&]() -> qv::Result<void> {
    auto pid = book.take_sign_in_code(*code, now_s());
    if (!pid) return std::unexpected(pid.error());
    if (!*pid) return {};
    auto found = book.account(**pid);
    if (!found) return std::unexpected(found.error());
    const auto& account = *found;
    if (!account) return {};
    auto signed_in = granted(book, *account, dv);
    if (!signed_in) return std::unexpected(signed_in.error());
    if (!account->name.empty()) (*signed_in)["nm"] = account->name;
    reply = std::move(*signed_in);
    return {};
  });
  if (!done) co_return store_fault(ex.request, done.error());
  if (!reply) co_return refuse(ex.request, "code");
  co_return json_reply(ex.request, http::status::ok, *reply);
}

asio::awaitable<Response> kid_name_check(Exchange& ex) {
  auto body = body_of(ex);
  if (!body) co_return bad(ex.request);
  auto name = text_field(*body, "name");
  if (!name) co_return bad(ex.request);

  const std::string_view wanted = trimmed(*name);
  if (!is_good_name(wanted)) co_return refuse(ex.request, "name_bad");
  const AccountBook& book = ex.state.store().accounts();
  auto taken = book.account_named(wanted);
  if (!taken) co_return store_fault(ex.request, taken.error());
  if (*taken) co_return name_taken(ex.request, book, wanted, is_app_server(ex));
  co_return ok(ex.request);
}

asio::awaitable<Response> kid_open(Exchange& ex) {
  auto body = body_of(ex);
  if (!body) co_return bad(ex.request);
  auto pid = text_field(*body, "pid");
  auto tok = text_field(*body, "tok");
  auto name = text_field(*body, "name");
  auto pw = text_field(*body, "pw");
  auto dv = text_field(*body, "dv");
  if (!pid || !tok || !name || !pw || !dv) co_return bad(ex.request);

  AccountBook& book = ex.state.store().accounts();
  const std::string wanted(trimmed(*name));
  const bool app_server = is_app_server(ex);
  {
    auto refusal = opening_refused(ex, book, *pid, *tok, wanted, *pw);
    if (refusal) co_return std::move(*refusal);
  }
  // The fixture world keeps the clear password, the app server only its slow hash.
  std::string password = *pw;
  std::string password_hash;
  if (app_server) {
    auto hash = [pw = *pw] { return hash_password(pw); };
    const std::optional<std::string> hashed = co_await off_thread(ex.state.hash_pool(), std::move(hash));
    if (!hashed || hashed->empty()) co_return refuse(ex.request, "rate");
    password_hash = *hashed;
    password.clear();
  }
  co_return opened_reply(ex.request, book, *pid, wanted, password, password_hash, *tok, *dv);
}

asio::awaitable<Response> test_guest_reply(Exchange& ex) {
  const auto mode = query_value(ex.query, "mode");
  const auto reply = mode ? guest_reply_named(*mode) : std::nullopt;
  if (!reply) co_return error_reply(ex.request, http::status::bad_request, "bad_request");
  ex.state.store().accounts().set_guest_reply(*reply);
  co_return ok(ex.request);
}

}  // namespace qavrin::server
