/*
 * Checks a text correction step by step and appends it to the "textfix" list only when every check
 * has passed. The size comes first, then the shape of the JSON, then the account, so a body over
 * the limit is never parsed and the store is not asked about a malformed one.
 */
#include "server/textfix_routes.h"

#include <string>

#include "engine/io/json_util.h"
#include "server/account_book.h"
#include "server/replies.h"
#include "server/store.h"

namespace qavrin::server {
namespace {

bool is_text(const qv::Json& body, const char* key) {
  auto it = body.find(key);
  return it != body.end() && it->is_string();
}

// Whether `tok` is a token of the account `pid`; an error when the store could not say.
qv::Result<bool> is_account_token(const AccountBook& book, const std::string& pid, const std::string& tok) {
  auto account = book.account(pid);
  if (!account) return std::unexpected(account.error());
  // An unknown id is a plain false, not an error, so the caller answers it with the same 404 as a
  // wrong token.
  if (!*account) return false;
  return book.check_token(pid, tok);
}

}  // namespace

asio::awaitable<Response> text_fix(Exchange& ex) {
  if (ex.request.body().size() > MAX_TEXTFIX_BODY) {
    co_return error_reply(ex.request, http::status::payload_too_large, "too_large");
  }
  auto parsed = qv::io::parse_json(ex.request.body());
  // The reads of "pid" and "tok" below rely on this check that both are there as strings.
  if (!parsed || !parsed->is_object() || !is_text(*parsed, "orig") || !is_text(*parsed, "fixed") ||
      !is_text(*parsed, "pid") || !is_text(*parsed, "tok")) {
    co_return error_reply(ex.request, http::status::bad_request, "bad");
  }
  const qv::Json& body = *parsed;
  const AccountBook& book = ex.state.store().accounts();
  const std::string pid = body["pid"].get<std::string>();
  const auto good = is_account_token(book, pid, body["tok"].get<std::string>());
  // `good` holds three outcomes: an error of the store is 500, false is 404, and only true goes on
  // to the record.
  if (!good) co_return error_reply(ex.request, http::status::internal_server_error, "server");
  if (!*good) co_return error_reply(ex.request, http::status::not_found, "not_found");
  // The body is capped above, so its texts are recorded whole.
  ex.state.store().append_stat("textfix", body, MAX_TEXTFIX_BODY);
  co_return json_reply(ex.request, http::status::ok, qv::Json{{"ok", true}});
}

}  // namespace qavrin::server
