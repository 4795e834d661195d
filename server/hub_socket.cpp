#include "server/hub_socket.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

#include "engine/io/json_util.h"
#include "engine/io/random.h"
#include "server/account_book.h"
#include "server/fixtures.h"

namespace qavrin::server {

namespace {

constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);
constexpr std::string_view GUEST_ID_ALPHABET = "abcdefghijklmnopqrstuvwxyz0123456789";
// What a hub that hands out a bad token sends: one character short of the app's minimum.
constexpr std::size_t SHORT_TOKEN_LENGTH = 15;
// NOTE: messages are named constants, not literals at the co_await: GCC 12 rejects a string literal argument
// of an awaited coroutine call.
constexpr std::string_view BAD_ID = R"({"t":"err","c":"bad"})";
constexpr std::string_view GUEST_REFUSED = R"({"t":"err","c":"guest"})";
constexpr std::string_view PONG = "pong";

bool is_guest_id(std::string_view id) {
  return id.size() == fixtures::GUEST_ID_LENGTH &&
         id.find_first_not_of(GUEST_ID_ALPHABET) == std::string_view::npos;
}

std::string dtok_message(const std::string& tok) {
  return qv::io::dump_json({{"t", "dtok"}, {"tok", tok}});
}

// Answers a guest creation; false when the hub closed the socket after it.
asio::awaitable<bool> create_guest(Socket& socket, const qv::Json& join, AccountBook& book) {
  const std::string id = qv::io::to_text(qv::io::get_path(join, "id"));
  if (!is_guest_id(id) || book.guest_token(id) || book.account(id)) {
    co_await send_text(socket, BAD_ID);
    co_return true;
  }
  switch (book.guest_reply()) {
    case GuestReply::Token: {
      std::string tok = qv::io::random_id(fixtures::TOKEN_LENGTH);
      book.put_guest(id, tok);
      const std::string dtok = dtok_message(tok);
      co_await send_text(socket, dtok);
      co_return true;
    }
    case GuestReply::Silent:
      co_return true;
    case GuestReply::Error:
      co_await send_text(socket, GUEST_REFUSED);
      co_return true;
    case GuestReply::ShortToken:
      const std::string dtok = dtok_message(qv::io::random_id(SHORT_TOKEN_LENGTH));
      co_await send_text(socket, dtok);
      co_await socket.async_close(websocket::close_code::normal, use_tuple);
      co_return false;
  }
  co_return true;
}

}  // namespace

asio::awaitable<void> run_hub_socket(Socket& socket, const Request& request, ServerState& state) {
  state.store().set_stat("wsOrigin", std::string(request[http::field::origin]));
  beast::flat_buffer buffer;
  for (;;) {
    auto [read_error, read_bytes] = co_await socket.async_read(buffer, use_tuple);
    if (read_error) break;
    const bool text = socket.got_text();
    std::string message = beast::buffers_to_string(buffer.data());
    buffer.consume(buffer.size());
    if (!text) continue;
    if (message == "ping") {
      if (!co_await send_text(socket, PONG)) break;
      continue;
    }
    auto parsed = qv::io::parse_json(message);
    if (!parsed || !parsed->is_object()) continue;
    const qv::Json& msg = *parsed;
    if (qv::io::to_text(qv::io::get_path(msg, "t")) == "join" &&
        qv::io::to_int(qv::io::get_path(msg, "tk")) == 1) {
      if (!co_await create_guest(socket, msg, state.store().accounts())) break;
    }
    // The hub connection proper (a "join" with a token, and the social messages) is not served yet.
  }
}

}  // namespace qavrin::server
