/*
 * Picks the socket session for an upgrade request and runs it. One table of paths, handlers and
 * exposures serves both steps: is_socket_request asks whether the request names a route this
 * server mode has, and run_socket_session looks the route up again, answers the handshake and
 * awaits the handler. The socket and the request live in that coroutine's frame until the handler
 * returns.
 */
#include "server/socket_routes.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/websocket.hpp>
#include <exception>

#include "engine/core/log.h"
#include "engine/net/socket_limits.h"
#include "kit/hub_protocol.h"
#include "kit/party/party_protocol.h"
#include "server/hub_socket.h"
#include "server/party_socket.h"
#include "server/request_target.h"
#include "server/test_socket.h"

namespace qavrin::server {

namespace {

constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

const SocketRoute* find_route(const Request& request, ServerMode mode) {
  const std::string_view path = split_target(request.target()).path;
  for (const SocketRoute& route : socket_route_table()) {
    if (route.path == path && has_route(mode, route.exposure)) return &route;
  }
  return nullptr;
}

}  // namespace

std::span<const SocketRoute> socket_route_table() {
  // Static, because the span and the route pointers handed out refer to it after the call.
  static constexpr SocketRoute ROUTES[] = {
      {hub_protocol::PATH, run_hub_socket},
      {party_protocol::PATH, run_party_socket, Exposure::AppServer},
      {"/__ws", run_test_socket, Exposure::TestServer},
  };
  return ROUTES;
}

bool is_socket_request(const Request& request, ServerMode mode) {
  return websocket::is_upgrade(request) && find_route(request, mode) != nullptr;
}

asio::awaitable<void> run_socket_session(beast::tcp_stream stream, Request request, ServerState& state) {
  // Repeats the lookup with the server's own mode; without a route the connection is dropped
  // unanswered.
  const SocketRoute* route = find_route(request, state.settings().mode);
  if (!route) co_return;
  // The socket keeps its own timers from here on: a handshake limit, and pings on an idle link.
  stream.expires_never();
  Socket socket(std::move(stream));
  socket.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
  socket.set_option(websocket::stream_base::decorator(
      [](websocket::response_type& res) { res.set(http::field::server, "qavrin-server"); }));
  socket.read_message_max(qv::net::MAX_SOCKET_MESSAGE_BYTES);
  // The upgrade request was already read by the HTTP session, so the handshake takes it instead of
  // reading the stream.
  auto [accept_error] = co_await socket.async_accept(request, use_tuple);
  if (accept_error) co_return;
  // NOTE: like an HTTP handler's, a socket session's exception ends that socket only.
  try {
    co_await route->handler(socket, request, state);
  } catch (const std::exception& e) {
    qv::log_error("ws", "{} failed: {}", loggable_path(request.target()), e.what());
  }
}

asio::awaitable<bool> send_text(Socket& socket, std::string_view text) {
  socket.text(true);
  auto [error, written] = co_await socket.async_write(asio::buffer(text.data(), text.size()), use_tuple);
  co_return !error;
}

}  // namespace qavrin::server
