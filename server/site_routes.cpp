#include "server/site_routes.h"

#include <openssl/crypto.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/log.h"
#include "engine/io/random.h"
#include "engine/io/sha256.h"
#include "server/off_thread.h"
#include "server/parent_book.h"
#include "server/password_hash.h"
#include "server/replies.h"
#include "server/request_target.h"
#include "server/site_children.h"
#include "server/site_pages.h"
#include "server/web_form.h"

namespace qavrin::server {

namespace {

constexpr std::string_view SESSION_COOKIE = "qv_site";
constexpr std::string_view FORM_COOKIE = "qv_form";
constexpr std::size_t TOKEN_CHARS = 32;
constexpr std::int64_t PARENT_SESSION_S = 30 * 86'400;
constexpr std::int64_t CHILD_SESSION_S = 86'400;
constexpr std::size_t MIN_PARENT_NAME = 2;
constexpr std::size_t MAX_PARENT_NAME = 40;
constexpr std::size_t MIN_PARENT_PASSWORD = 8;
constexpr std::size_t MAX_PARENT_PASSWORD = 128;
constexpr int PARENT_WRONG_TRIES = 5;
// A parent's password guards every child linked to it and may be any text, so it gets a higher cost than a
// child's four digits: 32 MiB and some 100 ms a hash.
constexpr ScryptCost PARENT_COST{.log2_n = 15, .r = 8, .p = 1};
constexpr std::int64_t PARENT_LOCK_S = 300;
// The sections of the site the app opens with an app code.
constexpr std::string_view SECTIONS[] = {"school"};

std::int64_t now_s() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

bool same_text(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

bool is_token(std::string_view text) {
  return text.size() == TOKEN_CHARS && text.find_first_not_of(qv::io::ALPHANUMERIC) == std::string_view::npos;
}

bool is_section(std::string_view go) {
  for (std::string_view s : SECTIONS) {
    if (s == go) return true;
  }
  return false;
}

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::string name_key_of(std::string_view name) {
  std::string key(name);
  for (char& c : key) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return key;
}

// The cookie's value when it looks like one of ours.
std::optional<std::string> token_cookie(const Request& request, std::string_view name) {
  auto value = cookie_value(request[http::field::cookie], name);
  if (!value || !is_token(*value)) return std::nullopt;
  return value;
}

std::string cookie_line(std::string_view name, std::string_view value, std::int64_t max_age_s) {
  return std::string(name) + "=" + std::string(value) + "; Path=/; Max-Age=" + std::to_string(max_age_s) +
         "; HttpOnly; SameSite=Lax";
}

template <class Res>
void harden(Res& res) {
  // NOTE: the pages need no script, frame or outside resource; saying so takes them away from an injected
  // one.
  res.set("Content-Security-Policy",
          "default-src 'none'; style-src 'unsafe-inline'; form-action 'self'; frame-ancestors 'none'; "
          "base-uri 'none'");
  res.set("X-Frame-Options", "DENY");
  res.set("X-Content-Type-Options", "nosniff");
  // NOTE: not "no-referrer": under it a browser sends its forms with "Origin: null", which the origin check
  // must refuse. Nothing is sent to other sites either way; the pages link nowhere else.
  res.set("Referrer-Policy", "same-origin");
}

StringResponse html_reply(const Request& request, http::status status, std::string html) {
  StringResponse res = bytes_reply(request, status, std::move(html), "text/html; charset=utf-8");
  harden(res);
  return res;
}

StringResponse redirect(const Request& request, std::string location) {
  StringResponse res = bytes_reply(request, http::status::see_other, "", "text/plain");
  res.set(http::field::location, location);
  harden(res);
  return res;
}

StringResponse to_parent_page(const Request& request, std::string_view note) {
  return redirect(request, note.empty() ? "/parent" : "/parent?m=" + std::string(note));
}

// The signed-in session the request's cookie names, when it has not expired.
std::optional<SiteSession> session_of(const Exchange& ex) {
  auto id = token_cookie(ex.request, SESSION_COOKIE);
  if (!id) return std::nullopt;
  auto session = ex.state.store().parents().session(qv::io::sha256_hex(*id));
  if (!session || session->expires_at < now_s()) return std::nullopt;
  return session;
}

// Starts a session for a parent or a child and returns its cookie line; the session the request came with,
// if any, ends (a new id at every sign-in, so an id planted before it is worth nothing).
std::string start_session(Exchange& ex, std::string parent_id, std::string child_pid, std::int64_t ttl_s) {
  ParentBook& book = ex.state.store().parents();
  if (auto old = token_cookie(ex.request, SESSION_COOKIE)) book.remove_session(qv::io::sha256_hex(*old));
  const std::int64_t now = now_s();
  book.remove_expired_sessions(now);
  const std::string id = qv::io::random_id(TOKEN_CHARS);
  SiteSession session;
  session.id_hash = qv::io::sha256_hex(id);
  session.parent_id = std::move(parent_id);
  session.child_pid = std::move(child_pid);
  session.csrf = qv::io::random_id(TOKEN_CHARS);
  session.expires_at = now + ttl_s;
  book.put_session(std::move(session));
  return cookie_line(SESSION_COOKIE, id, ttl_s);
}

// Whether a form comes from a page of this site: the host its Origin names (else its Referer) is the one it
// was sent to.
bool from_this_site(const Request& request) {
  const std::string_view host = request[http::field::host];
  if (host.empty()) return false;
  const std::string_view origin = request[http::field::origin];
  if (!origin.empty()) return authority_of(origin) == host;
  const std::string_view referer = request[http::field::referer];
  return !referer.empty() && authority_of(referer) == host;
}

std::string_view field(const std::map<std::string, std::string, std::less<>>& form, std::string_view name) {
  auto it = form.find(name);
  return it == form.end() ? std::string_view{} : std::string_view(it->second);
}

using Form = std::map<std::string, std::string, std::less<>>;

// NOTE: checked against a real hash when the name is unknown, so the time taken does not tell which names
// have an account.
const std::string& unknown_parent_hash() {
  static const std::string hash = hash_password(qv::io::random_id(TOKEN_CHARS), PARENT_COST);
  return hash;
}

// Whether `password` is the one `stored` was made from, computed on the hash pool; nothing when the pool is
// full.
asio::awaitable<std::optional<bool>> password_matches(ServerState& state, std::string password,
                                                      std::string stored) {
  auto verify = [password = std::move(password), stored = std::move(stored)] {
    return verify_password(password, stored);
  };
  co_return co_await off_thread(state.hash_pool(), std::move(verify));
}

asio::awaitable<Response> sign_up(Exchange& ex, const Form& form) {
  const std::string name(trimmed(field(form, "name")));
  const std::string password(field(form, "pw"));
  const auto name_chars = plain_text_length(name);
  if (!name_chars || *name_chars < MIN_PARENT_NAME || *name_chars > MAX_PARENT_NAME) {
    co_return to_parent_page(ex.request, "bad_name");
  }
  const auto pw_chars = plain_text_length(password);
  if (!pw_chars || *pw_chars < MIN_PARENT_PASSWORD || *pw_chars > MAX_PARENT_PASSWORD) {
    co_return to_parent_page(ex.request, "short_password");
  }
  ParentBook& book = ex.state.store().parents();
  const std::string key = name_key_of(name);
  if (book.parent_by_key(key)) co_return to_parent_page(ex.request, "name_taken");

  auto make_hash = [password] { return hash_password(password, PARENT_COST); };
  std::optional<std::string> hash = co_await off_thread(ex.state.hash_pool(), std::move(make_hash));
  if (!hash || hash->empty()) co_return to_parent_page(ex.request, "retry");
  ParentAccount parent;
  parent.id = "p" + qv::io::random_id(15);
  parent.name = name;
  parent.name_key = key;
  parent.password_hash = std::move(*hash);
  parent.created_at = now_s();
  std::string id = parent.id;
  // NOTE: another browser may have taken the name while the hash was made.
  if (!book.add_parent(std::move(parent))) co_return to_parent_page(ex.request, "name_taken");
  StringResponse res = to_parent_page(ex.request, "signed_up");
  res.set(http::field::set_cookie, start_session(ex, std::move(id), "", PARENT_SESSION_S));
  co_return res;
}

asio::awaitable<Response> sign_in(Exchange& ex, const Form& form) {
  ParentBook& book = ex.state.store().parents();
  auto parent = book.parent_by_key(name_key_of(trimmed(field(form, "name"))));
  const std::string password(field(form, "pw"));
  if (!parent) {
    co_await password_matches(ex.state, password, unknown_parent_hash());
    co_return to_parent_page(ex.request, "bad_signin");
  }
  if (parent->locked_until > now_s()) co_return to_parent_page(ex.request, "locked");
  const std::optional<bool> matched = co_await password_matches(ex.state, password, parent->password_hash);
  if (!matched) co_return to_parent_page(ex.request, "retry");
  const bool right = *matched;
  // NOTE: read again: other sign-ins may have counted meanwhile.
  parent = book.parent(parent->id);
  if (!parent) co_return to_parent_page(ex.request, "bad_signin");
  if (!right) {
    parent->wrong_tries += 1;
    const bool lock = parent->wrong_tries >= PARENT_WRONG_TRIES;
    if (lock) {
      parent->wrong_tries = 0;
      parent->locked_until = now_s() + PARENT_LOCK_S;
    }
    book.update_parent(*parent);
    co_return to_parent_page(ex.request, lock ? "locked" : "bad_signin");
  }
  parent->wrong_tries = 0;
  book.update_parent(*parent);
  StringResponse res = to_parent_page(ex.request, "");
  res.set(http::field::set_cookie, start_session(ex, parent->id, "", PARENT_SESSION_S));
  co_return res;
}

StringResponse sign_out(Exchange& ex) {
  if (auto id = token_cookie(ex.request, SESSION_COOKIE)) {
    ex.state.store().parents().remove_session(qv::io::sha256_hex(*id));
  }
  StringResponse res = to_parent_page(ex.request, "signed_out");
  res.set(http::field::set_cookie, cookie_line(SESSION_COOKIE, "", 0));
  return res;
}

asio::awaitable<Response> link_child(Exchange& ex, const SiteSession& session, const Form& form) {
  std::string name(trimmed(field(form, "name")));
  std::string password(field(form, "pw"));
  const ChildFound found = co_await check_child(ex.state, std::move(name), std::move(password));
  if (found.result == ChildCheck::Locked) co_return to_parent_page(ex.request, "child_locked");
  if (found.result == ChildCheck::Wrong) co_return to_parent_page(ex.request, "bad_child");
  if (found.result == ChildCheck::Busy) co_return to_parent_page(ex.request, "retry");
  const bool linked = ex.state.store().parents().link(session.parent_id, found.pid);
  co_return to_parent_page(ex.request, linked ? "linked" : "already_linked");
}

StringResponse refused(const Request& request, http::status status, std::string_view text) {
  return html_reply(request, status, refusal_page(text));
}

// The page for a read the account book could not make: a fault of ours, never "nothing there".
StringResponse store_fault(const Request& request, const qv::Error& error) {
  qv::log_error("site", "{}: the account book failed: {}", std::string_view(request.target()), error.message);
  return refused(request, http::status::service_unavailable, "משהו השתבש אצלנו. נסו שוב בעוד רגע");
}

StringResponse answer(Exchange& ex, const SiteSession& session, const Form& form, Answer what) {
  const std::string rid(field(form, "rid"));
  for (const std::string& pid : ex.state.store().parents().children(session.parent_id)) {
    auto answered = answer_sign_in(ex.state, pid, rid, what);
    if (!answered) {
      qv::log_error("site", "a sign-in could not be answered: {}", answered.error().message);
      return to_parent_page(ex.request, "retry");
    }
    if (*answered) return to_parent_page(ex.request, what == Answer::Approve ? "approved" : "refused");
  }
  return to_parent_page(ex.request, "gone");
}

std::string note_of(const Exchange& ex) {
  auto word = query_value(ex.query, "m");
  return word ? *word : "";
}

}  // namespace

asio::awaitable<Response> site_home(Exchange& ex) {
  HomeView view;
  if (auto code = query_value(ex.query, "appcode")) {
    auto go = query_value(ex.query, "go");
    const std::string next = go && is_section(*go) ? "/?go=" + *go : "/";
    auto pid = code->empty() ? std::nullopt : take_app_code(ex.state, *code);
    if (!pid) co_return redirect(ex.request, "/?m=old_link");
    StringResponse res = redirect(ex.request, next);
    res.set(http::field::set_cookie, start_session(ex, "", std::move(*pid), CHILD_SESSION_S));
    co_return res;
  }
  if (auto session = session_of(ex); session && !session->child_pid.empty()) {
    auto name = child_name(ex.state, session->child_pid);
    if (!name) co_return store_fault(ex.request, name.error());
    view.child_name = std::move(*name);
    if (auto go = query_value(ex.query, "go"); go && is_section(*go)) view.section = *go;
  }
  view.note = note_of(ex);
  co_return html_reply(ex.request, http::status::ok, home_page(view));
}

asio::awaitable<Response> parent_home(Exchange& ex) {
  ParentView view;
  view.note = note_of(ex);
  auto session = session_of(ex);
  auto parent = session && !session->parent_id.empty() ? ex.state.store().parents().parent(session->parent_id)
                                                       : std::nullopt;
  if (!parent) {
    // Before signing in, the forms carry the token of a cookie of their own.
    auto form_token = token_cookie(ex.request, FORM_COOKIE);
    const bool fresh = !form_token;
    view.csrf = fresh ? qv::io::random_id(TOKEN_CHARS) : *form_token;
    StringResponse res = html_reply(ex.request, http::status::ok, parent_page(view));
    if (fresh) res.set(http::field::set_cookie, cookie_line(FORM_COOKIE, view.csrf, PARENT_SESSION_S));
    co_return res;
  }
  view.name = parent->name;
  view.csrf = session->csrf;
  for (const std::string& pid : ex.state.store().parents().children(parent->id)) {
    auto name = child_name(ex.state, pid);
    if (!name) co_return store_fault(ex.request, name.error());
    if (name->empty()) continue;
    auto waiting = waiting_sign_ins(ex.state, pid);
    if (!waiting) co_return store_fault(ex.request, waiting.error());
    auto devices = child_devices(ex.state, pid);
    if (!devices) co_return store_fault(ex.request, devices.error());
    view.children.push_back({std::move(*name), std::move(*waiting), std::move(*devices)});
  }
  co_return html_reply(ex.request, http::status::ok, parent_page(view));
}

asio::awaitable<Response> parent_form(Exchange& ex) {
  if (!from_this_site(ex.request)) {
    co_return refused(ex.request, http::status::forbidden, "הטופס הזה לא נשלח מהאתר שלנו");
  }
  if (ex.request.body().size() > MAX_FORM_BYTES) {
    co_return refused(ex.request, http::status::payload_too_large, "הטופס ארוך מדי");
  }
  auto form = parse_form(ex.request.body());
  if (!form) co_return refused(ex.request, http::status::bad_request, "הטופס לא תקין");
  const std::string_view csrf = field(*form, "csrf");
  const std::string_view action = ex.tail;

  if (action == "signup" || action == "signin") {
    auto form_token = token_cookie(ex.request, FORM_COOKIE);
    if (!form_token || !same_text(*form_token, csrf)) co_return to_parent_page(ex.request, "retry");
    if (action == "signup") co_return co_await sign_up(ex, *form);
    co_return co_await sign_in(ex, *form);
  }

  auto session = session_of(ex);
  if (!session || session->parent_id.empty() || !same_text(session->csrf, csrf)) {
    co_return to_parent_page(ex.request, "retry");
  }
  if (action == "signout") co_return sign_out(ex);
  if (action == "link") co_return co_await link_child(ex, *session, *form);
  if (action == "approve") co_return answer(ex, *session, *form, Answer::Approve);
  if (action == "refuse") co_return answer(ex, *session, *form, Answer::Refuse);
  co_return error_reply(ex.request, http::status::not_found, "not_found");
}

}  // namespace qavrin::server
