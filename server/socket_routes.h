// Socket routes: the paths that take a WebSocket upgrade, and the socket session each one runs. A new socket
// route is one line in socket_route_table() (socket_routes.cpp) and a session in the file of its area.
//
// The HTTP session hands a connection over when its request asks to upgrade on one of these paths; the
// handshake is done here, then the route's session owns the socket until it ends. Every socket read has a
// time-out (idle sockets are pinged, dead ones dropped), and messages over 1 MiB close the socket.
#pragma once

#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <span>
#include <string_view>

#include "server/http_types.h"
#include "server/routes.h"
#include "server/state.h"

namespace qavrin::server {

namespace websocket = beast::websocket;
using Socket = websocket::stream<beast::tcp_stream>;

// Runs one open socket; `request` is the upgrade request it was opened with.
using SocketHandler = asio::awaitable<void> (*)(Socket& socket, const Request& request, ServerState& state);

struct SocketRoute {
  std::string_view path;
  SocketHandler handler;
  Exposure exposure = Exposure::Always;
};

std::span<const SocketRoute> socket_route_table();

// Whether `request` asks to upgrade on a socket path that a server in `mode` has.
bool is_socket_request(const Request& request, ServerMode mode);
// Answers the upgrade and runs the route's session (after is_socket_request said yes).
asio::awaitable<void> run_socket_session(beast::tcp_stream stream, Request request, ServerState& state);

// One text message on `socket`, as the only write in flight of its session.
asio::awaitable<bool> send_text(Socket& socket, std::string_view text);

}  // namespace qavrin::server
