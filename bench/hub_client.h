// Hub connections for the loopback benchmarks, on one I/O context: sockets opened as the app opens them,
// guest identities, joins, and a latch for waiting on many tasks at once.
//
// NOTE: every awaited result goes into a variable before it is tested: GCC 12 emits a trap for some
// statements that await in their condition and assign in their body.
#pragma once

#include <fmt/format.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/json.h"
#include "engine/io/json_util.h"
#include "kit/hub_protocol.h"

namespace qavrin::bench {

namespace hub_asio = boost::asio;
using Ws = boost::beast::websocket::stream<boost::beast::tcp_stream>;
using Clock = std::chrono::steady_clock;
inline constexpr auto use_tuple = hub_asio::as_tuple(hub_asio::use_awaitable);

// Counts tasks down; the waiter wakes when the last one ends.
struct Latch {
  explicit Latch(hub_asio::any_io_executor executor, int count) : left(count), timer(executor) {
    timer.expires_at(Clock::time_point::max());
  }
  void count_down() {
    if (--left == 0) timer.cancel();
  }
  hub_asio::awaitable<void> wait() {
    while (left > 0)
      co_await timer.async_wait(use_tuple);
  }
  int left;
  hub_asio::steady_timer timer;
};

inline double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A hub connection on loopback, opened as the app opens one; null when it could not be.
inline hub_asio::awaitable<std::unique_ptr<Ws>> open_socket(int port) {
  namespace beast = boost::beast;
  namespace websocket = beast::websocket;
  using tcp = hub_asio::ip::tcp;
  auto ws = std::make_unique<Ws>(co_await hub_asio::this_coro::executor);
  const tcp::endpoint at(hub_asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port));
  auto [connect_error] = co_await beast::get_lowest_layer(*ws).async_connect(at, use_tuple);
  if (connect_error) co_return nullptr;
  // As the app's sockets: each message leaves at once.
  beast::get_lowest_layer(*ws).socket().set_option(tcp::no_delay(true));
  beast::get_lowest_layer(*ws).expires_never();
  ws->set_option(websocket::stream_base::timeout::suggested(beast::role_type::client));
  ws->set_option(websocket::stream_base::decorator([](websocket::request_type& req) {
    req.set(beast::http::field::origin, QV_WEB_ORIGIN);
    req.set("X-Qavrin-App", "9");
  }));
  const std::string host = fmt::format("127.0.0.1:{}", port);
  auto [handshake_error] = co_await ws->async_handshake(host, hub_protocol::PATH, use_tuple);
  if (handshake_error) co_return nullptr;
  ws->text(true);
  co_return ws;
}

inline hub_asio::awaitable<bool> send(Ws& ws, const std::string& text) {
  auto [error, n] = co_await ws.async_write(hub_asio::buffer(text), use_tuple);
  co_return !error;
}

// The next text message, or nullopt when the socket failed.
inline hub_asio::awaitable<std::optional<std::string>> receive(Ws& ws) {
  boost::beast::flat_buffer buffer;
  auto [error, n] = co_await ws.async_read(buffer, use_tuple);
  if (error) co_return std::nullopt;
  co_return boost::beast::buffers_to_string(buffer.data());
}

// The next message of type `t` (or the bare text `t`, given back as a JSON string), skipping others; nullopt
// when the socket failed first.
inline hub_asio::awaitable<std::optional<qv::Json>> receive_until(Ws& ws, std::string_view t) {
  for (;;) {
    auto text = co_await receive(ws);
    if (!text) co_return std::nullopt;
    if (*text == t) co_return qv::Json(std::move(*text));
    auto msg = qv::io::parse_json(*text);
    if (msg && msg->is_object() && qv::io::to_text(qv::io::get_path(*msg, hub_protocol::key::TYPE)) == t)
      co_return std::move(*msg);
  }
}

// The join that asks the hub for a guest identity for `id`.
inline std::string guest_join(const std::string& id) {
  namespace key = hub_protocol::key;
  return qv::io::dump_json({{key::TYPE, hub_protocol::msg::JOIN},
                            {key::ID, id},
                            {key::CHARACTER, "unicorn"},
                            {key::NK, 0},
                            {key::LK, qv::Json::array()},
                            {key::APP, 1},
                            {key::GUEST, 1}});
}

// The join of a connection that stays, signed with `token`.
inline std::string keep_join(const std::string& id, const std::string& token) {
  namespace key = hub_protocol::key;
  return qv::io::dump_json({{key::TYPE, hub_protocol::msg::JOIN},
                            {key::ID, id},
                            {key::CHARACTER, "unicorn"},
                            {key::NK, 0},
                            {key::LK, qv::Json::array()},
                            {key::KEEP, 1},
                            {key::APP, 1},
                            {key::TOKEN, token}});
}

// A guest identity's token for `id`, from a connection of its own that is closed again; nullopt on failure.
inline hub_asio::awaitable<std::optional<std::string>> guest_token(int port, const std::string& id) {
  auto guest = co_await open_socket(port);
  if (!guest) co_return std::nullopt;
  const std::string join = guest_join(id);
  const bool sent = co_await send(*guest, join);
  if (!sent) co_return std::nullopt;
  auto reply = co_await receive_until(*guest, hub_protocol::msg::GUEST_TOKEN);
  if (!reply) co_return std::nullopt;
  std::string token = qv::io::to_text(qv::io::get_path(*reply, hub_protocol::key::TOKEN));
  co_await guest->async_close(boost::beast::websocket::close_code::normal, use_tuple);
  co_return token;
}

}  // namespace qavrin::bench
