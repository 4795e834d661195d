#include "server/account_routes.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/io/json_util.h"
#include "engine/io/random.h"
#include "server/account_book.h"
#include "server/fixtures.h"
#include "server/replies.h"
#include "server/request_target.h"

namespace qavrin::server {

namespace {

using fixtures::Approval;

constexpr std::size_t MIN_NAME_CHARS = 2;
constexpr std::size_t MAX_NAME_CHARS = 12;
constexpr std::size_t CHECK_KEY_LENGTH = 16;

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

// Up to four free names close to a taken one, the name with "7" first.
qv::Json suggestions_for(const AccountBook& book, std::string_view name) {
  qv::Json sugg = qv::Json::array();
  for (std::string_view tail : {"7", "12", "2", "99", "5"}) {
    std::string candidate = std::string(name) + std::string(tail);
    if (sugg.size() < 4 && is_good_name(candidate) && !book.account_named(candidate))
      sugg.push_back(candidate);
  }
  return sugg;
}

bool is_four_digits(std::string_view pw) {
  if (pw.size() != 4) return false;
  for (char c : pw) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

qv::Json granted(const KidAccount& account) {
  qv::Json reply = {{"ok", true}, {"pid", account.pid}, {"tok", account.tok}};
  if (!account.ch.empty()) reply["ch"] = account.ch;
  if (!account.fam.empty()) reply["fam"] = account.fam;
  if (!account.ace.empty()) reply["ace"] = account.ace;
  return reply;
}

StringResponse approval_asked(const Request& request, AccountBook& book, const KidAccount& account,
                              std::string dv) {
  SignInRequest waiting;
  waiting.rid = qv::io::random_id(fixtures::REQUEST_ID_LENGTH);
  waiting.ck = qv::io::random_id(CHECK_KEY_LENGTH);
  waiting.pid = account.pid;
  waiting.dv = std::move(dv);
  waiting.expires_at = now_s() + fixtures::APPROVAL_TTL_S;
  qv::Json fields = {{"rid", waiting.rid}, {"ck", waiting.ck}, {"ttl", fixtures::APPROVAL_TTL_S}};
  book.put_request(std::move(waiting));
  return refuse(request, "approve", std::move(fields));
}

// The waiting request named by the body's "rid" and "ck"; nothing when unknown, mismatched or too old (an
// old one is dropped).
std::optional<SignInRequest> waiting_request(AccountBook& book, const std::string& rid,
                                             const std::string& ck) {
  auto waiting = book.request(rid);
  if (!waiting || waiting->ck != ck) return std::nullopt;
  if (waiting->expires_at < now_s()) {
    book.remove_request(rid);
    return std::nullopt;
  }
  return waiting;
}

// The account whose id and token the body names, or the refusal word.
struct Checked {
  std::optional<KidAccount> account;
  std::string_view refusal;
};
Checked check_account(const AccountBook& book, const std::string& pid, const std::string& tok) {
  auto account = book.account(pid);
  if (!account) return {std::nullopt, "not_found"};
  if (account->tok != tok) return {std::nullopt, "auth"};
  return {std::move(account), ""};
}

std::optional<GuestReply> guest_reply_named(std::string_view mode) {
  if (mode == "token") return GuestReply::Token;
  if (mode == "silent") return GuestReply::Silent;
  if (mode == "err") return GuestReply::Error;
  if (mode == "short") return GuestReply::ShortToken;
  return std::nullopt;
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
  auto account = book.account_named(trimmed(*name));
  if (!account || account->password.empty()) {
    co_return refuse(ex.request, "wrong", {{"left", fixtures::WRONG_TRIES}});
  }
  const std::int64_t now = now_s();
  if (account->locked_until > now) {
    co_return refuse(ex.request, "locked", {{"lock", account->locked_until - now}});
  }
  if (*pw != account->password) {
    account->wrong_tries += 1;
    const int left = fixtures::WRONG_TRIES - account->wrong_tries;
    if (left <= 0) {
      account->wrong_tries = 0;
      account->locked_until = now + fixtures::LOCK_S;
    }
    book.put_account(*account);
    if (left <= 0) co_return refuse(ex.request, "locked", {{"lock", fixtures::LOCK_S}});
    co_return refuse(ex.request, "wrong", {{"left", left}});
  }
  account->wrong_tries = 0;
  account->locked_until = 0;
  book.put_account(*account);

  switch (account->approval) {
    case Approval::AtOnce:
      break;
    case Approval::OncePerDevice:
      if (book.is_device_granted(account->pid, *dv)) break;
      co_return approval_asked(ex.request, book, *account, *dv);
    case Approval::ParentsCode:
      co_return approval_asked(ex.request, book, *account, *dv);
  }
  co_return json_reply(ex.request, http::status::ok, granted(*account));
}

asio::awaitable<Response> kid_login_poll(Exchange& ex) {
  auto body = body_of(ex);
  if (!body) co_return bad(ex.request);
  auto rid = text_field(*body, "rid");
  auto ck = text_field(*body, "ck");
  if (!rid || !ck) co_return bad(ex.request);

  AccountBook& book = ex.state.store().accounts();
  auto waiting = waiting_request(book, *rid, *ck);
  auto account = waiting ? book.account(waiting->pid) : std::nullopt;
  if (!account) co_return refuse(ex.request, "expired");
  waiting->polls += 1;
  // The parents of a once-per-device account answer by the second poll; the others wait for the code.
  if (account->approval == Approval::OncePerDevice && waiting->polls >= 2) {
    book.grant_device(account->pid, waiting->dv);
    book.remove_request(waiting->rid);
    co_return json_reply(ex.request, http::status::ok, granted(*account));
  }
  book.put_request(*waiting);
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
  auto waiting = waiting_request(book, *rid, *ck);
  auto account = waiting ? book.account(waiting->pid) : std::nullopt;
  if (!account) co_return refuse(ex.request, "expired");
  if (*code != fixtures::PARENTS_CODE) co_return refuse(ex.request, "wrong");
  if (account->approval == Approval::OncePerDevice) book.grant_device(account->pid, waiting->dv);
  book.remove_request(waiting->rid);
  co_return json_reply(ex.request, http::status::ok, granted(*account));
}

asio::awaitable<Response> kid_acct(Exchange& ex) {
  auto body = body_of(ex);
  if (!body) co_return bad(ex.request);
  auto pid = text_field(*body, "pid");
  auto tok = text_field(*body, "tok");
  if (!pid || !tok) co_return bad(ex.request);

  Checked checked = check_account(ex.state.store().accounts(), *pid, *tok);
  if (!checked.account) co_return refuse(ex.request, checked.refusal);
  qv::Json fields = {{"gombi", checked.account->gombi}};
  if (!checked.account->ace.empty()) fields["ace"] = checked.account->ace;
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
  Checked checked = check_account(book, *pid, *tok);
  if (!checked.account) co_return refuse(ex.request, "auth");
  if (book.guest_token(*gp) != *gt) co_return refuse(ex.request, "bad");
  book.remove_guest(*gp);
  co_return ok(ex.request);
}

asio::awaitable<Response> kid_webcode(Exchange& ex) {
  auto body = body_of(ex);
  if (!body) co_return bad(ex.request);
  auto pid = text_field(*body, "pid");
  auto tok = text_field(*body, "tok");
  if (!pid || !tok) co_return bad(ex.request);

  AccountBook& book = ex.state.store().accounts();
  Checked checked = check_account(book, *pid, *tok);
  if (!checked.account) co_return refuse(ex.request, "auth");
  if (qv::io::to_int(qv::io::get_path(*body, "typed"), 0) == 1) {
    book.put_sign_in_code(std::string(fixtures::TYPED_CODE), checked.account->pid);
    co_return ok(ex.request, {{"code", fixtures::TYPED_CODE}, {"ttl", fixtures::TYPED_CODE_TTL_S}});
  }
  co_return ok(ex.request, {{"code", fixtures::APP_CODE}});
}

asio::awaitable<Response> kid_webcode_use(Exchange& ex) {
  auto body = body_of(ex);
  if (!body) co_return bad(ex.request);
  auto code = text_field(*body, "code");
  if (!code) co_return bad(ex.request);
  ex.state.store().append_stat("redeem", *code);

  AccountBook& book = ex.state.store().accounts();
  auto pid = book.take_sign_in_code(*code);
  auto account = pid ? book.account(*pid) : std::nullopt;
  if (!account) co_return refuse(ex.request, "code");
  qv::Json reply = granted(*account);
  if (!account->name.empty()) reply["nm"] = account->name;
  co_return json_reply(ex.request, http::status::ok, reply);
}

asio::awaitable<Response> kid_name_check(Exchange& ex) {
  auto body = body_of(ex);
  if (!body) co_return bad(ex.request);
  auto name = text_field(*body, "name");
  if (!name) co_return bad(ex.request);

  const std::string_view wanted = trimmed(*name);
  if (!is_good_name(wanted)) co_return refuse(ex.request, "name_bad");
  const AccountBook& book = ex.state.store().accounts();
  if (book.account_named(wanted)) {
    co_return refuse(ex.request, "taken", {{"sugg", suggestions_for(book, wanted)}});
  }
  co_return ok(ex.request);
}

asio::awaitable<Response> kid_open(Exchange& ex) {
  auto body = body_of(ex);
  if (!body) co_return bad(ex.request);
  auto pid = text_field(*body, "pid");
  auto tok = text_field(*body, "tok");
  auto name = text_field(*body, "name");
  auto pw = text_field(*body, "pw");
  if (!pid || !tok || !name || !pw || !text_field(*body, "dv")) co_return bad(ex.request);

  AccountBook& book = ex.state.store().accounts();
  if (pid->empty() || book.guest_token(*pid) != *tok) co_return refuse(ex.request, "auth");
  const std::string wanted(trimmed(*name));
  if (!is_good_name(wanted)) co_return refuse(ex.request, "name_bad");
  if (book.account_named(wanted)) {
    co_return refuse(ex.request, "taken", {{"sugg", suggestions_for(book, wanted)}});
  }
  // Four digits, and not one digit four times (the first guess of anyone).
  if (!is_four_digits(*pw) || pw->find_first_not_of((*pw)[0]) == std::string::npos) {
    co_return refuse(ex.request, "bad");
  }
  KidAccount account;
  account.pid = *pid;
  account.tok = *tok;
  account.name = wanted;
  account.password = *pw;
  book.put_account(std::move(account));
  book.remove_guest(*pid);
  co_return ok(ex.request, {{"name", wanted}});
}

asio::awaitable<Response> test_guest_reply(Exchange& ex) {
  const auto mode = query_value(ex.query, "mode");
  const auto reply = mode ? guest_reply_named(*mode) : std::nullopt;
  if (!reply) co_return error_reply(ex.request, http::status::bad_request, "bad_request");
  ex.state.store().accounts().set_guest_reply(*reply);
  co_return ok(ex.request);
}

}  // namespace qavrin::server
