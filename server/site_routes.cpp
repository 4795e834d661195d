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

StringResponse refused(const Request& request, http::status status, std::string_view text) {
  return html_reply(request, status, refusal_page(text));
}

// The page for a read or a write the store could not make: a fault of ours, never "nothing there", "signed
// out" or "wrong password".
StringResponse store_fault(const Request& request, const qv::Error& error) {
  qv::log_error("site", "{}: the store failed: {}", std::string_view(request.target()), error.message);
  return refused(request, http::status::service_unavailable, "משהו השתבש אצלנו. נסו שוב בעוד רגע");
}

// The signed-in session the request's cookie names, when it has not expired; an error when the book could
// not read it.
qv::Result<std::optional<SiteSession>> session_of(const Exchange& ex) {
  auto id = token_cookie(ex.request, SESSION_COOKIE);
  if (!id) return std::nullopt;
  auto session = ex.state.store().parents().session(qv::io::sha256_hex(*id));
  if (session && *session && (*session)->expires_at < now_s()) return std::nullopt;
  return session;
}

struct SignedInParent {
  SiteSession session;
  ParentAccount parent;
};

// The parent the request's session signs in; nothing when it signs in nobody, a child, or a parent since
// gone.
qv::Result<std::optional<SignedInParent>> parent_signed_in(const Exchange& ex) {
  auto session = session_of(ex);
  if (!session) return std::unexpected(session.error());
  if (!*session || (*session)->parent_id.empty()) return std::nullopt;
  auto parent = ex.state.store().parents().parent((*session)->parent_id);
  if (!parent) return std::unexpected(parent.error());
  if (!*parent) return std::nullopt;
  return SignedInParent{std::move(**session), std::move(**parent)};
}

// Starts a session for a parent or a child and returns its cookie line; the session the request came with,
// if any, ends (a new id at every sign-in, so an id planted before it is worth nothing). Its writes are one
// change: on an error none of them is kept.
qv::Result<std::string> start_session(Exchange& ex, std::string parent_id, std::string child_pid,
                                      std::int64_t ttl_s) {
  ParentBook& book = ex.state.store().parents();
  const std::int64_t now = now_s();
  const std::string id = qv::io::random_id(TOKEN_CHARS);
  SiteSession session;
  session.id_hash = qv::io::sha256_hex(id);
  session.parent_id = std::move(parent_id);
  session.child_pid = std::move(child_pid);
  session.csrf = qv::io::random_id(TOKEN_CHARS);
  session.expires_at = now + ttl_s;
  auto done = book.atomically([&]() -> qv::Result<void> {
    if (auto old = token_cookie(ex.request, SESSION_COOKIE)) {
      if (auto removed = book.remove_session(qv::io::sha256_hex(*old)); !removed) return removed;
    }
    if (auto removed = book.remove_expired_sessions(now); !removed) return removed;
    return book.put_session(std::move(session));
  });
  if (!done) return std::unexpected(done.error());
  return cookie_line(SESSION_COOKIE, id, ttl_s);
}

// Adds a new parent and starts its first session, both or neither; the session's cookie line, or nothing
// when the parent's name or id is taken.
qv::Result<std::optional<std::string>> add_signed_in(Exchange& ex, ParentAccount parent) {
  std::optional<std::string> cookie;
  auto done = ex.state.store().parents().atomically([&]() -> qv::Result<void> {
    std::string id = parent.id;
    auto added = ex.state.store().parents().add_parent(std::move(parent));
    if (!added) return std::unexpected(added.error());
    if (!*added) return {};
    auto line = start_session(ex, std::move(id), "", PARENT_SESSION_S);
    if (!line) return std::unexpected(line.error());
    cookie = std::move(*line);
    return {};
  });
  if (!done) return std::unexpected(done.error());
  return cookie;
}

// Keeps the parent's cleared wrong tries and starts its session, both or neither; the session's cookie line.
qv::Result<std::string> signed_in(Exchange& ex, const ParentAccount& parent) {
  ParentBook& book = ex.state.store().parents();
  std::string cookie;
  auto done = book.atomically([&]() -> qv::Result<void> {
    if (auto cleared = book.update_parent(parent); !cleared) return cleared;
    auto line = start_session(ex, parent.id, "", PARENT_SESSION_S);
    if (!line) return std::unexpected(line.error());
    cookie = std::move(*line);
    return {};
  });
  if (!done) return std::unexpected(done.error());
  return cookie;
}

// Uses up a one-time app code and signs the browser in as its child; the session's cookie line, or nothing
// when no such code is in force. Both are one change: when either fails the code stays usable.
// NOTE: the account book shares the parent book's database, so its write goes in the same change.
qv::Result<std::optional<std::string>> open_with_app_code(Exchange& ex, const std::string& code) {
  std::optional<std::string> cookie;
  auto done = ex.state.store().parents().atomically([&]() -> qv::Result<void> {
    auto pid = take_app_code(ex.state, code);
    if (!pid) return std::unexpected(pid.error());
    if (!*pid) return {};
    auto line = start_session(ex, "", std::move(**pid), CHILD_SESSION_S);
    if (!line) return std::unexpected(line.error());
    cookie = std::move(*line);
    return {};
  });
  if (!done) return std::unexpected(done.error());
  return cookie;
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

// Counts a password check towards the parent's lock, or signs the parent in when it was right.
StringResponse password_checked(Exchange& ex, const std::string& parent_id, bool right) {
  ParentBook& book = ex.state.store().parents();
  // NOTE: read again: other sign-ins may have counted meanwhile.
  auto again = book.parent(parent_id);
  if (!again) return store_fault(ex.request, again.error());
  std::optional<ParentAccount>& parent = *again;
  if (!parent) return to_parent_page(ex.request, "bad_signin");
  if (!right) {
    parent->wrong_tries += 1;
    const bool lock = parent->wrong_tries >= PARENT_WRONG_TRIES;
    if (lock) {
      parent->wrong_tries = 0;
      parent->locked_until = now_s() + PARENT_LOCK_S;
    }
    const auto counted = book.update_parent(*parent);
    if (!counted) return store_fault(ex.request, counted.error());
    return to_parent_page(ex.request, lock ? "locked" : "bad_signin");
  }
  parent->wrong_tries = 0;
  const auto cookie = signed_in(ex, *parent);
  if (!cookie) return store_fault(ex.request, cookie.error());
  StringResponse res = to_parent_page(ex.request, "");
  res.set(http::field::set_cookie, *cookie);
  return res;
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
  const auto taken = book.parent_by_key(key);
  if (!taken) co_return store_fault(ex.request, taken.error());
  if (*taken) co_return to_parent_page(ex.request, "name_taken");

  auto make_hash = [password] { return hash_password(password, PARENT_COST); };
  std::optional<std::string> hash = co_await off_thread(ex.state.hash_pool(), std::move(make_hash));
  if (!hash || hash->empty()) co_return to_parent_page(ex.request, "retry");
  ParentAccount parent;
  parent.id = "p" + qv::io::random_id(15);
  parent.name = name;
  parent.name_key = key;
  parent.password_hash = std::move(*hash);
  parent.created_at = now_s();
  const auto cookie = add_signed_in(ex, std::move(parent));
  if (!cookie) co_return store_fault(ex.request, cookie.error());
  // NOTE: another browser may have taken the name while the hash was made.
  if (!*cookie) co_return to_parent_page(ex.request, "name_taken");
  StringResponse res = to_parent_page(ex.request, "signed_up");
  res.set(http::field::set_cookie, **cookie);
  co_return res;
}

asio::awaitable<Response> sign_in(Exchange& ex, const Form& form) {
  ParentBook& book = ex.state.store().parents();
  auto found = book.parent_by_key(name_key_of(trimmed(field(form, "name"))));
  if (!found) co_return store_fault(ex.request, found.error());
  std::optional<ParentAccount> parent = std::move(*found);
  const std::string password(field(form, "pw"));
  if (!parent) {
    co_await password_matches(ex.state, password, unknown_parent_hash());
    co_return to_parent_page(ex.request, "bad_signin");
  }
  if (parent->locked_until > now_s()) co_return to_parent_page(ex.request, "locked");
  const std::optional<bool> matched = co_await password_matches(ex.state, password, parent->password_hash);
  if (!matched) co_return to_parent_page(ex.request, "retry");
  co_return password_checked(ex, parent->id, *matched);
}

StringResponse sign_out(Exchange& ex) {
  if (auto id = token_cookie(ex.request, SESSION_COOKIE)) {
    // NOTE: a session the book could not end is still signed in, so the page must not say otherwise.
    auto ended = ex.state.store().parents().remove_session(qv::io::sha256_hex(*id));
    if (!ended) return store_fault(ex.request, ended.error());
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
  const auto linked = ex.state.store().parents().link(session.parent_id, found.pid);
  if (!linked) co_return store_fault(ex.request, linked.error());
  co_return to_parent_page(ex.request, *linked ? "linked" : "already_linked");
}

StringResponse answer(Exchange& ex, const SiteSession& session, const Form& form, Answer what) {
  const std::string rid(field(form, "rid"));
  const auto children = ex.state.store().parents().children(session.parent_id);
  if (!children) return store_fault(ex.request, children.error());
  for (const std::string& pid : *children) {
    auto answered = answer_sign_in(ex.state, pid, rid, what);
    if (!answered) {
      qv::log_error("site", "a sign-in could not be answered: {}", answered.error().message);
      return to_parent_page(ex.request, "retry");
    }
    if (*answered) return to_parent_page(ex.request, what == Answer::Approve ? "approved" : "refused");
  }
  return to_parent_page(ex.request, "gone");
}

// What the parent's page shows of each child the parent has linked; an error when a read failed, so the page
// never leaves a child or a list out.
qv::Result<std::vector<ChildView>> children_of(Exchange& ex, const std::string& parent_id) {
  const auto children = ex.state.store().parents().children(parent_id);
  if (!children) return std::unexpected(children.error());
  std::vector<ChildView> out;
  for (const std::string& pid : *children) {
    auto name = child_name(ex.state, pid);
    if (!name) return std::unexpected(name.error());
    if (name->empty()) continue;
    auto waiting = waiting_sign_ins(ex.state, pid);
    if (!waiting) return std::unexpected(waiting.error());
    auto devices = child_devices(ex.state, pid);
    if (!devices) return std::unexpected(devices.error());
    out.push_back({std::move(*name), std::move(*waiting), std::move(*devices)});
  }
  return out;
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
    if (code->empty()) co_return redirect(ex.request, "/?m=old_link");
    const auto cookie = open_with_app_code(ex, *code);
    if (!cookie) co_return store_fault(ex.request, cookie.error());
    if (!*cookie) co_return redirect(ex.request, "/?m=old_link");
    StringResponse res = redirect(ex.request, next);
    res.set(http::field::set_cookie, **cookie);
    co_return res;
  }
  const auto session = session_of(ex);
  if (!session) co_return store_fault(ex.request, session.error());
  if (*session && !(*session)->child_pid.empty()) {
    auto name = child_name(ex.state, (*session)->child_pid);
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
  const auto signed_in = parent_signed_in(ex);
  if (!signed_in) co_return store_fault(ex.request, signed_in.error());
  if (!*signed_in) {
    // Before signing in, the forms carry the token of a cookie of their own.
    auto form_token = token_cookie(ex.request, FORM_COOKIE);
    const bool fresh = !form_token;
    view.csrf = fresh ? qv::io::random_id(TOKEN_CHARS) : *form_token;
    StringResponse res = html_reply(ex.request, http::status::ok, parent_page(view));
    if (fresh) res.set(http::field::set_cookie, cookie_line(FORM_COOKIE, view.csrf, PARENT_SESSION_S));
    co_return res;
  }
  const auto& [session, parent] = **signed_in;
  view.name = parent.name;
  view.csrf = session.csrf;
  auto children = children_of(ex, parent.id);
  if (!children) co_return store_fault(ex.request, children.error());
  view.children = std::move(*children);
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

  const auto read = session_of(ex);
  if (!read) co_return store_fault(ex.request, read.error());
  const std::optional<SiteSession>& session = *read;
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
